#pragma once

#include "FleetOptions.h"
#include "FleetView.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

class ChangeRun;
class ProgressBar;

// The console's one run: connects to the central broker, learns the fleet,
// does the command and says how it went through finished(exit status).
class FleetConsole : public QObject {
    Q_OBJECT
public:
    explicit FleetConsole(const FleetOptions& options, QObject* parent = nullptr);
    ~FleetConsole() override;
    void start();

signals:
    void finished(int status);

private:
    void onSettled();
    // Asks every terminal in ids that is up, then runs then() once all
    // have answered or the time is up.
    void askThen(const QStringList& ids, std::function<void()> then);
    void onHeard(const QString& id, const QString& suffix);
    void list();
    void show();
    void apply(const QStringList& ids);
    QStringList matching(const QStringList& terms) const;
    void done(int status);

    FleetOptions m_options;
    FleetView m_view;
    QTimer m_deadline;
    QSet<QString> m_asked;
    int m_askTotal = 0;
    std::function<void()> m_then;
    std::unique_ptr<ProgressBar> m_progress;
    std::unique_ptr<ChangeRun> m_run;
    bool m_done = false;
};
