import QtQuick 2.15
import "../controls"

// Shown while the ignition is off.
Rectangle {
    color: manager.screenSaverBg

    ImageBox {
        anchors.centerIn: parent
        width: 300
        height: 300
        iconSize: Qt.size(300, 300)
        iconColor: "transparent"
        // The setting may hold a plain file path, which would otherwise be
        // looked up among the program's resources. The picture is read when
        // the page comes up and let go when it leaves: a hidden page holds
        // no decoded picture.
        source: !visible ? ""
                         : manager.screenSaverImg.startsWith("/") ? "file://" + manager.screenSaverImg
                                                                  : manager.screenSaverImg
    }
}
