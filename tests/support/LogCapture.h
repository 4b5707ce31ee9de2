#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records every log line while it exists and passes them on to the previous
// handler (debug lines only when asked: they can be many). Captures nest: an
// inner one records too, only the outermost passes lines on.
//
//     LogCapture log;
//     ... QVERIFY(log.waitFor("[MqttClient] State is Disconnected.", 2));
//     QVERIFY2(!log.contains(QtCriticalMsg, "..."), qPrintable(log.dump()));
class LogCapture {
public:
    struct Line {
        QtMsgType type;
        QString text;
    };
    using Message = Line;

    explicit LogCapture(bool passDebugOn = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Line> lines() const { return m_lines; }
    QList<Line> messages() const { return m_lines; }
    // The texts only, in order; with a prefix given, only lines starting with it.
    QStringList texts(const QString& prefix = QString()) const;
    int count(const QString& text) const;
    bool contains(const QString& text) const { return count(text) > 0; }
    bool contains(QtMsgType type, const QString& text) const;
    // Runs the event loop until text has been logged count times in all.
    bool waitFor(const QString& text, int count = 1, int msec = 5000) const;
    // Every recorded line, one per line, for failure output.
    QString dump() const { return texts().join(QLatin1Char('\n')); }
    void clear() { m_lines.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QList<Line> m_lines;
    QtMessageHandler m_previous = nullptr;
    LogCapture* m_outer = nullptr;
    bool m_passDebugOn;
};
