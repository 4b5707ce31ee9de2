import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "controls"

// The board's audio switch and the sound card's volume.
Item {
    id: page
    objectName: "audioPage"

    readonly property string testSound: "/opt/quvo/novkterminalui/Valid.wav"

    GridLayout {
        x: 28
        y: 24
        width: parent.width - 56
        columns: 2
        columnSpacing: 32
        rowSpacing: 16

        TipLabel { text: manager.dynTr + qsTr("Audio Enabled") }
        HeldSwitch {
            objectName: "audioSwitch"
            deviceValue: board.audioEnabled
            onChangeRequested: board.setAudioEnabled(value)
        }

        TipLabel {
            Layout.preferredWidth: 240
            text: manager.dynTr + qsTr("Audio Volume") + "   " + Math.round(volume.value) + "%"
        }
        HeldSlider {
            id: volume
            objectName: "volumeSlider"
            Layout.fillWidth: true
            enabled: board.audioEnabled
            deviceValue: inspector.audioVolume
            // The test sound follows the new volume, so that the technician
            // hears the level just chosen.
            onChangeRequested: {
                inspector.setAudioVolume(value)
                inspector.audioPlay(page.testSound)
            }

            ToolTip {
                parent: volume.handle
                visible: volume.pressed
                text: Math.round(volume.value) + "%"
                delay: 0
            }
        }
    }
}
