import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "controls"

// Settings of the validation service and the two terminal settings that
// belong with them. Nothing is written before "Save".
Item {
    id: page
    objectName: "validatorConfigPage"

    readonly property var config: validatorManager.config
    readonly property var shutdownDelay: manager.settingDescription("gui/shutdownDelaySec")
    readonly property bool obuEdited: obuField.text !== String(config.obuUrl)
    readonly property bool edited: obuEdited
                                   || passbackBox.value !== config.passbackSecs
                                   || shutdownBox.value !== manager.shutdownDelaySec
                                   || qrSwitch.checked !== config.passbackQrEnabled
                                   || errorSwitch.checked !== manager.showErrorDesc
    // An address without a host or a port (a slip such as "localhost:1883",
    // or a blank host read from the service) would cut the validator off its
    // on-board unit, so it is never sent.
    readonly property bool obuAcceptable: validatorManager.obuUrlProblem(obuField.text) === ""

    function save() {
        Qt.inputMethod.hide()
        config.obuUrl = obuField.text
        config.passbackSecs = passbackBox.value
        config.passbackQrEnabled = qrSwitch.checked
        validatorManager.saveConfig()
        manager.shutdownDelaySec = shutdownBox.value
        manager.showErrorDesc = errorSwitch.checked
        page.StackView.view.pop()
    }

    // Also what the header's back arrow does on this page.
    function leave() {
        Qt.inputMethod.hide()
        validatorManager.refreshConfig()
        page.StackView.view.pop()
    }

    FormFlickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 40

        ColumnLayout {
            id: content
            x: 28
            y: 16
            width: parent.width - 56
            spacing: 12

            SectionTitle {
                Layout.fillWidth: true
                text: manager.dynTr + qsTr("Validator Configuration")
            }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 32
                rowSpacing: 6

                TipLabel { text: manager.dynTr + qsTr("OBC URL") }
                SettingsTextField {
                    id: obuField
                    objectName: "obuUrlField"
                    Layout.fillWidth: true
                    text: String(page.config.obuUrl)
                    invalid: !page.obuAcceptable
                    placeholderText: "mqtt://user:password@host:1883"
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                }

                TipLabel { text: manager.dynTr + qsTr("Passback Time (sec)") }
                SettingsSpinBox {
                    id: passbackBox
                    objectName: "passbackBox"
                    Layout.preferredWidth: 220
                    from: 0
                    to: 86400
                    stepSize: 1
                    value: page.config.passbackSecs
                }

                TipLabel {
                    objectName: "shutdownDelayLabel"
                    text: manager.dynTr + qsTr("Shutdown Delay (sec)")
                    tip: manager.dynTr + qsTr("The delay, in seconds, after which the system\nwill start the shutdown sequence, providing that\nthe ignition has been turned off (max=900 sec).")
                }
                SettingsSpinBox {
                    id: shutdownBox
                    objectName: "shutdownDelayBox"
                    Layout.preferredWidth: 220
                    from: page.shutdownDelay.minimum
                    to: page.shutdownDelay.maximum
                    stepSize: 5
                    value: manager.shutdownDelaySec
                }

                TipLabel { text: manager.dynTr + qsTr("QR Passback Enabled") }
                SettingsSwitch {
                    id: qrSwitch
                    objectName: "qrPassbackSwitch"
                    checked: page.config.passbackQrEnabled
                }

                TipLabel {
                    text: manager.dynTr + qsTr("Show Error Description")
                    tip: manager.dynTr + qsTr("If enabled, a full error description will\nbe displayed in the 'Out-of-Order' screen\ninstead of just an error code.")
                }
                SettingsSwitch {
                    id: errorSwitch
                    objectName: "errorDescSwitch"
                    checked: manager.showErrorDesc
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 12
                spacing: 24

                SettingsButton {
                    objectName: "backButtonPage"
                    Layout.preferredWidth: 180
                    text: manager.dynTr + qsTr("Back")
                    onClicked: page.leave()
                }
                SettingsButton {
                    objectName: "saveButton"
                    Layout.preferredWidth: 180
                    text: manager.dynTr + qsTr("Save")
                    highlighted: true
                    enabled: page.edited && page.obuAcceptable
                    onClicked: page.save()
                }
            }
        }
    }
}
