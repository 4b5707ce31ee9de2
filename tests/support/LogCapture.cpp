/*
 * Records every Qt log message into a stack of live captures that share one installed message
 * handler; only the outermost capture forwards messages to the handler that was there before it.
 * Captures must be destroyed in reverse order of creation, since each destructor restores the
 * handler and the stack top it saw.
 */
#include "LogCapture.h"

#include "WaitUntil.h"


namespace {

// The innermost live capture; the others hang off it through m_outer.
LogCapture* current = nullptr;

} // namespace

LogCapture::LogCapture(bool passDebugOn)
    : m_outer(current)
    , m_passDebugOn(passDebugOn)
{
    current = this;
    // For an inner capture, the handler saved here is this same static handler, which is why only
    // the outermost one ever calls its saved handler.
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    current = m_outer;
}

QStringList LogCapture::texts(const QString& prefix) const
{
    QStringList found;
    for (const Line& line : m_lines) {
        if (line.text.startsWith(prefix))
            found.append(line.text);
    }
    return found;
}

int LogCapture::count(const QString& text) const
{
    int found = 0;
    for (const Line& line : m_lines)
        found += line.text == text ? 1 : 0;
    return found;
}

bool LogCapture::contains(QtMsgType type, const QString& text) const
{
    for (const Line& line : m_lines) {
        if (line.type == type && line.text == text)
            return true;
    }
    return false;
}

bool LogCapture::waitFor(const QString& text, int count, int msec) const
{
    return waitUntil([&] { return this->count(text) >= count; }, msec);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Each capture from innermost to outermost records the line; forwarding from an inner capture
    // would re-enter this handler and record the line twice.
    for (LogCapture* capture = current; capture; capture = capture->m_outer) {
        capture->m_lines.append({ type, text });
        if (!capture->m_outer && capture->m_previous && (type != QtDebugMsg || capture->m_passDebugOn))
            capture->m_previous(type, context, text);
    }
}
