import QtQuick 2.15
import "../controls/Palette.js" as Palette

// Taken out of service on purpose; staff will come.
Item {
    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 24

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/qml/images/Icons/out-of-service.svg"
        }
        Text {
            objectName: "outOfServiceText"
            width: parent.width
            text: (manager.dynTr + qsTr("The device is currently Out Of Service \n Please wait for assistance"))
                  .replace(/ *\n */g, "\n")
            color: Palette.ink
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            lineHeight: 1.2
            font.family: "DejaVu Sans"
            font.pointSize: 20
            font.bold: true
        }
    }
}
