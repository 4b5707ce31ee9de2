#pragma once

#include <QProcess>

// A program started by a test. The kernel ends it together with the test
// program, however the test ends, so that no process is ever left behind.
class ChildProcess : public QProcess {
public:
    using QProcess::QProcess;

    // The program's window without a screen, in workingDirectory; its
    // standard output and error become one stream.
    void prepareOffscreen(const QString& workingDirectory);

protected:
    void setupChildProcess() override;
};
