#pragma once

#include <QMutex>
#include <QtGlobal>

#include <cstdio>
#include <functional>

class QByteArray;
class QMessageLogContext;
class QString;

namespace manager {

// Routes every Qt log message to the system log and/or standard error,
// prefixed with the seconds elapsed since the logger was created. Which levels
// pass and how a line looks are Qt globals (filter rules, message pattern).
class Logger {
public:
    enum Level { ERROR = 0, WARNING = 1, INFO = 2, DEBUG = 3, TRACE = 4 };

    // Receives the priority and the complete line that would go to syslog().
    using SyslogWriter = std::function<void(int priority, const QByteArray& line)>;

    static Logger* instance();

    void setLevel(int level);
    void setLevel(Level level);
    void setColor(bool color);
    void setSyslog(bool enabled);
    void setStderr(bool enabled);

    // Test seams: where the "stderr" lines go (nullptr restores the real
    // standard error) and what writes the system log lines (an empty
    // function restores syslog()).
    void setStderrFile(FILE* file);
    void setSyslogWriter(SyslogWriter writer);

    QMutex* getMutex();
    bool getSyslog() const;
    bool getStderr() const;
    double getStartTime() const;

private:
    Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void write(QtMsgType type, const QByteArray& text);

    QMutex mMutex;
    bool mSyslog = true;
    bool mStderr = false;
    double mStartTime = 0;
    FILE* mStderrFile = nullptr;
    SyslogWriter mSyslogWriter;
};

} // namespace manager
