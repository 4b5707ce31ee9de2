import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "controls"
import "controls/Ipv4.js" as Ipv4

// Automatic or fixed addressing of the Ethernet interface. Fixed addresses
// are checked before anything is sent to the network service.
Item {
    id: page
    objectName: "ethernetConfigPage"

    readonly property var ethernet: network.ethernet
    readonly property var modes: ["auto", "manual"]
    readonly property bool manual: ethernet.method === "manual"
    // The mode is written at once, so leaving without saving puts it back.
    property string methodOnOpening
    property bool saved: false

    Component.onCompleted: methodOnOpening = ethernet.method
    Component.onDestruction: {
        if (!saved && ethernet.method !== methodOnOpening)
            ethernet.method = methodOnOpening
    }

    function acceptable(text) {
        return Ipv4.isEmptyOrAddress(text)
    }

    // The first failing check, in the order the technician reads the form.
    function problem() {
        if (!manual)
            return ""
        if (addressField.text === "")
            return qsTr("IPv4 address cannot be empty in 'manual' mode")
        if (maskField.text === "")
            return qsTr("IPv4 netmask cannot be empty in 'manual' mode")
        if (!Ipv4.isAddress(addressField.text))
            return qsTr("IPv4 address is not a valid IP address")
        if (!Ipv4.isAddress(maskField.text))
            return qsTr("IPv4 netmask is not a valid IP address")
        if (!Ipv4.isEmptyOrAddress(gatewayField.text))
            return qsTr("IPv4 gateway is not a valid IP address")
        if (!Ipv4.isEmptyOrAddress(dns0Field.text))
            return qsTr("IPv4 DNS #0 is not a valid IP address")
        if (!Ipv4.isEmptyOrAddress(dns1Field.text))
            return qsTr("IPv4 DNS #1 is not a valid IP address")
        return ""
    }

    function save() {
        Qt.inputMethod.hide()
        var message = problem()
        if (message !== "") {
            problemPopup.text = message
            problemPopup.open()
            return
        }
        var config = ethernet.config
        config.address = addressField.text
        config.mask = maskField.text
        config.gateway = gatewayField.text
        config.dns0 = dns0Field.text
        config.dns1 = dns1Field.text
        ethernet.save()
        saved = true
        page.StackView.view.pop()
    }

    component AddressField: SettingsTextField {
        Layout.preferredWidth: 320
        enabled: page.manual
        inputMethodHints: Qt.ImhPreferNumbers | Qt.ImhNoPredictiveText
        onEditingFinished: invalid = !page.acceptable(text)
    }

    FormFlickable {
        anchors.fill: parent
        contentHeight: content.implicitHeight + 40

        ColumnLayout {
            id: content
            x: 28
            y: 16
            width: parent.width - 56
            spacing: 8

            SectionTitle {
                Layout.fillWidth: true
                text: manager.dynTr + qsTr("Ethernet Configuration")
            }

            GridLayout {
                columns: 2
                columnSpacing: 32
                rowSpacing: 4

                TipLabel { text: manager.dynTr + qsTr("Mode") }
                SettingsComboBox {
                    objectName: "modeBox"
                    Layout.preferredWidth: 320
                    model: page.modes
                    currentIndex: page.modes.indexOf(page.ethernet.method)
                    onActivated: page.ethernet.method = page.modes[index]
                }

                TipLabel { text: manager.dynTr + qsTr("IPV4 Address") }
                AddressField {
                    id: addressField
                    objectName: "addressField"
                    text: page.ethernet.config.address
                }

                TipLabel { text: manager.dynTr + qsTr("IPV4 Netmask") }
                AddressField {
                    id: maskField
                    objectName: "netmaskField"
                    text: page.ethernet.config.mask
                }

                TipLabel { text: manager.dynTr + qsTr("IPV4 Gateway") }
                AddressField {
                    id: gatewayField
                    objectName: "gatewayField"
                    text: page.ethernet.config.gateway
                }

                TipLabel { text: manager.dynTr + qsTr("DNS #0") }
                AddressField {
                    id: dns0Field
                    objectName: "dns0Field"
                    text: page.ethernet.config.dns0
                }

                TipLabel { text: manager.dynTr + qsTr("DNS #1") }
                AddressField {
                    id: dns1Field
                    objectName: "dns1Field"
                    text: page.ethernet.config.dns1
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.topMargin: 8
                spacing: 24

                SettingsButton {
                    objectName: "backButtonPage"
                    Layout.preferredWidth: 180
                    text: manager.dynTr + qsTr("Back")
                    onClicked: {
                        Qt.inputMethod.hide()
                        page.StackView.view.pop()
                    }
                }
                SettingsButton {
                    objectName: "saveButton"
                    Layout.preferredWidth: 180
                    text: manager.dynTr + qsTr("Save")
                    highlighted: true
                    onClicked: page.save()
                }
            }
        }
    }

    SettingsPopup {
        id: problemPopup
        objectName: "problemPopup"
        onTouched: manager.resetSessionTimer()
    }
}
