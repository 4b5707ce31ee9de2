import QtQuick 2.15
import QtGraphicalEffects 1.15

// A centred picture, recoloured with iconColor. A transparent iconColor
// keeps the picture's own colours and needs no shader at all.
Item {
    id: box

    property url source: ""
    property size iconSize: Qt.size(250, 250)
    property color iconColor: "#41b987"
    readonly property bool recoloured: iconColor.a > 0

    Image {
        id: picture
        objectName: "picture"
        anchors.centerIn: parent
        width: box.iconSize.width
        height: box.iconSize.height
        sourceSize: box.iconSize
        fillMode: Image.PreserveAspectFit
        source: box.source
        visible: !box.recoloured
    }

    ColorOverlay {
        anchors.fill: picture
        source: picture
        color: box.iconColor
        visible: box.recoloured
    }
}
