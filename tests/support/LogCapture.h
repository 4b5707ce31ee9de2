#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records every log line while it exists and passes them on to the previous
// handler, debug lines only when asked (they can be many). One capture at a time.
//
//     LogCapture log;
//     ... QVERIFY(log.waitFor("[MqttClient] State is Disconnected.", 2));
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString text;
    };

    explicit LogCapture(bool passDebugOn = false);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Line> lines() const { return m_lines; }
    // The texts only, in order; with a prefix given, only lines starting with it.
    QStringList texts(const QString &prefix = QString()) const;
    int count(const QString &text) const;
    // Runs the event loop until text has been logged count times in all.
    bool waitFor(const QString &text, int count = 1, int msec = 5000) const;
    void clear() { m_lines.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);

    QList<Line> m_lines;
    QtMessageHandler m_previous;
    bool m_passDebugOn;
};
