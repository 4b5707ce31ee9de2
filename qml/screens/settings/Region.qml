import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "controls"
import "../../controls/Palette.js" as Palette

// Language and formats, time zone and network time.
Item {
    id: page
    objectName: "regionPage"

    readonly property var clock: manager.clock
    readonly property var locales: manager.settingDescription("gui/locale").allowed
    readonly property var locale: Qt.locale(manager.language)
    // The host's list ends with an empty line; it is not a zone.
    readonly property var zones: {
        var list = []
        var all = clock.timezones
        for (var i = 0; i < all.length; ++i) {
            if (all[i] !== "")
                list.push(all[i])
        }
        return list
    }
    // The zone the host last reported.
    property string zone
    property date now: new Date()

    function flagFor(language) {
        if (language === "el_GR")
            return "qrc:/qml/images/settings/flag-gr.svg"
        if (language === "en_IE")
            return "qrc:/qml/images/settings/flag-ie.svg"
        return "qrc:/qml/images/settings/flag-us.svg"
    }

    Component.onCompleted: {
        clock.refresh()
        clock.readTimezone()
        zone = clock.timezone
        localeBox.currentIndex = locales.indexOf(manager.language)
    }

    Connections {
        target: page.clock
        function onTimezoneChanged() {
            page.zone = page.clock.timezone
        }
        // A zone the host did not take leaves the box on the zone it has.
        function onBusyChanged() {
            if (!page.clock.busy)
                zoneBox.currentIndex = page.zones.indexOf(page.zone)
        }
    }

    Timer {
        interval: 1000
        repeat: true
        running: true
        onTriggered: page.now = new Date()
    }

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
            rowSpacing: 4

            TipLabel { text: manager.dynTr + qsTr("Locale") }
            SettingsComboBox {
                id: localeBox
                objectName: "localeBox"
                Layout.preferredWidth: 320
                model: page.locales
                onActivated: manager.language = page.locales[index]
            }

            TipLabel { text: manager.dynTr + qsTr("Language") }
            RowLayout {
                Layout.preferredHeight: 48
                spacing: 14
                Image {
                    objectName: "languageFlag"
                    Layout.preferredHeight: 30
                    Layout.preferredWidth: 45
                    sourceSize.height: 30
                    fillMode: Image.PreserveAspectFit
                    source: page.flagFor(manager.language)
                }
                Label {
                    objectName: "languageName"
                    text: page.locale.nativeLanguageName
                    font.pixelSize: 17
                    font.bold: true
                }
            }

            TipLabel { text: manager.dynTr + qsTr("Currency Format") }
            Label {
                Layout.preferredHeight: 40
                verticalAlignment: Text.AlignVCenter
                text: Number(0.99).toLocaleCurrencyString(page.locale)
                font.pixelSize: 17
                font.bold: true
            }

            TipLabel { text: manager.dynTr + qsTr("Time Format") }
            Label {
                objectName: "timeFormat"
                Layout.preferredHeight: 40
                verticalAlignment: Text.AlignVCenter
                text: page.now.toLocaleString(page.locale, "d MMM yy, hh:mm:ss t")
                font.pixelSize: 17
                font.bold: true
            }

            TipLabel { text: manager.dynTr + qsTr("Timezone") }
            RowLayout {
                spacing: 14
                SettingsComboBox {
                    id: zoneBox
                    objectName: "timezoneBox"
                    Layout.preferredWidth: 320
                    model: page.zones
                    currentIndex: page.zones.indexOf(page.zone)
                    // One change at a time, while the host works on the last.
                    enabled: !page.clock.busy
                    onActivated: page.clock.timezone = page.zones[index]
                }
                BusyIndicator {
                    objectName: "timezoneBusy"
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    running: page.clock.busy
                    visible: running
                }
            }

            TipLabel { text: manager.dynTr + qsTr("NTP server") }
            SettingsTextField {
                id: serverField
                objectName: "ntpServerField"
                Layout.preferredWidth: 320
                text: page.clock.ntpServer
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                onEditingFinished: page.clock.ntpServer = text
            }

            TipLabel { text: manager.dynTr + qsTr("NTP Active") }
            HeldSwitch {
                objectName: "ntpActiveSwitch"
                deviceValue: page.clock.ntpEnabled
                onChangeRequested: page.clock.ntpEnabled = value
            }

            TipLabel { text: manager.dynTr + qsTr("NTP Synced") }
            Rectangle {
                objectName: "ntpSyncedLamp"
                Layout.leftMargin: 12
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                radius: 11
                readonly property bool dark: Material.theme === Material.Dark
                color: page.clock.ntpSynced ? Palette.text("ok", dark) : "transparent"
                border.width: 2
                border.color: Palette.text(page.clock.ntpSynced ? "ok" : "none", dark)
            }

            Item { Layout.preferredHeight: 1 }
            SettingsButton {
                objectName: "ntpSyncButton"
                Layout.preferredWidth: 200
                Layout.topMargin: 6
                text: manager.dynTr + qsTr("NTP SYNC")
                highlighted: true
                onClicked: page.clock.ntpSync()
            }
        }
    }
}
