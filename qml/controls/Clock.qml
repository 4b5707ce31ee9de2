import QtQuick 2.15
import "Palette.js" as Palette

// Date above time, right-aligned. Doubles as the hidden maintenance control:
// a long press reports pressAndHold, a short tap clicked.
Item {
    id: clock

    property string dateFormat: "ddd, d MMM yyyy"
    property string timeFormat: "hh:mm:ss"
    property var locale: Qt.locale()
    property int longPressMsec: 800

    signal clicked()
    signal pressAndHold()

    width: 200
    height: 65

    Column {
        anchors.right: parent.right
        anchors.rightMargin: 25
        anchors.verticalCenter: parent.verticalCenter

        Text {
            id: dateText
            objectName: "clockDate"
            anchors.right: parent.right
            font.family: "DejaVu Sans"
            font.pixelSize: 20
            font.letterSpacing: 0.2
            font.weight: Font.Medium
            color: Palette.ink
        }
        Text {
            id: timeText
            objectName: "clockTime"
            anchors.right: parent.right
            font.family: "DejaVu Sans"
            font.pixelSize: 42
            font.letterSpacing: 0.8
            font.bold: true
            color: Palette.ink
        }
    }

    Timer {
        interval: 1000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: {
            var now = new Date();
            dateText.text = Qt.formatDate(now, clock.dateFormat);
            timeText.text = now.toLocaleTimeString(clock.locale, clock.timeFormat);
        }
    }

    MouseArea {
        anchors.fill: parent
        pressAndHoldInterval: clock.longPressMsec
        // With pressAndHold handled, a long press no longer ends in clicked.
        onPressAndHold: clock.pressAndHold()
        onClicked: clock.clicked()
    }
}
