import QtQuick 2.15
import QtQuick.Controls 2.15

// A form label with an info mark whose tool tip shows while the label is
// hovered or held (the terminal has a touch screen and no pointer).
Item {
    id: tipLabel

    property string text
    property string tip

    implicitWidth: label.implicitWidth + (tip ? mark.width + 8 : 0)
    implicitHeight: Math.max(label.implicitHeight, 24)

    Label {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        text: tipLabel.text
        font.pixelSize: 17
    }
    Image {
        id: mark
        visible: tipLabel.tip !== ""
        anchors { left: label.right; leftMargin: 8; verticalCenter: parent.verticalCenter }
        width: 20
        height: 20
        sourceSize: Qt.size(20, 20)
        source: "qrc:/qml/images/settings/info.svg"
        opacity: 0.7
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: tipLabel.tip !== ""
        hoverEnabled: true
    }
    ToolTip {
        objectName: "toolTip"
        parent: label
        visible: tipLabel.tip !== "" && (area.containsMouse || area.pressed)
        text: tipLabel.tip
        delay: 0
    }
}
