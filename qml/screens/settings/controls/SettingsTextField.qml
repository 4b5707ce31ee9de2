import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "../../../controls/Palette.js" as Palette

// Text field for the on-screen keyboard: Enter and leaving the field put the
// keyboard away. "invalid" paints the field red.
TextField {
    id: field

    property bool invalid: false

    font.pixelSize: 17
    // A fingertip's height.
    implicitHeight: 52
    selectByMouse: true
    Material.accent: invalid ? Material.Red : undefined
    placeholderTextColor: Palette.text("none", Material.theme === Material.Dark)
    color: invalid ? Palette.text("error", Material.theme === Material.Dark) : Material.foreground

    Rectangle {
        visible: field.invalid && !field.activeFocus
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: field.bottomPadding - 10 }
        height: 2
        color: Palette.text("error", Material.theme === Material.Dark)
    }

    onAccepted: {
        Qt.inputMethod.hide()
        focus = false
    }
    onActiveFocusChanged: {
        if (!activeFocus)
            Qt.inputMethod.hide()
    }
}
