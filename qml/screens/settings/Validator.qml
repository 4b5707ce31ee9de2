import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "controls"
import "../../controls/Palette.js" as Palette

// What the validation service reports about itself and its readers.
Item {
    id: page
    objectName: "validatorPage"

    readonly property var rfid: validatorManager.rfid
    readonly property var barcode: validatorManager.barcode
    readonly property var sam: rfid ? rfid.sam : null

    function yesNo(value) {
        return value ? qsTr("Yes") : qsTr("No")
    }

    // A date reaches the page as midnight UTC; read in local time it would
    // show the day before west of Greenwich.
    function day(date) {
        if (!date || isNaN(date.getTime()))
            return ""
        function two(n) { return n < 10 ? "0" + n : "" + n }
        return date.getUTCFullYear() + "-" + two(date.getUTCMonth() + 1) + "-" + two(date.getUTCDate())
    }

    function text(value) {
        return value === undefined || value === null ? "" : String(value)
    }

    FormFlickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 40

        RowLayout {
            id: content
            x: 28
            y: 16
            width: parent.width - 56
            spacing: 48

            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 0

                SectionTitle { Layout.fillWidth: true; text: manager.dynTr + qsTr("Validator") }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Serial Number")
                    value: manager.deviceId
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Vehicle")
                    value: validatorManager.vehicle
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Version")
                    value: validatorManager.version
                }
                InfoRow {
                    objectName: "validatorStatus"
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Status")
                    value: validatorManager.status
                    tone: Palette.validatorTone(validatorManager.status)
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Reason")
                    value: validatorManager.reason
                }

                Item { Layout.preferredHeight: 18 }

                SectionTitle { Layout.fillWidth: true; text: manager.dynTr + qsTr("RFID") }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Firmware")
                    value: page.rfid.firmware
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Model")
                    value: page.rfid.model + " " + page.rfid.manufacturer
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("UID")
                    value: page.rfid.deviceUid
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("State")
                    value: page.rfid.state
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Error")
                    value: page.rfid.error
                }

                Item { Layout.preferredHeight: 18 }

                SettingsButton {
                    objectName: "configureButton"
                    Layout.preferredWidth: 200
                    text: manager.dynTr + qsTr("Configure")
                    highlighted: true
                    onClicked: page.StackView.view.push(Qt.resolvedUrl("ValidatorConfig.qml"))
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 0

                SectionTitle { Layout.fillWidth: true; text: manager.dynTr + qsTr("Barcode") }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Firmware")
                    value: page.barcode.firmware
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Model")
                    value: page.barcode.model + " " + page.barcode.manufacturer
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Active")
                    value: manager.dynTr + page.yesNo(page.barcode.active)
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Enabled")
                    value: manager.dynTr + page.yesNo(page.barcode.enabled)
                }

                Item { Layout.preferredHeight: 18 }

                SectionTitle { Layout.fillWidth: true; text: manager.dynTr + qsTr("SAM") }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Slot")
                    value: page.sam ? page.text(page.sam.slot) : ""
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Name")
                    value: page.sam ? page.sam.name : ""
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Version")
                    value: page.sam ? page.sam.version : ""
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("UID")
                    value: page.sam ? page.sam.uid : ""
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Mode")
                    value: page.sam ? page.sam.mode : ""
                }
                InfoRow {
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Unlocked")
                    value: page.sam ? manager.dynTr + page.yesNo(page.sam.unlocked) : ""
                }
                InfoRow {
                    objectName: "samProduction"
                    Layout.fillWidth: true
                    label: manager.dynTr + qsTr("Production")
                    value: page.sam ? page.day(page.sam.production) : ""
                }
            }
        }
    }
}
