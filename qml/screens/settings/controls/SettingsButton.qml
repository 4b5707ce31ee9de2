import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A button drawn without the style's shadow layer, which needs shader
// support: it looks the same on the software renderer as on the GPU.
Button {
    id: control

    property color fillColor: flat ? "transparent"
                                   : !enabled ? Material.buttonDisabledColor
                                   : highlighted ? Material.accentColor
                                   : Material.theme === Material.Dark ? "#505050" : "#E0E0E0"

    implicitHeight: 56
    font.pixelSize: 17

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
