import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "controls"
import "controls/Palette.js" as Palette

ApplicationWindow {
    id: window
    objectName: "mainWindow"

    // The page shown: the controller names it.
    property string currentScreen: "Busy"
    // What the window shows, in a few words: the page and, where the page
    // has states of its own, which one ("Login-WrongPin", "Settings-Display").
    // Pictures of the window are named after it and taken when it changes.
    readonly property string shownView: {
        var view = "";
        for (var i = 0; i < pages.count; ++i) {
            var loader = pages.itemAt(i);
            if (loader && loader.visible && loader.item && loader.item.view)
                view = loader.item.view;
        }
        return view ? currentScreen + "-" + view : currentScreen;
    }

    // The first picture needs only its own page; the controller asks for
    // the others once it is out.
    property bool allPages: false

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
        id: pages
        model: window.screenList
        delegate: Loader {
            readonly property bool shown: window.currentScreen === modelData.name
            // Once made, a page stays.
            property bool kept: false
            onShownChanged: if (shown) kept = true
            Component.onCompleted: if (shown) kept = true

            objectName: "screen" + modelData.name
            anchors.fill: parent
            active: kept || shown || window.allPages
            asynchronous: false
            source: modelData.source
            visible: shown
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

    // The program's own version, said to be the UI's: the system's version
    // is another (the Update page). On a light chip, so it reads on every page.
    Text {
        objectName: "versionText"
        z: 10
        // The keyboard takes the bottom of the screen while it is up.
        visible: !keyboard.open
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 11
        anchors.bottomMargin: 8
        text: manager.dynTr + qsTr("UI v%1").arg(Qt.application.version)
        color: Palette.quietInk
        font.pixelSize: 12

        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.leftMargin: -5
            anchors.rightMargin: -5
            anchors.topMargin: -2
            anchors.bottomMargin: -2
            radius: 3
            color: Palette.page
        }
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
        function onPowerRequestFailed(message) {
            console.info("[QML] Power request failed : " + message);
            errorPopup.text = message;
            errorPopup.open();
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
        if (manager.language !== "")
            window.locale = Qt.locale(manager.language);
        if (manager.screen !== "")
            currentScreen = manager.screen;
    }
}
