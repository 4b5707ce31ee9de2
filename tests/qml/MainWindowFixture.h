#pragma once

// The program's window loaded from the resources over a stand-in controller,
// as the controller itself would load it.

#include "StandInManager.h"
#include "WindowDriver.h"

#include <QQmlApplicationEngine>

class MainWindowFixture : public WindowDriver {
public:
    ~MainWindowFixture() { putKeyboardAway(); }

    bool load()
    {
        exposeStandIns(engine, manager, peers);
        engine.load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        if (engine.rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        return window && QTest::qWaitForWindowExposed(window);
    }

    StandInManager manager;
    QObject peers;
    // Declared after the objects it refers to, so that it goes first.
    QQmlApplicationEngine engine;
};
