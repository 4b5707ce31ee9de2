#include "LogCapture.h"

#include <QTest>

namespace {

LogCapture *current = nullptr;

} // namespace

LogCapture::LogCapture(bool passDebugOn) : m_passDebugOn(passDebugOn)
{
    current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    current = nullptr;
}

QStringList LogCapture::texts(const QString &prefix) const
{
    QStringList found;
    for (const Line &line : m_lines) {
        if (line.text.startsWith(prefix))
            found.append(line.text);
    }
    return found;
}

int LogCapture::count(const QString &text) const
{
    int found = 0;
    for (const Line &line : m_lines)
        found += line.text == text ? 1 : 0;
    return found;
}

bool LogCapture::waitFor(const QString &text, int count, int msec) const
{
    return QTest::qWaitFor([&] { return this->count(text) >= count; }, msec);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (current) {
        current->m_lines.append({type, text});
        if (current->m_previous && (type != QtDebugMsg || current->m_passDebugOn))
            current->m_previous(type, context, text);
    }
}
