/*
 * Gives each child program SIGKILL as its parent-death signal, set in the child before it runs,
 * plus an offscreen, software-rendered environment with merged output.
 */
#include "ChildProcess.h"

#include <csignal>
#include <sys/prctl.h>

void ChildProcess::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

void ChildProcess::prepareOffscreen(const QString& workingDirectory)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    setProcessEnvironment(env);
    setWorkingDirectory(workingDirectory);
    setProcessChannelMode(QProcess::MergedChannels);
}
