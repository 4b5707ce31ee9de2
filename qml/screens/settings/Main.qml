import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "controls"
import "../../controls/Palette.js" as Palette

// The maintenance area: a list of setting pages, a menu with the power and
// session commands and the configuration barcode pop-up. Every visit starts
// on the list. The on-screen keyboard belongs to the window, which tells the
// page through keyboardHeight how much of its bottom the keyboard covers.
Page {
    id: root
    objectName: "settingsMain"

    readonly property string imagePath: "qrc:/qml/images/settings/"

    // Marked for translation here, translated where they are shown.
    readonly property var entries: [
        { title: QT_TR_NOOP("Validator"), hint: QT_TR_NOOP("Validator information and settings"),
          page: "Validator.qml", icon: "ticket.svg" },
        { title: QT_TR_NOOP("Diagnostics"), hint: QT_TR_NOOP("System health and diagnostic"),
          page: "Diagnostics.qml", icon: "diagnostic.svg" },
        { title: QT_TR_NOOP("Region"), hint: QT_TR_NOOP("Date, time and languange settings"),
          page: "Region.qml", icon: "region.svg" },
        { title: QT_TR_NOOP("Audio"), hint: QT_TR_NOOP("Adjust audio volume"),
          page: "Audio.qml", icon: "audio.svg" },
        { title: QT_TR_NOOP("Display"), hint: QT_TR_NOOP("Adjust display brightness and mode"),
          page: "Display.qml", icon: "brightness.svg" },
        { title: QT_TR_NOOP("Network"), hint: QT_TR_NOOP("Configure Ethernet, WiFi and Modem"),
          page: "Network.qml", icon: "network.svg" },
        { title: QT_TR_NOOP("Update"), hint: QT_TR_NOOP("Check for software and sytem updates"),
          page: "Update.qml", icon: "update.svg" },
        { title: QT_TR_NOOP("Event Log"), hint: QT_TR_NOOP("Examine system events and alarms"),
          page: "EventLog.qml", icon: "log.svg" }
    ]

    // The commands that ask first: the question names the action, and so
    // does the button that carries it out.
    readonly property var confirmations: ({
        "restart": { question: QT_TR_NOOP("Restart the application?"), action: QT_TR_NOOP("Restart") },
        "reboot": { question: QT_TR_NOOP("Reboot the terminal?"), action: QT_TR_NOOP("Reboot") },
        "shutdown": { question: QT_TR_NOOP("Shut down the terminal?"), action: QT_TR_NOOP("Shut down") }
    })

    property int openEntry: -1
    // The page and pop-up shown, for the window's pictures: "Network",
    // "Network-ethernetConfigPage", "Menu", "Confirm-reboot".
    readonly property string view: {
        var parts = [];
        if (stack.depth > 1 && openEntry >= 0)
            parts.push(entries[openEntry].title.replace(/ /g, ""));
        if (stack.depth > 2 && stack.currentItem)
            parts.push(stack.currentItem.objectName);
        if (stack.currentItem && stack.currentItem.view)
            parts.push(stack.currentItem.view);
        if (menu.opened)
            parts.push("Menu");
        if (barcodePopup.opened)
            parts.push("ScanQr");
        if (confirmPopup.opened)
            parts.push("Confirm-" + confirmPopup.command);
        return parts.join("-");
    }
    // A page may take the whole screen (the colour test); the header then folds away.
    readonly property bool fullScreen: stack.currentItem !== null && stack.currentItem.fullScreen === true
    property real keyboardHeight: 0

    function showList() {
        menu.close()
        barcodePopup.close()
        confirmPopup.close()
        Qt.inputMethod.hide()
        if (stack.depth > 1)
            stack.pop(null, StackView.Immediate)
        openEntry = -1
        entryList.positionViewAtBeginning()
    }

    function open(index) {
        if (stack.depth > 1 || stack.busy)
            return
        openEntry = index
        stack.push(Qt.resolvedUrl(entries[index].page))
    }

    function goBack() {
        Qt.inputMethod.hide()
        var page = stack.currentItem
        if (page && typeof page.leave === "function")
            page.leave()
        else if (stack.depth > 1)
            stack.pop()
    }

    function confirm(command) {
        confirmPopup.command = command
        confirmPopup.open()
    }

    onVisibleChanged: showList()

    header: ToolBar {
        objectName: "settingsHeader"
        height: root.fullScreen ? 0 : 70
        visible: !root.fullScreen
        Material.foreground: Palette.onAccent
        background: Rectangle {
            color: Palette.accent
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 6
            spacing: 4

            ToolButton {
                id: backButton
                objectName: "backButton"
                visible: stack.depth > 1
                Layout.preferredWidth: 64
                Layout.fillHeight: true
                icon.source: root.imagePath + "chevron-left.svg"
                icon.width: 32
                icon.height: 32
                onClicked: root.goBack()
            }
            Label {
                objectName: "settingsTitle"
                Layout.fillWidth: true
                leftPadding: backButton.visible ? 0 : 18
                text: manager.dynTr + (stack.depth > 1 && root.openEntry >= 0
                                       ? qsTr(root.entries[root.openEntry].title)
                                       : qsTr("Settings"))
                font.pixelSize: 28
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
            ToolButton {
                id: menuButton
                objectName: "menuButton"
                Layout.preferredWidth: 64
                Layout.fillHeight: true
                icon.source: root.imagePath + "menu.svg"
                icon.width: 32
                icon.height: 32
                onClicked: menu.open()

                Menu {
                    id: menu
                    objectName: "settingsMenu"
                    x: menuButton.width - width
                    y: menuButton.height
                    width: 300
                    font.pixelSize: 18
                    // A tap on an item or beside the menu closes it.
                    onClosed: {
                        if (root.visible)
                            manager.resetSessionTimer()
                    }
                    // No shadow layer: it needs shader support.
                    Material.elevation: 0
                    background: Rectangle {
                        implicitWidth: 300
                        radius: 4
                        color: menu.Material.dialogColor
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.15)
                    }

                    MenuItem {
                        objectName: "menuScanQr"
                        text: manager.dynTr + qsTr("Scan Config QR")
                        onTriggered: {
                            barcodePopup.appliedList = []
                            barcodePopup.rejection = ""
                            barcodePopup.open()
                        }
                    }
                    MenuItem {
                        objectName: "menuRestart"
                        text: manager.dynTr + qsTr("Restart Application")
                        onTriggered: root.confirm("restart")
                    }
                    MenuItem {
                        objectName: "menuReboot"
                        text: manager.dynTr + qsTr("Reboot")
                        onTriggered: root.confirm("reboot")
                    }
                    MenuItem {
                        objectName: "menuShutdown"
                        text: manager.dynTr + qsTr("Shutdown")
                        onTriggered: root.confirm("shutdown")
                    }
                    MenuSeparator {}
                    MenuItem {
                        objectName: "menuLogout"
                        text: manager.dynTr + qsTr("Logout")
                        onTriggered: manager.settingsLogoutRequest()
                    }
                }
            }
        }
    }

    // Room for the window's version mark below the list.
    footer: Item {
        height: root.fullScreen ? 0 : 26
    }

    StackView {
        id: stack
        objectName: "settingsStack"
        anchors.fill: parent
        // The pages above the keyboard shrink, and their forms scroll the
        // field being edited back into view.
        anchors.bottomMargin: root.keyboardHeight
        clip: true

        initialItem: ListView {
            id: entryList
            objectName: "entryList"
            model: root.entries
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds

            delegate: EntryButton {
                objectName: "entry:" + modelData.title
                width: entryList.width
                height: Math.round(entryList.height / 8)
                iconSource: root.imagePath + modelData.icon
                title: manager.dynTr + qsTr(modelData.title)
                hint: manager.dynTr + qsTr(modelData.hint)
                onClicked: root.open(index)
            }
        }
    }

    SettingsPopup {
        id: barcodePopup
        objectName: "barcodePopup"

        property var appliedList: []
        property string rejection: ""

        text: manager.dynTr + (rejection !== ""
                               ? qsTr("CONFIGURATION REJECTED") + "\n" + rejection
                               : appliedList.length > 0
                                 ? qsTr("CONFIGURATION APPLIED") + "\n" + appliedList.join("\n")
                                 : qsTr("Scan Configuration QR code"))
        onShown: validatorManager.enableBarcode()
        onHidden: validatorManager.disableBarcode()
        onTouched: manager.resetSessionTimer()
    }

    SettingsPopup {
        id: confirmPopup
        objectName: "confirmPopup"

        property string command
        readonly property var confirmation: root.confirmations[command] || { question: "", action: "" }

        isDialog: true
        text: manager.dynTr + qsTr(confirmation.question)
        yesText: manager.dynTr + qsTr(confirmation.action)
        noText: manager.dynTr + qsTr("Cancel")
        onTouched: manager.resetSessionTimer()
        onYesPressed: {
            if (command === "restart")
                manager.exitRequest()
            else if (command === "reboot")
                manager.rebootRequest()
            else if (command === "shutdown")
                manager.shutdownRequest()
        }
    }

    Connections {
        target: manager
        function onBarcodeConfigurationApplied(configList) {
            if (!root.visible)
                return
            barcodePopup.rejection = ""
            barcodePopup.appliedList = configList
            barcodePopup.open()
        }
        function onBarcodeConfigurationRejected(reason) {
            if (!root.visible)
                return
            barcodePopup.rejection = reason
            barcodePopup.open()
        }
    }

    // Every press on this screen keeps the technician's session alive (the
    // pop-ups report their own presses). The handler only watches: a press
    // still reaches whatever lies under it.
    Item {
        parent: root
        anchors.fill: parent
        z: 1000000
        PointHandler {
            enabled: root.visible
            onActiveChanged: {
                if (active)
                    manager.resetSessionTimer()
            }
        }
    }
    Connections {
        target: root.Overlay.overlay
        enabled: root.visible
        // A press beside an open pop-up.
        function onPressed() {
            manager.resetSessionTimer()
        }
    }
}
