import QtQuick 2.15

// An icon above a short message, centred.
Item {
    id: screen

    property url icon: ""
    property string message: ""

    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 20

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: screen.icon
            visible: screen.icon != ""
        }
        Text {
            objectName: "messageText"
            width: parent.width
            // Texts break lines as " \n "; the blanks would push the lines off centre.
            text: screen.message.replace(/ *\n */g, "\n")
            color: "#112D63"
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
            font.family: "DejaVu Sans"
            font.pointSize: 18
            font.bold: true
        }
    }
}
