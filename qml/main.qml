import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "controls"

ApplicationWindow {
    id: window
    objectName: "mainWindow"

    // The page shown: the controller names it.
    property string currentScreen: "Busy"

    readonly property var screenList: [
        { name: "InitPage", source: "qrc:/qml/screens/InitPage.qml" },
        { name: "Busy", source: "qrc:/qml/screens/Busy.qml" },
        { name: "EntryGate", source: "qrc:/qml/screens/EntryGate.qml" },
        { name: "ExitGate", source: "qrc:/qml/screens/ExitGate.qml" },
        { name: "ScreenSaver", source: "qrc:/qml/screens/ScreenSaver.qml" },
        { name: "Settings", source: "qrc:/qml/screens/settings/Main.qml" },
        { name: "Login", source: "qrc:/qml/screens/Login.qml" },
        { name: "OutOfOrder", source: "qrc:/qml/screens/OutOfOrder.qml" },
        { name: "OutOfService", source: "qrc:/qml/screens/OutOfService.qml" },
        { name: "Invalid", source: "qrc:/qml/screens/Invalid.qml" }
    ]

    x: 0
    y: -1
    width: 1024
    height: 600
    visible: true
    title: "NOVKTerminal"
    flags: Qt.Window
    color: "#FFFFFF"
    font.family: "DejaVu Sans"
    // Also paints the window colour into pictures taken of the window's items.
    background: Rectangle { color: window.color }

    // The font comes registered by the program (main.cpp), once.
    header: Header {
        objectName: "header"
        height: 120
        visible: window.currentScreen !== "Settings" && window.currentScreen !== "ScreenSaver"
        locale: window.locale
        onMagicButtonPressed: manager.setMaintenanceScreen()
    }

    Repeater {
        model: window.screenList
        delegate: Loader {
            objectName: "screen" + modelData.name
            anchors.fill: parent
            active: true
            asynchronous: false
            source: modelData.source
            visible: window.currentScreen === modelData.name
            onLoaded: {
                if (item.hasOwnProperty("keyboardHeight"))
                    item.keyboardHeight = Qt.binding(function() { return keyboard.coveredHeight; });
            }
        }
    }

    KeyboardPanel {
        id: keyboard
        objectName: "keyboardPanel"
        z: 20
    }

    Text {
        objectName: "versionText"
        z: 10
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 10
        anchors.bottomMargin: 10
        text: "v" + Qt.application.version
        color: Material.color(Material.Grey, Material.Shade700)
        opacity: 0.5
        font.pixelSize: 12
    }

    CustomPopup {
        id: errorPopup
        objectName: "errorPopup"
    }

    // Only sets the cursor; disabled, so touches pass through.
    MouseArea {
        parent: window.contentItem.parent
        anchors.fill: parent
        z: 1000
        enabled: false
        cursorShape: manager.showCursor ? Qt.ArrowCursor : Qt.BlankCursor
    }

    Connections {
        target: manager
        function onScreenChanged() {
            console.info("[QML] Screen changed : " + manager.screen);
            Qt.inputMethod.hide();
            window.currentScreen = manager.screen;
        }
        function onErrorOccured(error) {
            console.info("[QML] Error occured : " + error);
            errorPopup.text = error;
            errorPopup.open();
        }
        function onLanguageChanged() {
            window.locale = Qt.locale(manager.language);
        }
        function onResetInitialScreen() {
            Qt.inputMethod.hide();
            window.currentScreen = "EntryGate";
        }
    }

    Component.onCompleted: {
        if (manager.screen !== "")
            currentScreen = manager.screen;
    }
}
