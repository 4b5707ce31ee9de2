import QtQuick 2.15

// Logo on the left, clock on the right. Holding the clock is the technician's
// way into the maintenance area; nothing on screen hints at it.
Item {
    id: header

    property var locale: Qt.locale()

    signal magicButtonPressed()

    implicitHeight: 120

    Image {
        anchors.left: parent.left
        anchors.leftMargin: 25
        anchors.verticalCenter: parent.verticalCenter
        width: 266
        height: 74
        sourceSize: Qt.size(266, 74)
        fillMode: Image.Stretch
        source: "qrc:/qml/images/Icons/orvo-logo-top-gr.svg"
    }

    Clock {
        objectName: "headerClock"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        dateFormat: "dd-MM-yyyy"
        timeFormat: "hh:mm"
        locale: header.locale
        onPressAndHold: header.magicButtonPressed()
        onClicked: console.info("[QML] Clock tapped.")
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 25
        anchors.rightMargin: 25
        height: 1
        color: "#E1E7EF"
    }
}
