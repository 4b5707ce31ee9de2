import QtQuick 2.15
import QtQuick.Controls 2.15

// An editable spin box: large ranges are typed in on the keyboard's digits,
// and Enter or leaving the box puts the keyboard away.
SpinBox {
    id: spin

    editable: true
    font.pixelSize: 17
    inputMethodHints: Qt.ImhDigitsOnly

    Connections {
        target: spin.contentItem
        ignoreUnknownSignals: true
        function onAccepted() {
            Qt.inputMethod.hide()
            spin.focus = false
        }
        function onActiveFocusChanged() {
            if (!spin.contentItem.activeFocus)
                Qt.inputMethod.hide()
        }
    }
}
