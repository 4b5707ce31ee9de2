import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "../controls/Palette.js" as Palette

// Shown while the terminal or a card issue is under way.
Item {
    id: page

    // What the controller says here while it works, for the catalogue.
    readonly property var controllerWords: [
        QT_TRANSLATE_NOOP("GUIManager", "Connecting"),
        QT_TRANSLATE_NOOP("GUIManager", "Connected"),
        QT_TRANSLATE_NOOP("GUIManager", "Issuing card"),
        QT_TRANSLATE_NOOP("GUIManager", "Card collected"),
        QT_TRANSLATE_NOOP("GUIManager", "Preparing next card"),
        QT_TRANSLATE_NOOP("GUIManager", "Ready to issue card")
    ]

    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 30

        Text {
            objectName: "busyMessage"
            width: parent.width
            // The controller's words, in the driver's language where the
            // catalogue has them (a reason code passes as it is).
            text: manager.dynTr + qsTranslate("GUIManager", manager.message)
            color: Palette.ink
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            font.family: "DejaVu Sans"
            font.pointSize: 22
        }
        // A fresh indicator each time the page is shown: one stopped while
        // its page was hidden stayed blank when the page came back (its fade
        // runs in the renderer, which skips hidden items).
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(page.width, page.height) / 5
            height: width
            active: page.visible
            sourceComponent: BusyIndicator {
                objectName: "busyIndicator"
                running: true
                Material.accent: "#009FDF"
            }
        }
    }
}
