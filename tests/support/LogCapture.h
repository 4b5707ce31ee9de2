#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records every log message while it exists (and still passes them on), so a
// test can check what was logged, or that something was not.
class LogCapture {
public:
    struct Message {
        QtMsgType type;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Message> messages() const { return m_messages; }
    QStringList texts() const;
    bool contains(const QString& text) const;
    bool contains(QtMsgType type, const QString& text) const;
    // Every recorded message, one per line, for failure output.
    QString dump() const;
    void clear() { m_messages.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QList<Message> m_messages;
    QtMessageHandler m_previous = nullptr;
    LogCapture* m_outer = nullptr;
};
