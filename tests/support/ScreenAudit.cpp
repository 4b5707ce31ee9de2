/*
 * Audits a rendered Qt Quick window for text whose colour contrasts too little with its ground,
 * text items whose painted areas overlap, and touch controls smaller than FingerSize. Each check
 * walks the visible item tree, skipping hidden and fully transparent items and the on-screen
 * keyboard, and while a modal pop-up is open it looks only at items inside it. The contrast check
 * samples ground colours from a captured picture, so that picture must show the window as it is
 * now. Each check returns one line per fault, naming the item with describe().
 */
#include "ScreenAudit.h"

#include <QFont>
#include <QHash>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtMath>

#include <functional>

namespace {

qreal channel(qreal c)
{
    // Turns a gamma-encoded channel from 0 to 1 into its linear value.
    return c <= 0.03928 ? c / 12.92 : qPow((c + 0.055) / 1.055, 2.4);
}

qreal luminance(const QColor& c)
{
    // Relative luminance, from 0 for black to 1 for white.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

qreal effectiveOpacity(QQuickItem* item)
{
    // Opacities multiply down the tree: an item at 0.5 inside a parent at 0.5 is seen at 0.25.
    qreal opacity = 1;
    for (QQuickItem* p = item; p; p = p->parentItem())
        opacity *= p->opacity();
    return opacity;
}

bool within(QQuickItem* item, QQuickItem* ancestor)
{
    // An item counts as within itself.
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// The on-screen keyboard draws itself in the style it comes with.
bool ownDrawing(QQuickItem* item)
{
    return item->inherits("QQuickInputPanel") || item->objectName() == QLatin1String("keyboardPanel");
}

void walk(QQuickItem* item, const std::function<void(QQuickItem*)>& visit)
{
    // Returning here also skips every descendant of a hidden, transparent or keyboard item.
    if (!item->isVisible() || item->opacity() <= 0 || ownDrawing(item))
        return;
    visit(item);
    const auto children = item->childItems();
    for (QQuickItem* child : children)
        walk(child, visit);
}

// The open modal pop-up's item, if any: what lies under it is dimmed on
// purpose and out of reach.
QQuickItem* openModal(QQuickWindow* window)
{
    QQuickItem* found = nullptr;
    walk(window->contentItem(), [&found](QQuickItem* item) {
        // The QObject parent of a pop-up item is the pop-up carrying the modal and opened
        // properties; when several are open, the last one met in the walk wins.
        if (item->inherits("QQuickPopupItem")) {
            QObject* popup = item->parent();
            if (popup && popup->property("modal").toBool() && popup->property("opened").toBool())
                found = item;
        }
    });
    return found;
}

// The colour drawn most often in the area, leaving out the text's own colour
// (bold text in a tight box may cover more of it than its ground does): for
// a line of text, its ground. A text drawn in its ground's colour has nothing
// else around it, and that colour is its ground.
QColor ground(const QImage& picture, const QRect& area, const QColor& ink)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    }
    const auto nearInk = [&ink](QRgb c) {
        // A colour within a summed RGB distance of 40 from the ink counts as ink, which also
        // leaves out anti-aliased edges close to it.
        return qAbs(qRed(c) - ink.red()) + qAbs(qGreen(c) - ink.green()) + qAbs(qBlue(c) - ink.blue()) < 40;
    };
    QRgb best = 0;
    QRgb bestAny = 0;
    int bestCount = -1;
    int bestAnyCount = -1;
    // On equal counts the winner depends on the hash's iteration order.
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > bestAnyCount) {
            bestAnyCount = it.value();
            bestAny = it.key();
        }
        if (!nearInk(it.key()) && it.value() > bestCount) {
            bestCount = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(bestCount >= 0 ? best : bestAny);
}

// The part of the item a person can see: what its clipping ancestors leave.
QRect shownArea(QQuickItem* item, const QRect& frame)
{
    // Only clipping ancestors cut the area; then it is cut to the picture's frame.
    QRectF area = item->mapRectToScene(item->boundingRect());
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->clip())
            area &= p->mapRectToScene(p->boundingRect());
    }
    return area.toAlignedRect() & frame;
}

QColor over(const QColor& fg, qreal alpha, const QColor& bg)
{
    // Plain alpha blend of the gamma-encoded channels.
    return QColor::fromRgbF(fg.redF() * alpha + bg.redF() * (1 - alpha), fg.greenF() * alpha + bg.greenF() * (1 - alpha),
                            fg.blueF() * alpha + bg.blueF() * (1 - alpha));
}

} // namespace

qreal ScreenAudit::contrast(const QColor& a, const QColor& b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // The order of the two colours does not matter; black on white gives (1 + 0.05) / (0 + 0.05) =
    // 21, equal colours give 1.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QString ScreenAudit::describe(QQuickItem* item)
{
    QStringList path;
    // Up to three object names, nearest the item last; unnamed ancestors are skipped and do not
    // count towards the three.
    for (QQuickItem* p = item; p && path.size() < 3; p = p->parentItem()) {
        if (!p->objectName().isEmpty())
            path.prepend(p->objectName());
    }
    const QString text = item->property("text").toString().left(40).replace('\n', ' ');
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(item->metaObject()->className()).section('_', 0, 0), text, path.join('/'));
}

