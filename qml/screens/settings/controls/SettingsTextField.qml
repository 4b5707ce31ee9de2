import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// Text field for the on-screen keyboard: Enter and leaving the field put the
// keyboard away. "invalid" paints the field red.
TextField {
    id: field

    property bool invalid: false

    font.pixelSize: 17
    selectByMouse: true
    Material.accent: invalid ? Material.Red : undefined
    color: invalid ? "#E53935" : Material.foreground

    Rectangle {
        visible: field.invalid && !field.activeFocus
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: field.bottomPadding - 10 }
        height: 2
        color: "#E53935"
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
