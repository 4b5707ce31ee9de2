import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "controls"

// Brightness, cursor, theme and the display's power-saving interval. The
// board is polled while the page is open, so the sensor reading is live.
Item {
    id: page
    objectName: "displayPage"

    readonly property var modes: ["auto", "manual"]
    readonly property var displayOff: manager.settingDescription("gui/displayOffMin")

    Component.onCompleted: board.monitor(1000)
    Component.onDestruction: board.monitor(0)

    FormFlickable {
        anchors.fill: parent
        contentHeight: grid.implicitHeight + 40

        GridLayout {
            id: grid
            x: 28
            y: 16
            width: parent.width - 56
            columns: 2
            columnSpacing: 32
            rowSpacing: 8

            TipLabel { text: manager.dynTr + qsTr("Brightness Mode") }
            SettingsComboBox {
                objectName: "brightnessModeBox"
                Layout.preferredWidth: 240
                model: page.modes
                currentIndex: page.modes.indexOf(board.displayBrightnessMode)
                onActivated: board.setDisplayBrightnessMode(page.modes[index])
            }

            TipLabel {
                Layout.preferredWidth: 260
                text: manager.dynTr + qsTr("Display Brightness") + "   " + Math.round(brightness.value) + "%"
            }
            HeldSlider {
                id: brightness
                objectName: "brightnessSlider"
                Layout.fillWidth: true
                enabled: board.displayBrightnessMode === "manual"
                deviceValue: board.displayBrightness
                onChangeRequested: board.setDisplayBrightness(value)
            }

            TipLabel { text: manager.dynTr + qsTr("Ambient Light Sensor") }
            Label {
                objectName: "ambientLight"
                Layout.preferredHeight: 44
                verticalAlignment: Text.AlignVCenter
                // The sensor's reading as the board gives it (0 to 1000), no percentage.
                text: board.ambientLightSensor
                font.pixelSize: 17
                font.bold: true
            }

            TipLabel { text: manager.dynTr + qsTr("Show Cursor") }
            SettingsSwitch {
                objectName: "cursorSwitch"
                checked: manager.showCursor
                onToggled: manager.showCursor = checked
            }

            TipLabel { text: manager.dynTr + qsTr("Dark Theme") }
            SettingsSwitch {
                objectName: "themeSwitch"
                // The theme is the window's and is not stored: a restart
                // brings the configured one back.
                readonly property var target: ApplicationWindow.window
                Component.onCompleted: checked = (target ? target.Material.theme : page.Material.theme) === Material.Dark
                onToggled: {
                    console.info(checked ? "[QML] Switching to dark theme" : "[QML] Switching to light theme")
                    if (target)
                        target.Material.theme = checked ? Material.Dark : Material.Light
                }
            }

            TipLabel {
                text: manager.dynTr + qsTr("Display OFF (min)")
                tip: manager.dynTr + qsTr("The interval, in minutes, after which \nthe display will turn off , if in Out-\nof-Order or Out-of-Service state.")
            }
            SettingsSpinBox {
                objectName: "displayOffBox"
                Layout.preferredWidth: 220
                from: page.displayOff.minimum
                to: page.displayOff.maximum
                stepSize: 1
                value: manager.displayOffMin
                onValueModified: manager.displayOffMin = value
            }
        }
    }
}
