import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "../../../controls/Palette.js" as Palette

// A manual test button coloured by the test's verdict.
SettingsButton {
    id: control

    property string verdict
    property bool lit: false

    implicitHeight: 72
    font.pixelSize: 18
    font.bold: true
    readonly property string tone: Palette.verdictTone(verdict)
    readonly property bool dark: Material.theme === Material.Dark
    fillColor: Palette.fill(tone, dark)
    Material.foreground: Palette.onFill(tone, dark)

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: 4
        border.width: control.lit ? 4 : 0
        border.color: control.Material.accentColor
    }
}
