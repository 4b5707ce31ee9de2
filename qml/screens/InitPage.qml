import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "../controls"
import "../controls/Palette.js" as Palette

// First start: the technician types the device's serial number.
Item {
    id: page

    // Set by the window: how much of the page's bottom the keyboard covers.
    property real keyboardHeight: 0
    readonly property bool inputValid: /^[CK][0-9]{8}$/.test(serialField.text)

    // The page sits on the white window, the style's dark theme does not.
    Material.theme: Material.Light
    Material.accent: Palette.accentDeep

    function save() {
        if (!inputValid)
            return;
        Qt.inputMethod.hide();
        confirm.open();
    }

    // Keeps the field in view above the keyboard.
    function revealField() {
        var bottom = form.y + serialField.y + serialField.height + 20;
        if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom - flick.height, flick.contentHeight - flick.height);
    }

    onKeyboardHeightChanged: Qt.callLater(revealField)

    Flickable {
        id: flick
        objectName: "initScroll"
        anchors.fill: parent
        anchors.bottomMargin: page.keyboardHeight
        contentWidth: width
        contentHeight: Math.max(height, form.height + 20)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: form
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(10, (flick.height - height) / 2)
            // Tighter while the keyboard is up, so that the whole form stays in view.
            spacing: page.keyboardHeight > 0 ? 10 : 20

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: manager.dynTr + qsTr("Enter Serial Number")
                color: Palette.ink
                font.family: "DejaVu Sans"
                font.pointSize: 20
                font.bold: true
            }
            TextField {
                id: serialField
                objectName: "serialField"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 350
                text: manager.deviceId
                placeholderText: "K00000000"
                horizontalAlignment: TextInput.AlignHCenter
                font.family: "DejaVu Sans"
                font.pointSize: 20
                font.letterSpacing: 2
                maximumLength: 16
                inputMethodHints: Qt.ImhPreferUppercase | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                onAccepted: page.save()
                onActiveFocusChanged: {
                    if (!activeFocus)
                        Qt.inputMethod.hide();
                }
            }
            // The hint keeps its room so that the button does not jump.
            Item {
                width: hint.implicitWidth
                height: hint.implicitHeight
                anchors.horizontalCenter: parent.horizontalCenter

                Text {
                    id: hint
                    objectName: "serialHint"
                    visible: !page.inputValid
                    text: manager.dynTr + qsTr("Must start with 'C' or 'K' followed by 8 digits")
                    color: Palette.alarm
                    font.family: "DejaVu Sans"
                    font.pointSize: 12
                }
            }
            CustomButton {
                objectName: "saveButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 300
                height: 60
                enabled: page.inputValid
                text: manager.dynTr + qsTr("SAVE")
                textSize: 16
                textLetterSpacing: 1.5
                onClicked: page.save()
            }
            // Stays until the technician edits the number or a save succeeds.
            Text {
                id: saveError
                objectName: "saveError"
                property string reason
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 600)
                visible: reason !== ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: manager.dynTr + qsTr("The serial number could not be saved") + "\n" + reason
                color: "#D93848"
                font.family: "DejaVu Sans"
                font.pointSize: 12
            }
        }
    }

    Connections {
        target: manager
        function onErrorOccured(error) {
            saveError.reason = error
        }
        function onDeviceIdChanged() {
            saveError.reason = ""
        }
    }
    Connections {
        target: serialField
        function onTextEdited() {
            saveError.reason = ""
        }
    }

    CustomPopup {
        id: confirm
        objectName: "confirmPopup"
        isDialog: true
        windowWidth: 460
        windowHeight: 250
        text: manager.dynTr + qsTr("Please confirm the serial number") + "\n\n" + serialField.text
        onButtonYesPressed: manager.saveDeviceIdRequest(serialField.text)
    }
}
