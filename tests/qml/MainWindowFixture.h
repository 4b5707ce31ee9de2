#pragma once

// The program's window loaded from the resources over a stand-in controller,
// as the controller itself would load it, plus the lookups tests need.

#include "StandInManager.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

class MainWindowFixture {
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
    ~MainWindowFixture()
    {
        QGuiApplication::inputMethod()->hide();
        if (window && window->activeFocusItem())
            window->activeFocusItem()->setFocus(false);
        QCoreApplication::processEvents();
    }

    bool load()
    {
        exposeStandIns(engine, manager, peers);
        engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        if (engine.rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        return window && QTest::qWaitForWindowExposed(window);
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

    void click(QQuickItem* item, int holdMsec = -1) const
    {
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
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
        QSignalSpy ready(result.data(), &QQuickItemGrabResult::ready);
        if (!ready.wait(5000))
            return QImage();
        return result->image();
    }

    StandInManager manager;
    QObject peers;
    // Declared after the objects it refers to, so that it goes first.
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
};
