import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "controls"
import "../../controls/Palette.js" as Palette

// The network service's view of the primary connection, and the Ethernet
// interface with its configuration.
Item {
    id: page
    objectName: "networkPage"

    readonly property var primary: network.primaryConnection
    readonly property var ethernet: network.ethernet

    TabBar {
        id: tabs
        objectName: "networkTabs"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        currentIndex: swipe.currentIndex

        TabButton {
            objectName: "generalTab"
            text: manager.dynTr + qsTr("General")
            font.pixelSize: 17
            font.capitalization: Font.MixedCase
        }
        TabButton {
            objectName: "ethernetTab"
            text: manager.dynTr + qsTr("Ethernet")
            font.pixelSize: 17
            font.capitalization: Font.MixedCase
        }
    }

    SwipeView {
        id: swipe
        objectName: "networkSwipe"
        anchors { left: parent.left; right: parent.right; top: tabs.bottom; bottom: parent.bottom }
        currentIndex: tabs.currentIndex
        clip: true

        Item {
            ColumnLayout {
                x: 28
                y: 16
                width: parent.width - 56
                spacing: 0

                SectionTitle { Layout.fillWidth: true; text: manager.dynTr + qsTr("Primary Connection") }
                InfoRow {
                    objectName: "connectionState"
                    Layout.fillWidth: true
                    labelWidth: 220
                    label: manager.dynTr + qsTr("Connection State")
                    value: network.connectionState
                    tone: Palette.connectionTone(value)
                }
                InfoRow {
                    objectName: "connectivity"
                    Layout.fillWidth: true
                    labelWidth: 220
                    label: manager.dynTr + qsTr("Connectivity")
                    value: network.connectivity
                    tone: Palette.connectivityTone(value)
                }
                InfoRow {
                    Layout.fillWidth: true
                    labelWidth: 220
                    label: manager.dynTr + qsTr("Hostname")
                    value: network.hostname
                }
                InfoRow {
                    Layout.fillWidth: true
                    labelWidth: 220
                    label: manager.dynTr + qsTr("Connection Type")
                    value: page.primary.type
                }
                InfoRow {
                    Layout.fillWidth: true
                    labelWidth: 220
                    label: manager.dynTr + qsTr("Interface")
                    value: page.primary.interface
                }
                InfoRow {
                    Layout.fillWidth: true
                    labelWidth: 220
                    label: manager.dynTr + qsTr("IPv4 Address")
                    value: page.primary.ipv4.address
                }
                InfoRow {
                    Layout.fillWidth: true
                    labelWidth: 220
                    label: manager.dynTr + qsTr("IPv4 Netmask")
                    value: page.primary.ipv4.mask
                }
                InfoRow {
                    Layout.fillWidth: true
                    labelWidth: 220
                    label: manager.dynTr + qsTr("IPv4 Gateway")
                    value: page.primary.ipv4.gateway
                }
                InfoRow {
                    Layout.fillWidth: true
                    labelWidth: 220
                    label: manager.dynTr + qsTr("IPv4 DNS")
                    value: page.primary.ipv4.dns0
                }
            }
        }

        Item {
            ColumnLayout {
                x: 28
                y: 16
                width: parent.width - 56
                spacing: 0

                SectionTitle { Layout.fillWidth: true; text: manager.dynTr + qsTr("Connection State") }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 40

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        spacing: 0

                        InfoRow {
                            objectName: "ethernetState"
                            Layout.fillWidth: true
                            labelWidth: 190
                            label: manager.dynTr + qsTr("State")
                            value: page.ethernet.state
                            tone: Palette.connectionTone(value)
                        }
                        InfoRow {
                            Layout.fillWidth: true
                            labelWidth: 190
                            label: manager.dynTr + qsTr("IPv4 Address")
                            value: page.ethernet.ipv4.address
                        }
                        InfoRow {
                            Layout.fillWidth: true
                            labelWidth: 190
                            label: manager.dynTr + qsTr("IPv4 Netmask")
                            value: page.ethernet.ipv4.mask
                        }
                        InfoRow {
                            Layout.fillWidth: true
                            labelWidth: 190
                            label: manager.dynTr + qsTr("IPv4 Gateway")
                            value: page.ethernet.ipv4.gateway
                        }
                        InfoRow {
                            Layout.fillWidth: true
                            labelWidth: 190
                            label: manager.dynTr + qsTr("IPv4 DNS#0")
                            value: page.ethernet.ipv4.dns0
                        }
                        InfoRow {
                            Layout.fillWidth: true
                            labelWidth: 190
                            label: manager.dynTr + qsTr("IPv4 DNS#1")
                            value: page.ethernet.ipv4.dns1
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        spacing: 0

                        InfoRow {
                            Layout.fillWidth: true
                            labelWidth: 230
                            label: manager.dynTr + qsTr("MAC")
                            value: page.ethernet.mac
                        }
                        InfoRow {
                            Layout.fillWidth: true
                            labelWidth: 230
                            label: manager.dynTr + qsTr("Interface")
                            value: page.ethernet.interface
                        }
                        InfoRow {
                            Layout.fillWidth: true
                            labelWidth: 230
                            label: manager.dynTr + qsTr("State Change Reason")
                            value: page.ethernet.reason
                        }
                    }
                }

                SettingsButton {
                    objectName: "configureEthernetButton"
                    Layout.topMargin: 20
                    Layout.preferredWidth: 200
                    text: manager.dynTr + qsTr("Configure")
                    highlighted: true
                    onClicked: page.StackView.view.push(Qt.resolvedUrl("EthernetConfig.qml"))
                }
            }
        }
    }
}
