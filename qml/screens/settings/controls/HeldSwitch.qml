import QtQuick 2.15
import QtQuick.Controls 2.15
// After QtQuick, so that Binding has its restoreMode.
import QtQml 2.15

// A switch that shows a device's state. After a tap it keeps the chosen
// position for a moment, so it does not flick back before the device
// reports the change, then follows the device again.
SettingsSwitch {
    id: control

    property bool deviceValue
    signal changeRequested(bool value)

    onToggled: {
        hold.restart()
        changeRequested(checked)
    }

    Binding on checked {
        when: !hold.running
        value: control.deviceValue
        restoreMode: Binding.RestoreNone
    }
    Timer {
        id: hold
        interval: 3000
    }
}
