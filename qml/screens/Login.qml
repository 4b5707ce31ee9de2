import QtQuick 2.15
import "../controls"
import "../controls/Palette.js" as Palette

// PIN entry of the maintenance area.
Item {
    id: page

    property string pin: ""
    property bool refused: false
    readonly property int maxDigits: 12
    // The page's state, for the window's pictures.
    readonly property string view: refused ? "WrongPin" : ""

    function reset() {
        pin = "";
        refused = false;
    }

    onVisibleChanged: reset()

    Connections {
        target: manager
        function onSettingsAccessDenied() {
            page.pin = "";
            page.refused = true;
            shake.restart();
        }
        // The session has started: the maintenance entry now leads to the settings.
        function onSettingsAccessGranted() {
            page.reset();
            if (page.visible)
                manager.setMaintenanceScreen();
        }
    }

    // Back to the lane without logging in: the maintenance gesture, repeated
    // on the login page, leaves it.
    CustomButton {
        objectName: "loginBack"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 25
        anchors.topMargin: 16
        width: 150
        height: 56
        radius: 8
        color: Palette.keyFill
        fillColor: Palette.accent
        iconSource: "qrc:/qml/images/Icons/chevron-left.svg"
        iconSize: Qt.size(28, 28)
        text: manager.dynTr + qsTr("Back")
        textColor: Palette.ink
        textSize: 16
        onClicked: manager.setMaintenanceScreen()
    }

    Column {
        anchors.centerIn: parent
        spacing: 16

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/qml/images/Icons/lock.svg"
                sourceSize: Qt.size(30, 30)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: manager.dynTr + qsTr("LOGIN")
                color: Palette.ink
                font.family: "DejaVu Sans"
                font.pointSize: 22
                font.bold: true
                font.letterSpacing: 3
            }
        }

        Rectangle {
            id: pinBox
            objectName: "pinBox"
            anchors.horizontalCenter: parent.horizontalCenter
            width: pad.width
            height: 56
            radius: 8
            color: "#FFFFFF"
            border.width: 2
            border.color: page.refused ? Palette.alarm : (page.pin.length > 0 ? Palette.accent : Palette.quietLine)

            Text {
                objectName: "pinText"
                anchors.centerIn: parent
                // Letter spacing trails the last dot too; shift it back to the middle.
                anchors.horizontalCenterOffset: font.letterSpacing / 2
                // Masked: one dot per digit. A refused PIN says so until the next digit.
                text: page.pin.length > 0 ? "\u25CF".repeat(page.pin.length)
                                          : manager.dynTr + (page.refused ? qsTr("Wrong PIN") : qsTr("Pin"))
                color: page.pin.length > 0 ? Palette.ink : (page.refused ? Palette.alarm : Palette.quietInk)
                font.family: "DejaVu Sans"
                font.pointSize: page.pin.length > 0 ? 16 : 18
                font.bold: page.refused && page.pin.length === 0
                font.letterSpacing: page.pin.length > 0 ? 8 : 1
            }

            SequentialAnimation {
                id: shake
                property real origin: 0
                ScriptAction { script: shake.origin = pinBox.x }
                NumberAnimation { target: pinBox; property: "x"; to: shake.origin - 14; duration: 50 }
                NumberAnimation { target: pinBox; property: "x"; to: shake.origin + 14; duration: 80 }
                NumberAnimation { target: pinBox; property: "x"; to: shake.origin - 8; duration: 70 }
                NumberAnimation { target: pinBox; property: "x"; to: shake.origin + 8; duration: 60 }
                NumberAnimation { target: pinBox; property: "x"; to: shake.origin; duration: 50 }
            }
        }

        // Too many wrong PINs: the login refuses every PIN for a while.
        Text {
            objectName: "lockoutText"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: manager.settingsLockoutSec > 0
            text: manager.dynTr + qsTr("Too many wrong PINs. Try again in %1 s").arg(manager.settingsLockoutSec)
            color: "#D93848"
            font.family: "DejaVu Sans"
            font.pointSize: 14
        }

        NumberPad {
            id: pad
            objectName: "pinPad"
            anchors.horizontalCenter: parent.horizontalCenter
            keyWidth: 100
            keyHeight: 62
            // The left key takes back one digit; held, it clears them all.
            leftKeyIcon: "qrc:/qml/images/Icons/clear.svg"
            rightKeyIcon: "qrc:/qml/images/Icons/enter.svg"
            onDigitPressed: (digit) => {
                page.refused = false;
                if (page.pin.length < page.maxDigits)
                    page.pin += digit;
            }
            onLeftKeyPressed: page.pin = page.pin.slice(0, -1)
            onLeftKeyHeld: page.reset()
            onRightKeyPressed: {
                if (page.pin.length > 0)
                    manager.settingsLoginRequest(page.pin);
            }
        }
    }
}
