import QtQuick 2.15

// Telephone-style keypad: 7 8 9 / 4 5 6 / 1 2 3 / left key, 0, right key.
// The two side keys are the owner's to label and to give a meaning.
Grid {
    id: pad

    property real keyWidth: 96
    property real keyHeight: 60
    property url leftKeyIcon: ""
    property url rightKeyIcon: ""
    property color keyColor: "#EEF3F8"
    property color keyTextColor: "#112D63"
    property color leftKeyColor: keyColor
    property color rightKeyColor: "#00ADD7"

    signal digitPressed(string digit)
    signal leftKeyPressed()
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
            fillColor: "#00ADD7"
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
        fillColor: "#00ADD7"
        iconSource: pad.leftKeyIcon
        onClicked: pad.leftKeyPressed()
    }
    CustomButton {
        objectName: "key0"
        width: pad.keyWidth
        height: pad.keyHeight
        radius: 8
        color: pad.keyColor
        fillColor: "#00ADD7"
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
