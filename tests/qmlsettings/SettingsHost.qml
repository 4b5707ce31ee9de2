import QtQuick 2.15
import "qrc:/qml/controls"
import "qrc:/qml/screens/settings" as Settings

// The maintenance screen as the window holds it: filling the window, with
// the window's on-screen keyboard over its bottom.
Item {
    width: 1024
    height: 600

    Settings.Main {
        anchors.fill: parent
        keyboardHeight: keyboard.coveredHeight
    }

    KeyboardPanel {
        id: keyboard
        objectName: "keyboardPanel"
        z: 20
    }
}
