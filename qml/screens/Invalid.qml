import QtQuick 2.15
import "../controls/Palette.js" as Palette

// A ticket was refused; says why.
Item {
    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/qml/images/Icons/invalid.svg"
        }
        Text {
            width: parent.width
            text: manager.dynTr + qsTr("Invalid ticket")
            color: Palette.alarm
            horizontalAlignment: Text.AlignHCenter
            font.family: "DejaVu Sans"
            font.pointSize: 26
            font.bold: true
        }
        Text {
            objectName: "denyReason"
            width: parent.width
            // The reason may arrive in English; the catalogue has its wording.
            text: manager.dynTr + qsTranslate("Transaction", transaction.denyReason || "")
            color: Palette.ink
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.family: "DejaVu Sans"
            font.pointSize: 20
        }
    }
}
