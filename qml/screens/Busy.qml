import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// Shown while the terminal or a card issue is under way.
Item {
    id: page

    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 30

        Text {
            objectName: "busyMessage"
            width: parent.width
            text: manager.message
            color: "#112D63"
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
