// Finding, tapping, filling in and photographing the parts of the
// maintenance screen in a window, whatever objects the screen is bound to.
#pragma once

#include "WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QtTest>
#include <quicktest.h>

class SettingsDriver {
public:
    virtual ~SettingsDriver() = default;

    // The window that shows the screen; null until it is loaded.
    virtual QQuickWindow* window() const = 0;

    // Pages on the stack and pop-up contents are not QObject children of the
    // root, so the search walks the visual tree as well.
    static QObject* findIn(QObject* from, const QString& name)
    {
        if (!from)
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QObject* child : from->children()) {
            if (QObject* found = findIn(child, name))
                return found;
        }
        if (auto* item = qobject_cast<QQuickItem*>(from)) {
            for (QQuickItem* child : item->childItems()) {
                if (child->parent() == from)
                    continue;
                if (QObject* found = findIn(child, name))
                    return found;
            }
        }
        return nullptr;
    }

    QObject* object(const QString& name) const { return findIn(window()->contentItem(), name); }
    QQuickItem* item(const QString& name) const { return qobject_cast<QQuickItem*>(object(name)); }

    static bool shownOnScreen(QQuickItem* item)
    {
        return item && item->isVisible() && item->opacity() > 0 && item->width() > 0 && item->height() > 0;
    }

    QPoint centreOf(QQuickItem* item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    // An item that has just been shown, or whose list or layout has just
    // changed, is in its place only once its polish has run.
    static bool waitForPolish(QQuickItem* item)
    {
        return waitUntil([item] {
            for (QQuickItem* p = item; p; p = p->parentItem()) {
                if (QQuickTest::qIsPolishScheduled(p))
                    return false;
            }
            return true;
        }, 3000);
    }

    bool tap(const QString& name)
    {
        QQuickItem* target = item(name);
        if (!shownOnScreen(target)) {
            qWarning().noquote() << "Cannot tap" << name << "- it is not on the screen";
            return false;
        }
        if (!waitForPolish(target))
            return false;
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(target));
        return true;
    }

    QQuickItem* stack() const { return item("settingsStack"); }
    int depth() const { return stack()->property("depth").toInt(); }
    bool settled() const { return !stack()->property("busy").toBool(); }
    QQuickItem* currentPage() const { return stack()->property("currentItem").value<QQuickItem*>(); }
    QString title() const { return item("settingsTitle")->property("text").toString(); }

    bool waitForDepth(int wanted) const
    {
        return waitUntil([this, wanted] { return depth() == wanted && settled(); }, 3000);
    }

    bool openEntry(const QString& title)
    {
        return tap("entry:" + title) && waitForDepth(2);
    }

    bool openValidatorConfiguration()
    {
        return openEntry("Validator") && tap("configureButton") && waitForDepth(3);
    }

    bool showEthernetTab()
    {
        QQuickItem* swipe = item("networkSwipe");
        if (!swipe || !tap("ethernetTab"))
            return false;
        // The swipe has settled once the second page lies exactly in view.
        return waitUntil([swipe] {
            auto* view = swipe->property("contentItem").value<QQuickItem*>();
            return swipe->property("currentIndex").toInt() == 1 && view
                   && qAbs(view->property("contentX").toReal() - swipe->width()) < 0.5;
        }, 3000);
    }

    bool openEthernetConfiguration()
    {
        return openEntry("Network") && showEthernetTab() && tap("configureEthernetButton") && waitForDepth(3);
    }

    // Picks a combo box entry as a finger on its list would.
    bool choose(const QString& comboName, int index)
    {
        QQuickItem* combo = item(comboName);
        if (!combo)
            return false;
        combo->setProperty("currentIndex", index);
        return QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
    }

    bool goBack()
    {
        const int before = depth();
        return tap("backButton") && waitForDepth(before - 1);
    }

    bool popupOpen(const QString& name) const
    {
        QObject* popup = object(name);
        return popup && popup->property("opened").toBool();
    }

    bool waitPopupOpen(const QString& name) const
    {
        return waitUntil([this, name] { return popupOpen(name); }, 3000);
    }

    bool waitPopupClosed(const QString& name) const
    {
        return waitUntil([this, name] {
            QObject* popup = object(name);
            return popup && !popup->property("visible").toBool();
        }, 3000);
    }

    QString popupText(const QString& name) const
    {
        QObject* label = findIn(object(name), "popupText");
        return label ? label->property("text").toString() : QString();
    }

    // Drags a slider's handle to a fraction of its track and lets go.
    bool slideTo(const QString& name, qreal fraction)
    {
        QQuickItem* slider = item(name);
        if (!shownOnScreen(slider))
            return false;
        QQuickItem* handle = slider->property("handle").value<QQuickItem*>();
        const QPoint from = centreOf(handle);
        const qreal left = slider->property("leftPadding").toReal();
        const qreal track = slider->width() - left - slider->property("rightPadding").toReal();
        const QPoint to = slider->mapToScene(QPointF(left + track * fraction, slider->height() / 2)).toPoint();
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window(), from + (to - from) * step / 10, 10);
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, to, 10);
        return true;
    }

    bool typeInto(const QString& name, const QString& text)
    {
        QQuickItem* field = item(name);
        if (!field)
            return false;
        field->forceActiveFocus();
        field->setProperty("text", text);
        QMetaObject::invokeMethod(field, "editingFinished");
        field->setFocus(false);
        return true;
    }

    // Texts cut short on the screen, as "text" [name]: elided labels, and
    // fields or combo boxes without focus whose text is wider than their box.
    // Items named in expected may be cut short (a collapsed list row, say).
    QStringList clippedTexts(const QStringList& expected = {}) const
    {
        QStringList found;
        collectClipped(window()->contentItem(), expected, found);
        return found;
    }

    // The whole window, pop-ups included.
    QImage grabImage() const
    {
        QSharedPointer<QQuickItemGrabResult> result = window()->contentItem()->grabToImage();
        if (!result)
            return QImage();
        bool ready = false;
        QObject::connect(result.data(), &QQuickItemGrabResult::ready, [&ready] { ready = true; });
        if (!waitUntil([&ready] { return ready; }, 5000))
            return QImage();
        return result->image();
    }

    bool grab(const QString& file) const
    {
        const QImage image = grabImage();
        if (image.isNull())
            return false;
        QDir().mkpath(QFileInfo(file).absolutePath());
        return image.save(file);
    }

private:
    static void collectClipped(QQuickItem* item, const QStringList& expected, QStringList& found)
    {
        if (!item->isVisible() || item->opacity() <= 0 || expected.contains(item->objectName()))
            return;
        const QString text = item->property("text").toString();
        bool clipped = false;
        if (item->inherits("QQuickText")) {
            clipped = item->property("truncated").toBool();
        } else if (item->inherits("QQuickTextInput") && !item->hasActiveFocus()) {
            const qreal room = item->width() - item->property("leftPadding").toReal()
                               - item->property("rightPadding").toReal();
            clipped = item->property("contentWidth").toReal() > room + 1;
        }
        if (clipped && !text.isEmpty())
            found << QStringLiteral("\"%1\" [%2]").arg(text, item->objectName());
        for (QQuickItem* child : item->childItems())
            collectClipped(child, expected, found);
    }
};
