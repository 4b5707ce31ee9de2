/*
 * Runs the process-wide logger. The single instance installs itself as Qt's message handler when
 * it is created. Qt formats each message with the current pattern, and write() adds an
 * elapsed-time prefix and sends the line to syslog, to a stderr stream, or to both. The level and
 * colour settings become Qt's global filter rules and message pattern. The setters and the handler
 * share one mutex, so the sinks never change while a line is being written.
 */
#include "Logger.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QString>

#include <cstdlib>
#include <ctime>
#include <syslog.h>

namespace manager {

namespace {

// Wall-clock time in milliseconds, with the fraction kept. For example, 5 s and 250000000 ns give
// 5250.0. CLOCK_REALTIME follows the system time, so setting the clock shifts every elapsed value
// after that.
double nowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (double(ts.tv_sec) * 1e9 + double(ts.tv_nsec)) / 1e6;
}

const char* const kPlainPattern =
    "%{if-fatal}%{function} at %{file}:%{line} (%{pid}:%{threadid}:%{qthreadptr}) - %{endif}%{message}";

// The category is shown only for Qt's own categories, never for "default".
const char* const kColorPattern =
    "%{if-category}[%{category}] %{endif}"
    "%{if-info}%{message}%{endif}"
    "%{if-warning}\033[33m%{message}\033[39m%{endif}"
    "%{if-debug}\033[35m%{message}\033[39m%{endif}"
    "%{if-critical}\033[31m%{message}\033[39m%{endif}"
    "%{if-fatal}%{function} at %{file}:%{line} (%{pid}:%{threadid}:%{qthreadptr}) - \033[31m%{message}\033[39m%{endif}";

// In Qt filter rules, later lines override earlier ones. Each level first enables everything and
// then disables the levels below it, so ERROR still lets critical messages through. Qt's own qt.*
// categories stay off except at TRACE. A value outside the enum gets nullptr.
const char* rulesFor(Logger::Level level)
{
    switch (level) {
    case Logger::ERROR:
        return "*=true\n*.warning=false\n*.info=false\n*.debug=false\nqt.*=false";
    case Logger::WARNING:
        return "*=true\n*.info=false\n*.debug=false\nqt.*=false";
    case Logger::INFO:
        return "*=true\n*.debug=false\nqt.*=false";
    case Logger::DEBUG:
        return "*=true\nqt.*=false";
    case Logger::TRACE:
        return "*=true";
    }
    return nullptr;
}

void writeSyslog(int priority, const QByteArray& line)
{
    syslog(priority, "%s", line.constData());
}

} // namespace

Logger* Logger::instance()
{
    // Never destroyed: the handler stays installed until the process ends.
    static Logger* logger = new Logger;
    return logger;
}

Logger::Logger()
    : mStartTime(nowMs())
{
    setColor(false);
    setLevel(INFO);
    qInstallMessageHandler(&Logger::messageHandler);
}

// Numeric levels come from outside. 2, and any unknown number such as -1 or 7, fall to INFO.
void Logger::setLevel(int level)
{
    switch (level) {
    case 0: setLevel(ERROR); break;
    case 1: setLevel(WARNING); break;
    case 3: setLevel(DEBUG); break;
    case 4: setLevel(TRACE); break;
    default: setLevel(INFO); break;
    }
}

void Logger::setLevel(Level level)
{
    QMutexLocker lock(&mMutex);
    // A null rule set leaves the rules already in force unchanged.
    if (const char* rules = rulesFor(level))
        QLoggingCategory::setFilterRules(QString::fromLatin1(rules));
}

void Logger::setColor(bool color)
{
    QMutexLocker lock(&mMutex);
    qSetMessagePattern(QString::fromLatin1(color ? kColorPattern : kPlainPattern));
}

void Logger::setSyslog(bool enabled)
{
    QMutexLocker lock(&mMutex);
    mSyslog = enabled;
}

void Logger::setStderr(bool enabled)
{
    QMutexLocker lock(&mMutex);
    mStderr = enabled;
}

void Logger::setStderrFile(FILE* file)
{
    QMutexLocker lock(&mMutex);
    mStderrFile = file;
}

void Logger::setSyslogWriter(SyslogWriter writer)
{
    QMutexLocker lock(&mMutex);
    mSyslogWriter = std::move(writer);
}

QMutex* Logger::getMutex() { return &mMutex; }
bool Logger::getSyslog() const { return mSyslog; }
bool Logger::getStderr() const { return mStderr; }
double Logger::getStartTime() const { return mStartTime; }

// The formatting and the write both happen under the mutex, so lines from different threads never
// interleave. A fatal message aborts the process only after its line has been written and flushed.
void Logger::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Logger* logger = instance();
    {
        QMutexLocker lock(logger->getMutex());
        logger->write(type, qFormatLogMessage(type, context, message).toUtf8());
    }
    if (type == QtFatalMsg)
        abort();
}

// The caller holds the mutex. The prefix is seconds since creation with three decimals, padded to
// nine characters. For example, 12345.6789 ms elapsed gives "[   12.346] ".
void Logger::write(QtMsgType type, const QByteArray& text)
{
    const double elapsed = (nowMs() - mStartTime) / 1000.0;
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "[%9.03f] ", elapsed);

    // Syslog lines carry a level tag, except info lines. Critical maps to LOG_CRIT and fatal maps
    // to the lower-ranked LOG_ERR.
    if (mSyslog) {
        int priority = LOG_INFO;
        const char* tag = "";
        switch (type) {
        case QtDebugMsg: priority = LOG_DEBUG; tag = "[debug] "; break;
        case QtInfoMsg: priority = LOG_INFO; break;
        case QtWarningMsg: priority = LOG_WARNING; tag = "[warning] "; break;
        case QtCriticalMsg: priority = LOG_CRIT; tag = "[error] "; break;
        case QtFatalMsg: priority = LOG_ERR; tag = "[fatal] "; break;
        }
        const QByteArray line = QByteArray(prefix) + tag + text;
        if (mSyslogWriter)
            mSyslogWriter(priority, line);
        else
            writeSyslog(priority, line);
    }
    if (mStderr) {
        // Stderr lines get no level tag. The flush after every line makes it appear even if
        // abort() follows at once.
        FILE* out = mStderrFile ? mStderrFile : stderr;
        std::fprintf(out, "%s%s\n", prefix, text.constData());
        std::fflush(out);
    }
}

} // namespace manager
