import QtQuick 2.15
import QtQuick.Controls 2.15
// After QtQuick, so that Binding has its restoreMode.
import QtQml 2.15

// A 0 to 100 slider that shows a device's value and reports the user's
// choice once, on release. While dragged, and for a moment after, it does
// not jump back to the device's value.
Slider {
    id: control

    property real deviceValue
    signal changeRequested(int value)

    from: 0
    to: 100
    stepSize: 1
    snapMode: Slider.SnapAlways

    onPressedChanged: {
        if (pressed) {
            hold.stop()
        } else {
            hold.restart()
            changeRequested(Math.round(value))
        }
    }

    Binding on value {
        when: !control.pressed && !hold.running
        value: control.deviceValue
        restoreMode: Binding.RestoreNone
    }
    Timer {
        id: hold
        interval: 3000
    }
}
