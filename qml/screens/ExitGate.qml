import QtQuick 2.15
import "../controls/Palette.js" as Palette

// The plates read at the lane above the closing message.
Item {
    id: page

    property url icon: ""
    property string message: ""
    property color textColor: Palette.ink
    property string frontPlate: "AAA 0000"
    property string rearPlate: "BBB 0000"

    Row {
        id: plates
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 25
        anchors.rightMargin: 25
        spacing: 60

        Repeater {
            model: [
                { plate: page.frontPlate, caption: manager.dynTr + qsTr("Front License Plate") },
                { plate: page.rearPlate, caption: manager.dynTr + qsTr("Rear License Plate") }
            ]
            delegate: Column {
                width: (plates.width - plates.spacing) / 2
                spacing: 4

                Text {
                    width: parent.width
                    height: 45
                    text: modelData.plate
                    color: Palette.plate
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: "DejaVu Sans"
                    font.pointSize: 32
                    font.bold: true
                }
                Text {
                    width: parent.width
                    height: 15
                    text: modelData.caption
                    color: Palette.quietInk
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: "DejaVu Sans"
                    font.pointSize: 10
                }
            }
        }
    }

    MessageScreen {
        anchors.top: plates.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        icon: page.icon
        message: page.message
        textColor: page.textColor
    }
}
