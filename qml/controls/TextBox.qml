import QtQuick 2.15

// A block of word-wrapped text that fills its box.
Rectangle {
    id: box

    property string text: ""
    property real textSize: 16
    property int textHAlign: Text.AlignHCenter
    property int textVAlign: Text.AlignVCenter
    property bool textBold: false
    property real textLetterSpacing: 1.0
    property real leftMargin: 0
    property real rightMargin: 0
    property color textColor: "#112D63"
    readonly property real contentHeight: label.contentHeight

    color: "transparent"
    implicitHeight: label.implicitHeight

    Text {
        id: label
        anchors.fill: parent
        anchors.leftMargin: box.leftMargin
        anchors.rightMargin: box.rightMargin
        text: box.text
        color: box.textColor
        wrapMode: Text.WordWrap
        horizontalAlignment: box.textHAlign
        verticalAlignment: box.textVAlign
        font.family: "DejaVu Sans"
        font.pointSize: box.textSize
        font.bold: box.textBold
        font.letterSpacing: box.textLetterSpacing
    }
}
