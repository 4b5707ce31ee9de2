import QtQuick 2.15
import "../controls"

// PIN entry of the maintenance area.
Item {
    id: page

    property string pin: ""
    property bool refused: false
    readonly property int maxDigits: 12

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
                color: "#112D63"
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
            border.color: page.refused ? "#D93848" : (page.pin.length > 0 ? "#00ADD7" : "#C9D3DF")

            Text {
                objectName: "pinText"
                anchors.centerIn: parent
                // Letter spacing trails the last dot too; shift it back to the middle.
                anchors.horizontalCenterOffset: font.letterSpacing / 2
                // Masked: one dot per digit.
                text: page.pin.length > 0 ? "\u25CF".repeat(page.pin.length)
                                          : manager.dynTr + qsTr("Pin")
                color: page.pin.length > 0 ? "#112D63" : "#8A97A8"
                font.family: "DejaVu Sans"
                font.pointSize: page.pin.length > 0 ? 16 : 18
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
            anchors.horizontalCenter: parent.horizontalCenter
            keyWidth: 100
            keyHeight: 62
            leftKeyIcon: "qrc:/qml/images/Icons/clear.svg"
            rightKeyIcon: "qrc:/qml/images/Icons/enter.svg"
            onDigitPressed: (digit) => {
                page.refused = false;
                if (page.pin.length < page.maxDigits)
                    page.pin += digit;
            }
            onLeftKeyPressed: page.reset()
            onRightKeyPressed: {
                if (page.pin.length > 0)
                    manager.settingsLoginRequest(page.pin);
            }
        }
    }
}
