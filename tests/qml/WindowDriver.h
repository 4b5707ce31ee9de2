#pragma once

// What the window tests share, whoever stands behind the window: the process
// set-up the entry point does, lookups in the window's items, taps and
// pictures. `window` is set by the fixture that loads the window.

#include "WaitUntil.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

class WindowDriver {
public:
    // Before the application object exists, as the program's entry point does.
    static void prepareProcess()
    {
        qputenv("QT_QUICK_CONTROLS_CONF", ":/qml/qtquickcontrols2.conf");
        qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
    }

    // After the application object exists, before the first window.
    static void prepareApplication()
    {
        QCoreApplication::setApplicationName(QStringLiteral("NOVKTerminalUI"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
        QQuickStyle::setStyle(QStringLiteral("Material"));
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/qml/fonts/DejaVuSans.ttf")) >= 0)
            QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    }

    // The input method outlives the window: leave it closed for the next one.
    void putKeyboardAway()
    {
        QGuiApplication::inputMethod()->hide();
        if (window && window->activeFocusItem())
            window->activeFocusItem()->setFocus(false);
        QCoreApplication::processEvents();
    }

    // Searches the visual tree, which the object tree does not fully mirror
    // (a repeater's items belong to the repeater), and each item's own objects
    // such as pop-ups.
    template <typename T = QQuickItem>
    T* find(const QString& objectName, QQuickItem* from = nullptr) const
    {
        QQuickItem* root = from ? from : window->contentItem();
        QList<QQuickItem*> pending{root};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (item->objectName() == objectName)
                if (T* hit = qobject_cast<T*>(item))
                    return hit;
            if (T* own = item->findChild<T*>(objectName, Qt::FindDirectChildrenOnly))
                return own;
            pending << item->childItems();
        }
        return nullptr;
    }

    // The loader that holds the page of a screen name.
    QQuickItem* screen(const QString& name) const { return find(QStringLiteral("screen") + name); }
    QQuickItem* page(const QString& name) const
    {
        QQuickItem* loader = screen(name);
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    template <typename T = QQuickItem>
    T* findIn(const QString& screenName, const QString& objectName) const
    {
        QQuickItem* p = page(screenName);
        return p ? find<T>(objectName, p) : nullptr;
    }
    // The name of the page the window shows.
    QString shownScreen() const { return QQmlProperty::read(window, "currentScreen").toString(); }

    QPoint centreOf(QQuickItem* item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    void click(QQuickItem* item, int holdMsec = -1) const
    {
        const QPoint centre = centreOf(item);
        if (holdMsec < 0) {
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
            return;
        }
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centre);
        QTest::qWait(holdMsec);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, centre);
    }

    // The whole window, header and pop-ups included. Grabbing the window
    // itself yields nothing on the offscreen platform; its root item works.
    QImage grab() const
    {
        QSharedPointer<QQuickItemGrabResult> result = window->contentItem()->grabToImage();
        if (!result)
            return QImage();
        bool ready = false;
        QObject::connect(result.data(), &QQuickItemGrabResult::ready, [&ready] { ready = true; });
        if (!waitUntil([&ready] { return ready; }))
            return QImage();
        return result->image();
    }

    QQuickWindow* window = nullptr;
};
