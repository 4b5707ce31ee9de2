import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A combo box drawn without the style's shadow layers (see SettingsButton).
ComboBox {
    id: control

    font.pixelSize: 17
    implicitHeight: 52

    // The width that shows the longest of texts (the entries as this box
    // displays them) without cutting it.
    function widthToShow(texts) {
        var widest = 0
        for (var i = 0; i < texts.length; ++i)
            widest = Math.max(widest, metrics.advanceWidth(texts[i]))
        // The text field inside keeps 12 pixels on its left.
        return Math.ceil(widest) + 12 + leftPadding + rightPadding
    }

    FontMetrics {
        id: metrics
        font: control.font
    }

    background: Rectangle {
        implicitWidth: 140
        implicitHeight: 48
        radius: 4
        color: control.down ? Qt.darker(control.Material.dialogColor, 1.15) : control.Material.dialogColor
        border.width: 1
        border.color: control.activeFocus ? control.Material.accentColor : Qt.rgba(1, 1, 1, 0.12)
        opacity: control.enabled ? 1 : 0.5
    }

    popup.background: Rectangle {
        radius: 4
        color: control.Material.dialogColor
        border.width: 1
        border.color: control.Material.accentColor
    }
}
