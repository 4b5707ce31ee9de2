import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A message (closes on any tap) or a Yes/No dialog (closes only through its
// buttons). shown() and hidden() come in pairs, also when the popup is
// destroyed while open, so a caller can switch a reader or a test pattern on
// and be sure it is switched off again.
Popup {
    id: popup

    property bool isDialog: false
    property string text
    property url imageSource
    property size imageSize: Qt.size(200, 200)
    property string yesText: "Yes"
    property string noText: "No"

    signal yesPressed()
    signal noPressed()
    signal shown()
    signal hidden()
    // Any press inside the pop-up, for whoever keeps track of activity.
    signal touched()

    property bool live: false

    function finish() {
        if (live) {
            live = false
            hidden()
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(420, Math.min(parent ? parent.width - 80 : 420, column.implicitWidth + 2 * padding))
    modal: true
    focus: true
    padding: 24
    closePolicy: isDialog ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnReleaseOutside)

    onAboutToShow: {
        if (!live) {
            live = true
            shown()
        }
    }
    onAboutToHide: finish()
    Component.onDestruction: finish()

    Overlay.modal: Rectangle {
        color: "#99000000"
    }

    background: Rectangle {
        radius: 6
        color: popup.Material.dialogColor
        border.color: popup.Material.accentColor
        border.width: 2
    }

    contentItem: Item {
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight

        MouseArea {
            objectName: "closeArea"
            // The whole pop-up, its margins too.
            anchors.fill: parent
            anchors.margins: -popup.padding
            enabled: !popup.isDialog
            onClicked: popup.close()
        }

        // Watches presses without taking them from the buttons below.
        Item {
            anchors.fill: parent
            z: 1
            PointHandler {
                onActiveChanged: {
                    if (active)
                        popup.touched()
                }
            }
        }

        Column {
            id: column
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width
            spacing: 20

            Label {
                objectName: "popupText"
                width: parent.width
                text: popup.text
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 18
                lineHeight: 1.15
            }

            // A light frame gives a code picture the quiet zone that readers need.
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: popup.imageSource != ""
                width: popup.imageSize.width + 24
                height: visible ? popup.imageSize.height + 24 : 0
                radius: 4
                color: "#FFFFFF"

                Image {
                    objectName: "popupImage"
                    anchors.centerIn: parent
                    width: popup.imageSize.width
                    height: popup.imageSize.height
                    sourceSize: popup.imageSize
                    source: popup.imageSource
                    fillMode: Image.PreserveAspectFit
                    smooth: false
                }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: popup.isDialog
                spacing: 60

                SettingsButton {
                    objectName: "popupYes"
                    width: 120
                    height: 48
                    text: popup.yesText
                    highlighted: true
                    font.bold: true
                    font.pixelSize: 18
                    onClicked: {
                        popup.close()
                        popup.yesPressed()
                    }
                }
                SettingsButton {
                    objectName: "popupNo"
                    width: 120
                    height: 48
                    text: popup.noText
                    highlighted: true
                    font.bold: true
                    font.pixelSize: 18
                    onClicked: {
                        popup.close()
                        popup.noPressed()
                    }
                }
            }
        }
    }
}
