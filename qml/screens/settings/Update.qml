import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "controls"
import "../../controls/Palette.js" as Palette

// Software versions, the check for a new one and its installation.
Item {
    id: page
    objectName: "updatePage"

    readonly property var update: manager.update

    ColumnLayout {
        x: 28
        y: 16
        width: parent.width - 56
        spacing: 0

        SectionTitle { Layout.fillWidth: true; text: manager.dynTr + qsTr("Software Update") }
        InfoRow {
            objectName: "updateStatus"
            Layout.fillWidth: true
            labelWidth: 220
            label: manager.dynTr + qsTr("Status")
            value: page.update.status
            tone: Palette.updateTone(value)
        }
        // The system's version: the UI's own is in the corner ("UI v…").
        InfoRow {
            objectName: "systemVersion"
            Layout.fillWidth: true
            labelWidth: 220
            label: manager.dynTr + qsTr("System Version")
            value: page.update.current !== "" ? page.update.current : manager.dynTr + qsTr("None")
        }
        InfoRow {
            objectName: "pendingVersion"
            Layout.fillWidth: true
            labelWidth: 220
            label: manager.dynTr + qsTr("Pending Version")
            value: page.update.pending !== "" ? page.update.pending : manager.dynTr + qsTr("None")
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 10
            spacing: 12

            Label {
                Layout.preferredWidth: 220
                Layout.alignment: Qt.AlignTop
                text: manager.dynTr + qsTr("Progress")
                font.pixelSize: 16
                opacity: 0.7
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8

                ProgressBar {
                    objectName: "updateProgress"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    from: 0
                    to: 100
                    value: page.update.progressPercent
                }
                Label {
                    objectName: "progressText"
                    Layout.fillWidth: true
                    text: page.update.progressMessage
                    font.pixelSize: 15
                    opacity: 0.8
                    elide: Text.ElideMiddle
                }
            }
        }
        // Why the last check or installation failed, until the next one starts.
        InfoRow {
            objectName: "updateError"
            Layout.fillWidth: true
            labelWidth: 220
            visible: page.update.error !== ""
            label: manager.dynTr + qsTr("Error")
            value: page.update.error
            tone: "error"
        }

        RowLayout {
            Layout.topMargin: 28
            spacing: 24

            SettingsButton {
                objectName: "checkButton"
                Layout.preferredWidth: 180
                text: manager.dynTr + qsTr("Check")
                enabled: !page.update.installing
                onClicked: page.update.check()
            }
            SettingsButton {
                objectName: "installButton"
                Layout.preferredWidth: 180
                text: manager.dynTr + qsTr("Install")
                highlighted: true
                // A failed installation may be tried again.
                enabled: !page.update.installing && page.update.pending !== ""
                         && (page.update.status === "Ready to install" || page.update.status === "Installation failed")
                onClicked: {
                    installConfirm.version = page.update.pending
                    installConfirm.open()
                }
            }
        }
    }

    SettingsPopup {
        id: installConfirm
        objectName: "installConfirm"

        property string version

        isDialog: true
        text: manager.dynTr + qsTr("Install version %1?").arg(version)
        yesText: manager.dynTr + qsTr("Yes")
        noText: manager.dynTr + qsTr("No")
        onTouched: manager.resetSessionTimer()
        onYesPressed: page.update.install()
    }
}
