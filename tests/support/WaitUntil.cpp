/*
 * Implements waitUntil with a local event loop ended by one of two timers. A 1 ms precise timer
 * retests the condition and quits once it holds, and a single-shot deadline quits after msec.
 */
#include "WaitUntil.h"

#include <QEventLoop>
#include <QTimer>

bool waitUntil(const std::function<bool()> &condition, int msec)
{
    // A condition that already holds returns without entering the loop.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start();
    deadline.start(msec);
    loop.exec();
    // Tested again because the loop can end on either timer.
    return condition();
}
