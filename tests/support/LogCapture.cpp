#include "LogCapture.h"

namespace {
LogCapture* g_current = nullptr;
}

LogCapture::LogCapture()
    : m_outer(g_current)
{
    g_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_current = m_outer;
}

QStringList LogCapture::texts() const
{
    QStringList result;
    for (const Message& message : m_messages)
        result << message.text;
    return result;
}

bool LogCapture::contains(const QString& text) const
{
    return texts().contains(text);
}

bool LogCapture::contains(QtMsgType type, const QString& text) const
{
    for (const Message& message : m_messages) {
        if (message.type == type && message.text == text)
            return true;
    }
    return false;
}

QString LogCapture::dump() const
{
    return texts().join(QLatin1Char('\n'));
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Nested captures all record; only the outermost passes the message on.
    for (LogCapture* capture = g_current; capture; capture = capture->m_outer) {
        capture->m_messages.append({ type, text });
        if (!capture->m_outer && capture->m_previous)
            capture->m_previous(type, context, text);
    }
}
