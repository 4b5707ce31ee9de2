#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickWindow;

// Tells the service manager how the program is doing, over the datagram
// socket it names in NOTIFY_SOCKET: ready once the window has drawn its first
// frame, alive while the event loop turns and the window still draws when
// asked to, stopping when a stop was requested. Without NOTIFY_SOCKET it
// sends nothing and starts no timer.
class ServiceNotifier : public QObject {
    Q_OBJECT
public:
    explicit ServiceNotifier(QObject* parent = nullptr);

    // True when a service manager listens.
    bool isActive() const { return m_active; }
    // Half of the watchdog time-out the service manager asked for; 0 when it
    // asked for none.
    int watchdogIntervalMs() const { return m_watchdogIntervalMs; }

    // Reports ready after the window's first frame and keeps the watchdog
    // fed while the window draws.
    void follow(QQuickWindow* window);

public slots:
    void notifyStopping();

private:
    void onFrameSwapped();
    void onWatchdogTick();
    bool send(const QByteArray& state);

    bool m_active = false;
    bool m_ready = false;
    bool m_frameAsked = false;
    int m_watchdogIntervalMs = 0;
    QPointer<QQuickWindow> m_window;
    QTimer m_watchdog;
};
