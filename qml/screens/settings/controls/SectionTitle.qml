import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "../../../controls/Palette.js" as Palette

// Heading of a group of rows, underlined in the accent colour.
Item {
    id: title

    property string text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 14

    Label {
        id: label
        text: title.text
        font.pixelSize: 19
        font.bold: true
        color: Palette.text("accent", title.Material.theme === Material.Dark)
    }
    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 4 }
        height: 1
        color: Palette.text("accent", title.Material.theme === Material.Dark)
        opacity: 0.5
    }
}
