#pragma once

#include <QObject>

class QSocketNotifier;

// Turns Unix signals into a Qt signal delivered by the event loop, so that a
// termination request can end the loop and let every destructor run. Only one
// watcher may exist at a time: the signal handler writes to its pipe.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    // Installs the handler for signum; false (and a warning) when that fails.
    bool watch(int signum);

signals:
    void unixSignal(int signum);

private slots:
    void onReadable();

private:
    static void handler(int signum);

    int m_fds[2] = { -1, -1 };
    QSocketNotifier* m_notifier = nullptr;
    QList<int> m_watched;
};
