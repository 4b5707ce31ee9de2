#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

// A real broker for one test: /usr/sbin/mosquitto listening on a free
// loopback port, anonymous clients allowed, nothing persisted.
//
//     MqttBroker broker;
//     QVERIFY2(broker.start(), qPrintable(broker.log()));
//     client.setPort(broker.port());
//     broker.stop(); ... QVERIFY(broker.restart());   // same port
//
// The broker is stopped when the object goes away, and is killed by the
// kernel if the test program itself dies, so no process is ever left behind.
class MqttBroker {
public:
    MqttBroker();
    ~MqttBroker();
    MqttBroker(const MqttBroker &) = delete;
    MqttBroker &operator=(const MqttBroker &) = delete;

    // Picks a free port on the first start; returns once the broker accepts
    // connections, or false (see log()) after msec.
    bool start(int msec = 5000);
    // Stops the broker; its clients see their connection drop.
    void stop();
    // Starts again on the same port.
    bool restart(int msec = 5000) { return start(msec); }
    bool isRunning() const;
    // Freezes the broker (SIGSTOP) and lets it go on (SIGCONT): a broker that
    // keeps its connections open but answers nothing.
    void suspend();
    void resume();

    // Whether the broker sends each small packet at once (the tests' choice)
    // or holds it back until the last one is acknowledged (mosquitto's own
    // default, as on a kiosk). Takes effect on the next start.
    void setNoDelay(bool on) { m_noDelay = on; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    // A loopback port nobody listens on (for "no broker here").
    static quint16 freePort();
    // What the broker has logged so far (connections, client identifiers, errors).
    QString log() const;

private:
    bool launch(int msec);
    QString currentLog() const;
    QString logPath() const;

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_noDelay = true;
    std::unique_ptr<QProcess> m_process;
    QString m_history;
    mutable QString m_output;
};
