import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import QtQuick.VirtualKeyboard 2.15

// A page like the terminal's gate page (a header with a logo and a clock, an
// icon and a message) with the same modules and the same keyboard, and
// nothing behind it.
ApplicationWindow {
    width: 1024
    height: 600
    visible: true
    color: "#FFFFFF"
    font.family: "DejaVu Sans"
    Material.theme: Material.Light
    Material.accent: Material.Blue

    header: Rectangle {
        height: 120
        color: Material.color(Material.Blue)
        RowLayout {
            anchors.fill: parent
            anchors.margins: 20
            Image {
                source: "qrc:/floor/logo.svg"
                sourceSize.height: 80
                fillMode: Image.PreserveAspectFit
            }
            Item { Layout.fillWidth: true }
            Label {
                text: Qt.formatTime(new Date(), "hh:mm")
                font.pixelSize: 48
                color: "white"
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 24
        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/floor/chevron-left.svg"
            sourceSize.height: 160
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Press button for entry")
            font.pixelSize: 40
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("OK")
        }
    }

    InputPanel {
        width: 800
        x: (parent.width - width) / 2
        y: parent.height
    }
}
