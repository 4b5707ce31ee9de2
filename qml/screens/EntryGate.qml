import QtQuick 2.15
import QtQuick.Layouts 1.15
import "../controls/Palette.js" as Palette

// The lane's idle page at entry and exit gates alike. The controller names
// the sub-page to show.
Item {
    id: page

    readonly property bool isEntry: manager.isEntryGate
    readonly property int subPage: stack.currentIndex
    // The sub-page, for the window's pictures.
    readonly property string view: ["", "Busy", "Error", "Final", "RoadBusy"][subPage] || ""

    readonly property url chevronLeft: "qrc:/qml/images/Icons/chevron-left.svg"
    readonly property url chevronRight: "qrc:/qml/images/Icons/chevron-right.svg"
    // A failure is no invitation: it gets a mark and a colour of its own,
    // the terminal's fault marks where the terminal itself is at fault.
    readonly property url errorIcon: {
        switch (manager.currentErrorScreen) {
        case 3: return "qrc:/qml/images/Icons/out-of-service.svg"; // out of service
        case 7: return "qrc:/qml/images/Icons/out-of-order.svg";   // out of order
        default: return "qrc:/qml/images/Icons/error.svg";
        }
    }

    // The seconds the driver has left to take the card, counted down on the
    // final sub-page at an entry gate from the moment it shows.
    property int collectSecondsLeft: 0

    onSubPageChanged: {
        if (subPage === 3)
            collectSecondsLeft = manager.collectTimeoutSec;
    }

    Timer {
        objectName: "collectCountdown"
        interval: 1000
        repeat: true
        running: page.isEntry && page.subPage === 3 && page.collectSecondsLeft > 0
        onTriggered: page.collectSecondsLeft -= 1
    }

    StackLayout {
        id: stack
        anchors.fill: parent
        currentIndex: page.stepIndex[page.step] !== undefined ? page.stepIndex[page.step] : 0

        MessageScreen {
            objectName: "gateInitial"
            icon: page.isEntry ? page.chevronLeft : page.chevronRight
            message: manager.dynTr + (page.isEntry ? qsTr("Press button for entry")
                                                   : qsTr("Please insert your card"))

            MouseArea {
                anchors.fill: parent
                enabled: page.isEntry
                onClicked: manager.issueCard()
            }
        }

        Loader {
            objectName: "gateBusy"
            active: stack.currentIndex === 1
            source: "Busy.qml"
        }

        MessageScreen {
            objectName: "gateError"
            icon: page.errorIcon
            textColor: Palette.alarm
            // The controller may hand over its error text untranslated.
            message: manager.dynTr + qsTranslate("GUIManager", manager.errorMessageScreen)
        }

        ExitGate {
            objectName: "gateFinal"
            icon: page.isEntry ? page.chevronLeft : page.chevronRight
            message: manager.dynTr + (page.isEntry ? qsTr("Please collect your card") + "\n"
                                                     + qsTr("Seconds left: %1").arg(page.collectSecondsLeft)
                                                   : qsTr("Have a nice trip"))
        }

        MessageScreen {
            objectName: "gateRoadBusy"
            icon: page.chevronLeft
            message: manager.dynTr + qsTr("Successful transaction \n Please wait until the road is free")
        }
    }

    // The controller's sub-page; a few pictures of unreachable sub-pages set it directly.
    property string step: manager.gateStep
    readonly property var stepIndex: ({ "Initial": 0, "Busy": 1, "Error": 2, "Final": 3, "RoadBusy": 4 })

    // The terminal works with a fault: a mark for the passing technician.
    Rectangle {
        objectName: "faultMark"
        visible: manager.faultMark !== ""
        // Above the window's version mark, clear of it in every language.
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 6
        anchors.bottomMargin: 32
        width: faultText.implicitWidth + 16
        height: faultText.implicitHeight + 8
        radius: 4
        color: Palette.alarm

        Text {
            id: faultText
            objectName: "faultMarkText"
            anchors.centerIn: parent
            text: manager.faultMark
            color: Palette.onAlarm
            font.family: "DejaVu Sans"
            font.pixelSize: 14
            font.bold: true
        }
    }

    Component.onCompleted: {
        if (typeof manager === "undefined")
            console.log("Cannot connect with BE");
    }
}
