import QtQuick 2.15
import QtQuick.Controls 2.15

// One row of the settings list: icon, title, hint and an arrow on a dark
// gradient. The list background is always dark, so the text is always light.
AbstractButton {
    id: control

    property url iconSource
    property string title
    property string hint

    hoverEnabled: false

    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0.0; color: control.pressed ? "#222222" : "#333333" }
            GradientStop { position: 1.0; color: "#222222" }
        }
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: "#444444"
        }
    }

    contentItem: Item {
        Image {
            id: icon
            anchors { left: parent.left; leftMargin: 24; verticalCenter: parent.verticalCenter }
            height: Math.round(control.height * 0.55)
            width: height
            sourceSize: Qt.size(width, height)
            source: control.iconSource
        }
        Column {
            anchors {
                left: icon.right; leftMargin: 24
                right: arrow.left; rightMargin: 16
                verticalCenter: parent.verticalCenter
            }
            spacing: 2
            Text {
                width: parent.width
                text: control.title
                color: "#FFFFFF"
                font.pointSize: Math.max(10, control.height / 4)
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: control.hint
                color: "#FFFFFF"
                opacity: 0.6
                font.pointSize: Math.max(10, control.height / 8)
                elide: Text.ElideRight
            }
        }
        Image {
            id: arrow
            anchors { right: parent.right; rightMargin: 24; verticalCenter: parent.verticalCenter }
            height: Math.round(control.height * 0.35)
            width: height
            sourceSize: Qt.size(width, height)
            source: "qrc:/qml/images/settings/arrow-right.svg"
            opacity: 0.8
        }
    }
}
