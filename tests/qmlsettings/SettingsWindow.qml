import QtQuick 2.15
import QtQuick.Controls 2.15

// A window holding only the maintenance screen, shown and hidden the way the
// program's window does it: it follows the controller's screen, and leaves
// for the gate page when the idle screen is reset.
ApplicationWindow {
    id: window
    objectName: "settingsWindow"

    property string currentScreen: "Busy"

    width: 1024
    height: 600
    visible: true
    color: "#000000"
    font.family: "DejaVu Sans"

    Loader {
        objectName: "screenSettings"
        anchors.fill: parent
        source: "qrc:/qml/screens/settings/Main.qml"
        visible: window.currentScreen === "Settings"
    }

    Connections {
        target: manager
        function onScreenChanged() {
            Qt.inputMethod.hide()
            window.currentScreen = manager.screen
        }
        function onResetInitialScreen() {
            Qt.inputMethod.hide()
            window.currentScreen = "EntryGate"
        }
    }

    Component.onCompleted: currentScreen = manager.screen
}
