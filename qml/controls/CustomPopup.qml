import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "Palette.js" as Palette

// Message or yes/no question over a dimmed window. A question closes only
// through its buttons; a message closes on any tap.
Popup {
    id: popup

    property bool isDialog: false
    property string text: ""
    property url imageSource: ""
    property size imageSize: Qt.size(200, 200)
    property int windowWidth: 400
    property int windowHeight: 220 + (imageSource != "" ? 100 : 0)

    signal buttonYesPressed()
    signal buttonNoPressed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: windowWidth
    height: windowHeight
    modal: true
    focus: true
    padding: 0
    closePolicy: isDialog ? Popup.NoAutoClose : Popup.CloseOnReleaseOutside

    Overlay.modal: Rectangle { color: "#99000000" }

    background: Rectangle {
        color: popup.Material.background
        border.color: Palette.accent
        border.width: 2
        radius: 6
    }

    contentItem: Item {
        MouseArea {
            anchors.fill: parent
            enabled: !popup.isDialog
            onClicked: popup.close()
        }

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: buttons.visible ? buttons.top : parent.bottom
            anchors.margins: 20
            spacing: 10

            Text {
                objectName: "popupText"
                width: parent.width
                height: parent.height - (picture.visible ? picture.height + parent.spacing : 0)
                text: popup.text
                color: popup.Material.foreground
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.family: "DejaVu Sans"
                font.pointSize: 14
            }
            Image {
                id: picture
                anchors.horizontalCenter: parent.horizontalCenter
                visible: popup.imageSource != ""
                source: popup.imageSource
                width: popup.imageSize.width
                height: popup.imageSize.height
                sourceSize: popup.imageSize
                fillMode: Image.PreserveAspectFit
            }
        }

        Row {
            id: buttons
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 15
            spacing: 60
            visible: popup.isDialog

            CustomButton {
                objectName: "popupYes"
                width: 120
                height: 56
                radius: 4
                color: Palette.accent
                text: manager.dynTr + qsTr("Yes")
                textSize: 16
                textLetterSpacing: 1.2
                onClicked: {
                    popup.close();
                    popup.buttonYesPressed();
                }
            }
            CustomButton {
                objectName: "popupNo"
                width: 120
                height: 56
                radius: 4
                color: Palette.accent
                text: manager.dynTr + qsTr("No")
                textSize: 16
                textLetterSpacing: 1.2
                onClicked: {
                    popup.close();
                    popup.buttonNoPressed();
                }
            }
        }
    }
}
