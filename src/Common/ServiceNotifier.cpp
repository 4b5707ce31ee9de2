#include "ServiceNotifier.h"

#include <QDebug>
#include <QQuickWindow>

#include <systemd/sd-daemon.h>

#include <cstdint>

ServiceNotifier::ServiceNotifier(QObject* parent)
    : QObject(parent)
    , m_active(!qEnvironmentVariableIsEmpty("NOTIFY_SOCKET"))
{
    if (!m_active)
        return;
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Two chances per period: one late frame does not get the UI killed.
        const uint64_t half = usec / 2000;
        m_watchdogIntervalMs = int(qBound<uint64_t>(1, half, uint64_t(INT32_MAX)));
        m_watchdog.setInterval(m_watchdogIntervalMs);
        connect(&m_watchdog, &QTimer::timeout, this, &ServiceNotifier::onWatchdogTick);
        qInfo().noquote().nospace() << "[ServiceNotifier] Watchdog every " << m_watchdogIntervalMs << " ms";
    }
}

void ServiceNotifier::follow(QQuickWindow* window)
{
    if (!m_active || !window)
        return;
    m_window = window;
    // Queued: a frame counts only once the event loop has also seen it.
    connect(window, &QQuickWindow::frameSwapped, this, &ServiceNotifier::onFrameSwapped,
        Qt::QueuedConnection);
    if (m_watchdogIntervalMs > 0)
        m_watchdog.start();
}

void ServiceNotifier::onFrameSwapped()
{
    if (!m_ready) {
        m_ready = send("READY=1");
        if (m_ready)
            qInfo().noquote().nospace() << "[ServiceNotifier] Ready: first frame drawn";
    }
    if (m_frameAsked) {
        m_frameAsked = false;
        send("WATCHDOG=1");
    }
}

// The tick proves that the event loop turns; the frame it asks for proves
// that the window still draws. Only both together feed the watchdog.
void ServiceNotifier::onWatchdogTick()
{
    if (!m_window)
        return;
    m_frameAsked = true;
    m_window->update();
}

void ServiceNotifier::notifyStopping()
{
    if (!m_active)
        return;
    m_watchdog.stop();
    send("STOPPING=1");
}

bool ServiceNotifier::send(const QByteArray& state)
{
    const int result = sd_notify(0, state.constData());
    if (result < 0) {
        qWarning().noquote().nospace() << "[ServiceNotifier] WARN: Cannot notify the service manager ("
                                       << state << "): " << qt_error_string(-result);
        return false;
    }
    return result > 0;
}
