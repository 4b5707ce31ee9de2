import QtQuick 2.15
import "Palette.js" as Palette

// Telephone-style keypad: 7 8 9 / 4 5 6 / 1 2 3 / left key, 0, right key.
// The two side keys are the owner's to label and to give a meaning.
Grid {
    id: pad

    property real keyWidth: 96
    property real keyHeight: 60
    property url leftKeyIcon: ""
    property url rightKeyIcon: ""
    property color keyColor: Palette.keyFill
    property color keyTextColor: Palette.ink
    property color leftKeyColor: keyColor
    property color rightKeyColor: Palette.accent

    signal digitPressed(string digit)
    signal leftKeyPressed()
    // The left key kept down for holdMsec (its click still follows).
    signal leftKeyHeld()
    property int holdMsec: 800
    signal rightKeyPressed()

    columns: 3
    spacing: 10

    Repeater {
        model: ["7", "8", "9", "4", "5", "6", "1", "2", "3"]
        delegate: CustomButton {
            objectName: "key" + modelData
            width: pad.keyWidth
            height: pad.keyHeight
            radius: 8
            color: pad.keyColor
            fillColor: Palette.accent
            text: modelData
            textColor: pad.keyTextColor
            textSize: 20
            onClicked: pad.digitPressed(modelData)
        }
    }
    CustomButton {
        objectName: "keyLeft"
        width: pad.keyWidth
        height: pad.keyHeight
        radius: 8
        color: pad.leftKeyColor
        fillColor: Palette.accent
        iconSource: pad.leftKeyIcon
        onClicked: pad.leftKeyPressed()
        onPressed: leftHold.restart()
        onReleased: leftHold.stop()

        Timer {
            id: leftHold
            interval: pad.holdMsec
            onTriggered: pad.leftKeyHeld()
        }
    }
    CustomButton {
        objectName: "key0"
        width: pad.keyWidth
        height: pad.keyHeight
        radius: 8
        color: pad.keyColor
        fillColor: Palette.accent
        text: "0"
        textColor: pad.keyTextColor
        textSize: 20
        onClicked: pad.digitPressed("0")
    }
    CustomButton {
        objectName: "keyRight"
        width: pad.keyWidth
        height: pad.keyHeight
        radius: 8
        color: pad.rightKeyColor
        iconSource: pad.rightKeyIcon
        onClicked: pad.rightKeyPressed()
    }
}