QStringList ScreenAudit::contrastFaults(QQuickWindow* window, const QImage& picture)
{
    QStringList faults;
    QQuickItem* modal = openModal(window);
    const QRect frame = picture.rect();
    walk(window->contentItem(), [&](QQuickItem* item) {
        if (!item->inherits("QQuickText") && !item->inherits("QQuickTextInput"))
            return;
        if (item->property("text").toString().trimmed().isEmpty() || !item->isEnabled())
            return;
        if (modal && !within(item, modal))
            return;
        const QRect area = shownArea(item, frame);
        // An area under 2 pixels in either direction is too small to sample a ground from.
        if (area.width() < 2 || area.height() < 2)
            return;
        const QColor declared = item->property("color").value<QColor>();
        const QColor back = ground(picture, area, declared);
        // What the eye gets: the declared colour's own alpha times the opacity chain, laid over
        // the sampled ground.
        const QColor seen = over(declared, declared.alphaF() * effectiveOpacity(item), back);
        const QFont font = item->property("font").value<QFont>();
        // Points are 4/3 of a pixel on the terminal's screen.
        const qreal pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 4 / 3;
        // Large text needs only 3:1; bold 14-point text is about 18.67 pixels and so counts as
        // large.
        const bool large = pixels >= 24 || (font.bold() && pixels >= 18.66);
        const qreal least = large ? 3.0 : 4.5;
        const qreal ratio = contrast(seen, back);
        // A tolerance of 0.005 keeps a ratio that prints as the threshold, 4.497 shown as 4.50
        // say, from being reported.
        if (ratio < least - 0.005)
            faults << QStringLiteral("%1: %2 on %3 is %4:1, below %5:1")
                          .arg(describe(item), seen.name(), back.name())
                          .arg(ratio, 0, 'f', 2)
                          .arg(least, 0, 'f', 1);
    });
    return faults;
}

QStringList ScreenAudit::overlapFaults(QQuickWindow* window)
{
    QQuickItem* modal = openModal(window);
    // The frame comes from the window's own size here, as no picture is taken.
    const QRect frame(0, 0, int(window->width()), int(window->height()));
    QList<QPair<QQuickItem*, QRect>> texts;
    walk(window->contentItem(), [&](QQuickItem* item) {
        if (!item->inherits("QQuickText") || item->property("text").toString().trimmed().isEmpty())
            return;
        if (modal && !within(item, modal))
            return;
        // The painted text only, not the room around it.
        const QRectF painted(item->property("contentX").toReal(), item->property("contentY").toReal(),
                             item->property("contentWidth").toReal(), item->property("contentHeight").toReal());
        // The content rectangle is in the item's coordinates; when it is empty the whole item's
        // bounds are used instead.
        const QRect area = item->mapRectToScene(painted.isEmpty() ? item->boundingRect() : painted).toAlignedRect()
                           & shownArea(item, frame);
        if (!area.isEmpty())
            texts << qMakePair(item, area);
    });
    QStringList faults;
    // Each pair is compared once; an overlap must exceed 2 pixels both ways, and an item
    // overlapping its own ancestor or descendant is not reported.
    for (int i = 0; i < texts.size(); ++i) {
        for (int j = i + 1; j < texts.size(); ++j) {
            const QRect both = texts[i].second & texts[j].second;
            if (both.width() > 2 && both.height() > 2 && !within(texts[i].first, texts[j].first)
                && !within(texts[j].first, texts[i].first))
                faults << describe(texts[i].first) + " and " + describe(texts[j].first) + " overlap";
        }
    }
    return faults;
}

QStringList ScreenAudit::touchFaults(QQuickWindow* window)
{
    static const char* const controls[] = { "QQuickAbstractButton", "QQuickComboBox", "QQuickSpinBox",
                                            "QQuickSlider", "QQuickTextField", "QQuickMouseArea" };
    QStringList faults;
    QQuickItem* modal = openModal(window);
    walk(window->contentItem(), [&](QQuickItem* item) {
        // A mouse area has an enabled switch of its own.
        if (!item->isEnabled() || !item->property("enabled").toBool() || (modal && !within(item, modal)))
            return;
        bool control = false;
        // inherits() also matches subclasses, so every control derived from these classes is
        // checked.
        for (const char* name : controls)
            control = control || item->inherits(name);
        if (!control || shownArea(item, QRect(0, 0, int(window->width()), int(window->height()))).isEmpty())
            return;
        // Scene coordinates include any scaling by ancestors; the full size is measured, not only
        // the shown part.
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // Half a pixel of tolerance lets fractional sizes just under FingerSize pass.
        if (box.width() < FingerSize - 0.5 || box.height() < FingerSize - 0.5)
            faults << QStringLiteral("%1 is %2x%3 px").arg(describe(item)).arg(box.width()).arg(box.height());
    });
    return faults;
}
