import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "controls"
import "../../controls/Palette.js" as Palette

// Self tests that run while the page is open, the tests that need a person
// to confirm them, and the test report.
Item {
    id: page
    objectName: "diagnosticsPage"

    readonly property var diagnostics: manager.diagnostics
    readonly property string testSound: "/opt/quvo/novkterminalui/Valid.wav"

    // -1 when the colour test is not running, else red, green, blue.
    property int rgbStep: -1
    readonly property var rgbColours: ["#FF0000", "#00FF00", "#0000FF"]
    readonly property bool fullScreen: rgbStep >= 0

    readonly property var selfTests: [
        { label: QT_TR_NOOP("RTC"), key: "rtc" },
        { label: QT_TR_NOOP("Ethernet"), key: "ethernet" },
        { label: QT_TR_NOOP("USB Hub"), key: "usbHub" },
        { label: QT_TR_NOOP("USB Host"), key: "usbHost" },
        { label: QT_TR_NOOP("FTDI"), key: "ftdi" },
        { label: QT_TR_NOOP("mPCIe #1"), key: "mPCIe1" },
        { label: QT_TR_NOOP("Touch"), key: "touch" },
        { label: QT_TR_NOOP("SD Card"), key: "sdCard" },
        { label: QT_TR_NOOP("Ignition"), key: "ignition" },
        { label: QT_TR_NOOP("Temperature"), key: "temperature" },
        { label: QT_TR_NOOP("System Voltage"), key: "voltage" },
        { label: QT_TR_NOOP("RFID (USB)"), key: "rfidUsb" },
        { label: QT_TR_NOOP("RFID (Service)"), key: "rfidService" },
        { label: QT_TR_NOOP("Barcode (USB)"), key: "barcodeUsb" },
        { label: QT_TR_NOOP("Barcode (Service)"), key: "barcodeService" },
        { label: QT_TR_NOOP("SAM"), key: "sam" },
        { label: QT_TR_NOOP("Board"), key: "boardService" }
    ]

    // A whole number of pixels per module keeps the code sharp enough to scan.
    function codeSize(source) {
        var match = /viewBox="0 0 (\d+) /.exec(source)
        var modules = match ? Number(match[1]) : 0
        var side = modules > 0 ? modules * Math.max(1, Math.floor(240 / modules)) : 240
        return Qt.size(side, side)
    }

    function stepColourTest() {
        if (rgbStep < rgbColours.length - 1) {
            rgbStep += 1
        } else {
            rgbStep = -1
            rgbDialog.open()
        }
    }

    Component.onCompleted: diagnostics.start()
    Component.onDestruction: diagnostics.stop()

    component TestDialog: SettingsPopup {
        // The diagnostics property that the answer sets.
        property string verdict
        isDialog: true
        yesText: manager.dynTr + qsTr("Yes")
        noText: manager.dynTr + qsTr("No")
        onYesPressed: page.diagnostics[verdict] = "OK"
        onNoPressed: page.diagnostics[verdict] = "ERROR"
        onTouched: manager.resetSessionTimer()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 16
        anchors.bottomMargin: 16
        spacing: 40

        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 11
            Layout.alignment: Qt.AlignTop
            spacing: 6

            SectionTitle { Layout.fillWidth: true; text: manager.dynTr + qsTr("Self Tests") }

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 28
                rowSpacing: 0
                flow: GridLayout.TopToBottom
                rows: Math.ceil(page.selfTests.length / 2)

                Repeater {
                    model: page.selfTests
                    InfoRow {
                        objectName: "selfTest:" + modelData.key
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        labelWidth: 150
                        label: manager.dynTr + qsTr(modelData.label)
                        value: page.diagnostics[modelData.key]
                        tone: Palette.verdictTone(value)
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 9
            Layout.alignment: Qt.AlignTop
            spacing: 6

            SectionTitle { Layout.fillWidth: true; text: manager.dynTr + qsTr("Manual Tests") }

            GridLayout {
                Layout.fillWidth: true
                Layout.topMargin: 6
                columns: 3
                columnSpacing: 12
                rowSpacing: 6

                TestButton {
                    objectName: "testBuzzer"
                    Layout.fillWidth: true
                    text: manager.dynTr + qsTr("Buzzer")
                    verdict: page.diagnostics.buzzer
                    onClicked: buzzerDialog.open()
                }
                TestButton {
                    objectName: "testLeds"
                    Layout.fillWidth: true
                    text: manager.dynTr + qsTr("LEDs")
                    verdict: page.diagnostics.leds
                    onClicked: ledDialog.open()
                }
                TestButton {
                    objectName: "testRfid"
                    Layout.fillWidth: true
                    text: manager.dynTr + qsTr("RFID")
                    verdict: page.diagnostics.cardScan
                    // Lit while the test has the reader searching, not whenever
                    // the lane keeps it on.
                    lit: rfidPopup.live && validatorManager.rfid.enabled
                    onClicked: rfidPopup.open()
                }
                TestButton {
                    objectName: "testBarcode"
                    Layout.fillWidth: true
                    text: manager.dynTr + qsTr("Barcode")
                    verdict: page.diagnostics.barcodeScan
                    onClicked: barcodePopup.open()
                }
                TestButton {
                    objectName: "testSpeaker"
                    Layout.fillWidth: true
                    text: manager.dynTr + qsTr("Speaker")
                    verdict: page.diagnostics.speaker
                    onClicked: speakerDialog.open()
                }
                TestButton {
                    objectName: "testSensor"
                    Layout.fillWidth: true
                    text: manager.dynTr + qsTr("Sensor")
                    verdict: page.diagnostics.lightSensor
                    onClicked: sensorDialog.open()
                }
                TestButton {
                    objectName: "testRgb"
                    Layout.fillWidth: true
                    text: manager.dynTr + qsTr("RGB")
                    verdict: page.diagnostics.rgbTest
                    onClicked: page.stepColourTest()
                }
                SettingsButton {
                    objectName: "finishButton"
                    Layout.fillWidth: true
                    Layout.columnSpan: 2
                    implicitHeight: 72
                    text: manager.dynTr + qsTr("FINISH")
                    font.pixelSize: 18
                    font.bold: true
                    highlighted: true
                    onClicked: page.diagnostics.saveReport()
                }
                SettingsButton {
                    objectName: "resetCardIssuer"
                    Layout.fillWidth: true
                    Layout.columnSpan: 3
                    implicitHeight: 56
                    text: manager.dynTr + qsTr("Reset card issuer")
                    font.pixelSize: 16
                    onClicked: resetIssuerDialog.open()
                }
            }
        }
    }

    TestDialog {
        id: buzzerDialog
        objectName: "buzzerDialog"
        verdict: "buzzer"
        text: manager.dynTr + qsTr("Can you hear the buzzer?")
        onShown: board.playBuzzer(100, 200, 3)
    }

    TestDialog {
        id: ledDialog
        objectName: "ledDialog"
        verdict: "leds"
        text: manager.dynTr + qsTr("Can you see the LEDs flashing?")
        onShown: board.setLedTestPattern()
        onHidden: board.setLedOff()
    }

    TestDialog {
        id: speakerDialog
        objectName: "speakerDialog"
        verdict: "speaker"
        text: manager.dynTr + qsTr("Can you hear the internal speaker?")
        onShown: inspector.audioPlay(page.testSound)
    }

    TestDialog {
        id: sensorDialog
        objectName: "sensorDialog"
        verdict: "lightSensor"
        text: manager.dynTr + qsTr("Is LCD brightness adjusting?") + "\n\n"
              + qsTr("Brightness : ") + board.displayBrightness + "%\n"
              + qsTr("Light Sensor : ") + board.ambientLightSensor
        onShown: board.monitor(2000)
        onHidden: board.monitor(0)
    }

    TestDialog {
        id: rgbDialog
        objectName: "rgbDialog"
        verdict: "rgbTest"
        text: manager.dynTr + qsTr("Was the RGB test successful?")
    }

    SettingsPopup {
        id: resetIssuerDialog
        objectName: "resetIssuerDialog"
        isDialog: true
        text: manager.dynTr + qsTr("Reset card issuer?") + "\n\n"
              + qsTr("Cards are issued again after too many failed cards.")
        yesText: manager.dynTr + qsTr("Reset")
        noText: manager.dynTr + qsTr("Cancel")
        onYesPressed: manager.resetCardIssuer()
        onTouched: manager.resetSessionTimer()
    }

    SettingsPopup {
        id: rfidPopup
        objectName: "rfidPopup"

        property string uid
        property string type
        property bool detected: false

        text: manager.dynTr + (detected ? qsTr("CARD DETECTED\n%1\n%2").arg(uid).arg(type)
                                        : qsTr("Tap a card"))
        onShown: {
            detected = false
            validatorManager.enableRfid()
        }
        onHidden: validatorManager.disableRfid()
        onTouched: manager.resetSessionTimer()
    }

    SettingsPopup {
        id: barcodePopup
        objectName: "barcodeTestPopup"
        text: manager.dynTr + qsTr("Scan a barcode")
        onShown: validatorManager.enableBarcode()
        onHidden: validatorManager.disableBarcode()
        onTouched: manager.resetSessionTimer()
    }

    SettingsPopup {
        id: reportPopup
        objectName: "reportPopup"

        property bool saved: false

        onTouched: manager.resetSessionTimer()
        // After a saved report the tests are over: closing leaves the page.
        onClosed: {
            if (saved)
                page.StackView.view.pop()
        }
    }

    Connections {
        target: validatorManager
        enabled: rfidPopup.live || barcodePopup.live
        function onCardDetected(uid, type) {
            if (!rfidPopup.live)
                return
            rfidPopup.uid = uid
            rfidPopup.type = type
            rfidPopup.detected = true
            page.diagnostics.cardScan = "OK"
        }
        function onCardRemoved() {
            rfidPopup.detected = false
        }
        function onTicketValidated() {
            if (!barcodePopup.live)
                return
            page.diagnostics.barcodeScan = "OK"
            barcodePopup.close()
        }
    }

    Connections {
        target: page.diagnostics
        function onSaveReportFinished(result, message) {
            reportPopup.saved = result
            reportPopup.text = message
            var code = result ? page.diagnostics.generateQr() : ""
            reportPopup.imageSize = page.codeSize(code)
            reportPopup.imageSource = code
            reportPopup.open()
        }
    }

    Rectangle {
        objectName: "rgbTestArea"
        anchors.fill: parent
        z: 100
        visible: page.rgbStep >= 0
        color: visible ? page.rgbColours[page.rgbStep] : "transparent"

        MouseArea {
            anchors.fill: parent
            onClicked: page.stepColourTest()
        }
    }
}
