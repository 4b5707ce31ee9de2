import QtQuick 2.15
import "Palette.js" as Palette

// Flat button with an optional icon. A press shrinks it a little and spreads
// a circle of light from the touch point, so a touch is seen at once.
Rectangle {
    id: button

    property string text: ""
    property url iconSource: ""
    property size iconSize: Qt.size(32, 32)
    property color textColor: Palette.onAccent
    property real textSize: 16
    property bool textBold: true
    property real textLetterSpacing: 1.0
    property color fillColor: "#FFFFFF"
    property real pressedScale: 0.96

    signal clicked()
    signal pressed()
    signal released()

    implicitWidth: 120
    implicitHeight: 48
    radius: 4
    color: Palette.accent
    clip: true
    opacity: enabled ? 1.0 : 0.4
    scale: touch.pressed ? pressedScale : 1.0

    Behavior on scale { NumberAnimation { duration: 80 } }

    Rectangle {
        id: ripple
        width: 0
        height: width
        radius: width / 2
        color: button.fillColor
        opacity: 0
    }

    ParallelAnimation {
        id: rippleAnimation
        property real centreX: 0
        property real centreY: 0
        readonly property real reach: 2 * Math.sqrt(button.width * button.width + button.height * button.height)

        NumberAnimation {
            target: ripple; property: "width"; from: 0; to: rippleAnimation.reach; duration: 300
            easing.type: Easing.OutQuad
        }
        NumberAnimation {
            target: ripple; property: "x"
            from: rippleAnimation.centreX; to: rippleAnimation.centreX - rippleAnimation.reach / 2
            duration: 300; easing.type: Easing.OutQuad
        }
        NumberAnimation {
            target: ripple; property: "y"
            from: rippleAnimation.centreY; to: rippleAnimation.centreY - rippleAnimation.reach / 2
            duration: 300; easing.type: Easing.OutQuad
        }
        NumberAnimation { target: ripple; property: "opacity"; from: 0.35; to: 0; duration: 300 }
    }

    Row {
        anchors.centerIn: parent
        spacing: 10

        Image {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.iconSource != ""
            source: button.iconSource
            width: button.iconSize.width
            height: button.iconSize.height
            sourceSize: button.iconSize
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.text !== ""
            text: button.text
            color: button.textColor
            font.family: "DejaVu Sans"
            font.pointSize: button.textSize
            font.bold: button.textBold
            font.letterSpacing: button.textLetterSpacing
        }
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        onPressed: (mouse) => {
            rippleAnimation.centreX = mouse.x;
            rippleAnimation.centreY = mouse.y;
            rippleAnimation.restart();
            button.pressed();
        }
        onReleased: button.released()
        onClicked: button.clicked()
    }
}
