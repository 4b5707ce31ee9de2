import QtQuick 2.15
import QtQuick.Controls 2.15

// A form label with an info mark. A tap on the label or its mark shows the
// tip until the next tap (or for a while); holding shows it while held. The
// terminal has a touch screen and no pointer, so the whole label is the
// target, at least a fingertip high.
Item {
    id: tipLabel

    property string text
    property string tip
    property bool tipShown: false

    implicitWidth: label.implicitWidth + (tip ? mark.width + 8 : 0)
    implicitHeight: Math.max(label.implicitHeight, tip ? 48 : 24)

    Label {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        text: tipLabel.text
        font.pixelSize: 17
    }
    Image {
        id: mark
        objectName: "infoMark"
        visible: tipLabel.tip !== ""
        anchors { left: label.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
        width: 24
        height: 24
        sourceSize: Qt.size(24, 24)
        source: "qrc:/qml/images/settings/info.svg"
    }
    MouseArea {
        id: area
        objectName: "tipArea"
        // The mark's finger-sized target reaches past the label's end.
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: Math.max(parent.width, mark.x + mark.width / 2 + 24)
        enabled: tipLabel.tip !== ""
        hoverEnabled: true
        onClicked: tipLabel.tipShown = !tipLabel.tipShown
    }
    ToolTip {
        objectName: "toolTip"
        parent: label
        visible: tipLabel.tip !== "" && (tipLabel.tipShown || area.containsMouse || area.pressed)
        text: tipLabel.tip
        delay: 0
        timeout: 8000
        onVisibleChanged: {
            if (!visible)
                tipLabel.tipShown = false
        }
    }
}
