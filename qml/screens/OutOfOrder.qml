import QtQuick 2.15
import "../controls/Palette.js" as Palette

// The terminal cannot serve; the reason code stands out for the staff.
Item {
    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 18

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/qml/images/Icons/out-of-order.svg"
        }
        Text {
            width: parent.width
            text: manager.dynTr + qsTr("The device is Out Of Order")
            color: Palette.ink
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.family: "DejaVu Sans"
            font.pointSize: 20
            font.bold: true
        }
        Text {
            objectName: "outOfOrderMessage"
            width: parent.width
            text: manager.message
            color: Palette.alarm
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.family: "DejaVu Sans"
            font.pointSize: 34
            font.bold: true
        }
    }
}
