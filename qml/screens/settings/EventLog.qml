import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import com.quvo.eventlog 1.0
import "controls"

// The event history, newest first and grouped by day, with a name search
// and a time period.
Item {
    id: page
    objectName: "eventLogPage"

    readonly property var locale: Qt.locale(manager.language)
    readonly property var periods: [
        QT_TR_NOOP("All history"), QT_TR_NOOP("Last hour"), QT_TR_NOOP("Last 2 hours"), QT_TR_NOOP("Today"),
        QT_TR_NOOP("Yesterday"), QT_TR_NOOP("Last week"), QT_TR_NOOP("Last month")
    ]
    readonly property var severities: [QT_TR_NOOP("Critical"), QT_TR_NOOP("Warning"), QT_TR_NOOP("All messages")]

    // Entries of a combo box as it shows them, in the current language.
    function shown(entries) {
        var texts = []
        for (var i = 0; i < entries.length; ++i)
            texts.push(manager.dynTr + qsTr(entries[i]))
        return texts
    }

    function dayTitle(key) {
        var today = new Date()
        var yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1)
        if (key === Qt.formatDate(today, "yyyy-MM-dd"))
            return qsTr("Today")
        if (key === Qt.formatDate(yesterday, "yyyy-MM-dd"))
            return qsTr("Yesterday")
        var parts = key.split("-")
        var day = new Date(Number(parts[0]), Number(parts[1]) - 1, Number(parts[2]))
        return day.toLocaleDateString(locale, "dddd, d MMMM yyyy")
    }

    // The log keeps its filters between visits; the page starts unfiltered,
    // as its controls show. The rows follow the log once the filters are
    // reset, so that they are built once on opening.
    Component.onCompleted: {
        eventLogManager.applyFilter("")
        eventLogManager.applyFilterPeriod(periods[0])
        rows.source = eventLogManager
    }

    // The shown time is formatted only for the rows on screen.
    function timeText(when) {
        return when instanceof Date && !isNaN(when.getTime()) ? when.toLocaleString(locale, "dd-MMM-yy hh:mm") : ""
    }

    EventListModel { id: rows }

    RowLayout {
        id: filters
        anchors { left: parent.left; right: parent.right; top: parent.top }
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 6
        spacing: 12

        SettingsTextField {
            id: search
            objectName: "searchField"
            Layout.fillWidth: true
            placeholderText: manager.dynTr + qsTr("Search")
            inputMethodHints: Qt.ImhNoPredictiveText
            onTextChanged: eventLogManager.applyFilter(text)
        }
        SettingsButton {
            objectName: "clearButton"
            Layout.preferredHeight: 52
            text: manager.dynTr + qsTr("CLEAR")
            font.pixelSize: 15
            flat: true
            onClicked: {
                search.text = ""
                Qt.inputMethod.hide()
            }
        }
        SettingsComboBox {
            objectName: "periodBox"
            Layout.preferredWidth: Math.max(210, widthToShow(page.shown(page.periods)))
            model: page.periods
            displayText: manager.dynTr + qsTr(currentText)
            delegate: MenuItem {
                width: ListView.view.width
                text: manager.dynTr + qsTr(modelData)
                highlighted: ListView.isCurrentItem
            }
            onActivated: eventLogManager.applyFilterPeriod(page.periods[index])
        }
        SettingsComboBox {
            objectName: "severityBox"
            Layout.preferredWidth: Math.max(190, widthToShow(page.shown(page.severities)))
            model: page.severities
            currentIndex: page.severities.length - 1
            displayText: manager.dynTr + qsTr(currentText)
            delegate: MenuItem {
                width: ListView.view.width
                text: manager.dynTr + qsTr(modelData)
                highlighted: ListView.isCurrentItem
            }
        }
    }

    ListView {
        id: list
        objectName: "eventList"
        anchors { left: parent.left; right: parent.right; top: filters.bottom; bottom: parent.bottom }
        anchors.topMargin: 6
        clip: true
        model: rows
        spacing: 6
        boundsBehavior: Flickable.StopAtBounds
        // Rows are built as they scroll into view, none ahead: the page
        // opens with only the rows it shows.
        cacheBuffer: 0
        ScrollBar.vertical: ScrollBar {}

        section.property: "day"
        section.criteria: ViewSection.FullString
        section.delegate: Item {
            width: list.width
            height: 40
            Label {
                objectName: "daySection"
                anchors { left: parent.left; leftMargin: 24; bottom: parent.bottom; bottomMargin: 6 }
                text: manager.dynTr + page.dayTitle(section)
                font.pixelSize: 16
                font.bold: true
                color: page.Material.accentColor
            }
        }

        delegate: ItemDelegate {
            id: row
            objectName: "eventRow"

            property bool expanded: false

            x: 20
            width: list.width - 40
            height: Math.max(48, body.implicitHeight + 20)
            scale: pressed ? 0.95 : 1.0
            padding: 0
            onClicked: expanded = !expanded

            Behavior on scale {
                NumberAnimation { duration: 80 }
            }

            background: Rectangle {
                radius: 4
                color: page.Material.theme === Material.Dark ? "#3A3A3A" : "#EEEEEE"
            }

            contentItem: Item {}

            ColumnLayout {
                id: body
                x: 16
                y: 10
                width: row.width - 32
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: model.name
                        font.pixelSize: 17
                        font.bold: true
                        elide: Text.ElideRight
                    }
                    Label {
                        text: page.timeText(model.timestamp)
                        font.pixelSize: 14
                        opacity: 0.7
                    }
                }
                Label {
                    objectName: "eventMessage"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: model.description
                    font.pixelSize: 15
                    opacity: 0.8
                    wrapMode: Text.Wrap
                    maximumLineCount: row.expanded ? 1000 : 1
                    elide: Text.ElideRight
                }
            }
        }

        Label {
            anchors.centerIn: parent
            visible: list.count === 0
            text: manager.dynTr + qsTr("No events")
            font.pixelSize: 18
            opacity: 0.6
        }
    }
}
