#pragma once

#include <QObject>
#include <QSocketNotifier>

// Turns SIGINT and SIGTERM into a Qt signal, so that the simulator can
// report its services down before it stops.
class TerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

    bool isValid() const { return m_notifier != nullptr; }

signals:
    void terminationRequested();

private:
    static void onSignal(int);
    void onNotified();

    QSocketNotifier* m_notifier = nullptr;
};
