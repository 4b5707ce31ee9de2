import QtQuick 2.15
import QtQuick.VirtualKeyboard 2.15

// The on-screen keyboard, sliding up from the bottom of its parent while the
// input method is visible. The keyboard supports one panel per program, so
// the window owns this one and the pages share it.
//
// The panel places itself through its own y: for a field inside a pop-up the
// keyboard moves the panel to the window's root item, and whatever was done
// by a wrapper item would then be left behind.
InputPanel {
    id: panel

    readonly property bool open: active
    // What the pages must keep clear at the bottom once the slide is over.
    readonly property real coveredHeight: active ? height : 0

    // The keyboard keeps its own proportions; this width makes it about 250
    // pixels high, which leaves room for a field above it.
    width: parent ? Math.min(parent.width, 800) : 800
    x: parent ? (parent.width - width) / 2 : 0
    // How much of the panel is pulled up. Only this slides: when the parent
    // changes size (the window's header comes and goes with the screens)
    // the panel follows at once instead of gliding across the page.
    property real shownPart: active ? 1 : 0
    Behavior on shownPart { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }

    y: parent ? parent.height - height * shownPart : 0
    // Out of the picture, and out of the way of presses, once it has slid away.
    visible: shownPart > 0

    // Carries the keyboard's black to both edges of the screen.
    Rectangle {
        x: -panel.x
        z: -1
        width: panel.parent ? panel.parent.width : panel.width
        height: panel.height
        color: "#000000"
    }
}
