import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A switch drawn without the style's shadow layer (see SettingsButton).
Switch {
    id: control

    indicator: Item {
        implicitWidth: 44
        implicitHeight: 32
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2

        Rectangle {
            width: parent.width
            height: 16
            radius: 8
            y: (parent.height - height) / 2
            color: !control.enabled ? control.Material.switchDisabledTrackColor
                                    : control.checked ? control.Material.switchCheckedTrackColor
                                                      : control.Material.switchUncheckedTrackColor
        }
        Rectangle {
            width: 24
            height: 24
            radius: 12
            y: (parent.height - height) / 2
            x: Math.max(0, Math.min(parent.width - width, control.visualPosition * parent.width - width / 2))
            color: !control.enabled ? control.Material.switchDisabledHandleColor
                                    : control.checked ? control.Material.switchCheckedHandleColor
                                                      : control.Material.switchUncheckedHandleColor
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.25)

            Behavior on x {
                enabled: !control.pressed
                SmoothedAnimation { duration: 300 }
            }
        }
    }
}
