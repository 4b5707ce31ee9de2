import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// "Label: value" line of a read-only group.
Item {
    id: row

    property string label
    property string value
    property color valueColor: Material.foreground
    property real labelWidth: 180

    implicitWidth: labelWidth + 12 + valueText.implicitWidth
    implicitHeight: 32

    Label {
        id: labelText
        anchors { left: parent.left; verticalCenter: parent.verticalCenter }
        width: row.labelWidth
        text: row.label
        font.pixelSize: 16
        opacity: 0.7
        // A long label (in Greek, say) is set smaller rather than cut.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 12
        elide: Text.ElideRight
    }
    Label {
        id: valueText
        objectName: "value"
        anchors {
            left: labelText.right; leftMargin: 12
            right: parent.right
            verticalCenter: parent.verticalCenter
        }
        text: row.value
        color: row.valueColor
        font.pixelSize: 16
        font.bold: true
        elide: Text.ElideRight
    }
}
