import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "../../../controls/Palette.js" as Palette

// "Label: value" line of a read-only group.
Item {
    id: row

    property string label
    property string value
    // What the value means ("ok", "warning", "error", "none"; "" for plain
    // text), shown in the palette's colour for the theme.
    property string tone: ""
    readonly property color valueColor: tone !== "" ? Palette.text(tone, Material.theme === Material.Dark)
                                                    : Material.foreground
    property real labelWidth: 180

    implicitWidth: labelWidth + 12 + valueText.implicitWidth
    // A long value wraps onto more lines rather than being cut. The height
    // follows the wrapped text a moment later: at once, it would feed back
    // into the layout that gives the text its width.
    property real wrappedHeight: 32
    implicitHeight: wrappedHeight

    function fitHeight() {
        wrappedHeight = Math.max(32, valueText.implicitHeight + 8)
    }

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
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        onImplicitHeightChanged: Qt.callLater(row.fitHeight)
        Component.onCompleted: row.fitHeight()
    }
}
