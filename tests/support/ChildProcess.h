#pragma once

#include <QProcess>

// A program started by a test. The kernel ends it together with the test
// program, however the test ends, so that no process is ever left behind.
class ChildProcess : public QProcess {
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;
};
