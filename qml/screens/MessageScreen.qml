import QtQuick 2.15
import "../controls/Palette.js" as Palette

// An icon above a short message, centred.
Item {
    id: screen

    property url icon: ""
    property string message: ""
    property color textColor: Palette.ink

    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 20

        Image {
            objectName: "messageIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            source: screen.icon
            visible: screen.icon != ""
        }
        Text {
            objectName: "messageText"
            width: parent.width
            // Texts break lines as " \n "; the blanks would push the lines off centre.
            text: screen.message.replace(/ *\n */g, "\n")
            color: screen.textColor
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
            font.family: "DejaVu Sans"
            font.pointSize: 18
            font.bold: true
        }
    }
}
