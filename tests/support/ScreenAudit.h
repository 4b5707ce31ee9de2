#pragma once

#include <QColor>
#include <QImage>
#include <QStringList>

class QQuickItem;
class QQuickWindow;

// Looks at a window as a person at the terminal would: can every text be
// read against what is drawn behind it, and can every control be hit with a
// finger. Each finding is one line naming the item, for a test's message.
class ScreenAudit {
public:
    // The least a finger needs, in pixels, both ways.
    static constexpr qreal FingerSize = 48;

    // Contrast ratio of two opaque colours (1 to 21).
    static qreal contrast(const QColor& a, const QColor& b);

    // Every visible text of the window whose colour, over the colour most
    // often drawn behind it in the picture, stays below 4.5:1 (3:1 for large
    // text). Texts of disabled controls, and texts under a modal pop-up, are
    // not held to it.
    static QStringList contrastFaults(QQuickWindow* window, const QImage& picture);

    // Every pair of visible texts drawn over each other.
    static QStringList overlapFaults(QQuickWindow* window);

    // Every visible, enabled control smaller than a finger.
    static QStringList touchFaults(QQuickWindow* window);

private:
    static QString describe(QQuickItem* item);
};
