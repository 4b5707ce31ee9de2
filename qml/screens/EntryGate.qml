import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQml.StateMachine 1.15 as DSM
import "../controls/Palette.js" as Palette

// The lane's idle page at entry and exit gates alike. The controller's
// process signals walk it through its sub-pages.
Item {
    id: page

    readonly property bool isEntry: manager.isEntryGate
    // Nothing reports a busy road yet; the sub-page waits for whoever will.
    property bool roadBusy: false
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

    // The seconds the driver has left to take the card; counted down on the
    // final sub-page at an entry gate.
    property int collectSecondsLeft: 0

    Timer {
        objectName: "collectCountdown"
        interval: 1000
        repeat: true
        running: page.isEntry && stack.currentIndex === 3 && page.collectSecondsLeft > 0
        onTriggered: page.collectSecondsLeft -= 1
    }

    StackLayout {
        id: stack
        anchors.fill: parent
        currentIndex: 0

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

    DSM.StateMachine {
        running: true
        initialState: initialState

        DSM.State {
            id: initialState
            onEntered: stack.currentIndex = 0

            DSM.SignalTransition { targetState: busyState; signal: manager.processStarted }
        }
        DSM.State {
            id: busyState
            onEntered: stack.currentIndex = 1

            // Guards are evaluated when the signal arrives: the controller
            // does not announce changes of errorOccured.
            DSM.SignalTransition {
                targetState: errorState
                signal: manager.processFinished
                guard: manager.errorOccured
            }
            DSM.SignalTransition {
                targetState: finalState
                signal: manager.processFinished
                guard: !manager.errorOccured
            }
        }
        DSM.State {
            id: errorState
            onEntered: stack.currentIndex = 2

            DSM.SignalTransition { targetState: initialState; signal: manager.resetInitialScreen }
        }
        DSM.State {
            id: finalState
            onEntered: {
                page.collectSecondsLeft = manager.collectTimeoutSec;
                stack.currentIndex = 3;
            }

            DSM.SignalTransition {
                targetState: roadBusyState
                signal: manager.resetInitialScreen
                guard: page.roadBusy
            }
            DSM.SignalTransition {
                targetState: initialState
                signal: manager.resetInitialScreen
                guard: !page.roadBusy
            }
        }
        DSM.State {
            id: roadBusyState
            onEntered: stack.currentIndex = 4

            DSM.SignalTransition { targetState: finalState; signal: manager.resetInitialScreen }
        }
    }

    Component.onCompleted: {
        if (typeof manager === "undefined")
            console.log("Cannot connect with BE");
    }
}
