import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "Palette.js" as Palette

// A manual test button coloured by the test's verdict.
SettingsButton {
    id: control

    property string verdict
    property bool lit: false

    implicitHeight: 72
    font.pixelSize: 18
    font.bold: true
    fillColor: Palette.verdict(verdict)
    Material.foreground: Palette.onVerdict(verdict)

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: 4
        border.width: control.lit ? 4 : 0
        border.color: control.Material.accentColor
    }
}
