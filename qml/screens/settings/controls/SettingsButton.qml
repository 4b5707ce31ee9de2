import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "../../../controls/Palette.js" as Palette

// A button drawn without the style's shadow layer, which needs shader
// support: it looks the same on the software renderer as on the GPU.
Button {
    id: control

    property color fillColor: flat ? "transparent"
                                   : highlighted ? Palette.accent
                                   : Palette.fill("", Material.theme === Material.Dark)

    implicitHeight: 56
    font.pixelSize: 17
    opacity: enabled ? 1 : 0.4
    // Capitals are made here: Greek capitals drop their accents, which the
    // font's own upper-casing keeps.
    font.capitalization: Font.MixedCase

    function capitals(text) {
        var plain = { "Ά": "Α", "Έ": "Ε", "Ή": "Η", "Ί": "Ι", "Ό": "Ο", "Ύ": "Υ", "Ώ": "Ω", "ΐ": "Ϊ", "ΰ": "Ϋ" }
        var upper = text.toUpperCase()
        var result = ""
        for (var i = 0; i < upper.length; ++i)
            result += plain[upper[i]] || upper[i]
        return result
    }

    contentItem: Text {
        objectName: "buttonText"
        text: control.capitals(control.text)
        font: control.font
        color: control.highlighted && !control.flat ? Palette.onAccent : control.Material.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // A long word (in Greek, say) is set smaller rather than cut.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 12
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 56
        radius: 4
        color: control.down ? (control.flat ? control.Material.rippleColor : Qt.darker(control.fillColor, 1.25))
                            : control.fillColor
        border.width: control.visualFocus ? 2 : 0
        border.color: control.Material.foreground
    }
}
