import QtQuick 2.15
import QtQuick.Layouts 1.15

// The lane's idle page at entry and exit gates alike. The controller names
// the sub-page to show.
Item {
    id: page

    readonly property bool isEntry: manager.isEntryGate
    readonly property int subPage: stack.currentIndex

    readonly property url chevronLeft: "qrc:/qml/images/Icons/chevron-left.svg"
    readonly property url chevronRight: "qrc:/qml/images/Icons/chevron-right.svg"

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
            icon: page.chevronLeft
            // The controller may hand over its error text untranslated.
            message: manager.dynTr + qsTranslate("GUIManager", manager.errorMessageScreen)
        }

        ExitGate {
            objectName: "gateFinal"
            icon: page.isEntry ? page.chevronLeft : page.chevronRight
            message: manager.dynTr + (page.isEntry ? qsTr("Please collect your card")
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
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 70
        anchors.bottomMargin: 8
        width: faultText.implicitWidth + 16
        height: faultText.implicitHeight + 8
        radius: 4
        color: "#C0392B"

        Text {
            id: faultText
            objectName: "faultMarkText"
            anchors.centerIn: parent
            text: manager.faultMark
            color: "#FFFFFF"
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
