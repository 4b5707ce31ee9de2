import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

// Scrolling area of a page with text fields: when the keyboard shrinks the
// page, the field being edited is scrolled back into view.
Flickable {
    id: flick

    readonly property Item focusItem: Window.activeFocusItem

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

    function holds(item) {
        for (var p = item; p; p = p.parent) {
            if (p === flick.contentItem)
                return true
        }
        return false
    }

    function reveal() {
        var item = focusItem
        if (!item || !holds(item))
            return
        var margin = 16
        var top = item.mapToItem(contentItem, 0, 0).y
        var bottom = top + item.height
        var maxY = Math.max(0, contentHeight - height)
        if (top - margin < contentY)
            contentY = Math.max(0, top - margin)
        else if (bottom + margin > contentY + height)
            contentY = Math.min(maxY, bottom + margin - height)
    }

    onHeightChanged: reveal()
    onFocusItemChanged: reveal()
}
