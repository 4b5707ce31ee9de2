#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>

class FleetView;
class ProgressBar;

// One change set sent to a list of terminals, a few at a time, each once.
// A terminal's verdict is its first "/config/error" after the change set
// (refused), or a "/config" that holds the changes (applied); the request
// for its configuration that follows the change set makes sure one comes.
class ChangeRun : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        enum class Verdict { Applied, Refused, NotApplied, NoAnswer, NotSent };
        Verdict verdict = Verdict::NoAnswer;
        QString detail;
    };

    ChangeRun(FleetView& view, const QJsonObject& changes, int timeoutMs, ProgressBar& progress,
              QObject* parent = nullptr);
    // Terminals that are not up are not sent anything.
    void start(const QStringList& ids);
    // Ends the run at once: what was not answered yet is reported as such.
    void abandon(const QString& why);
    const QMap<QString, Outcome>& outcomes() const { return m_outcomes; }
    static QString text(const Outcome& outcome);

signals:
    void finished();

private:
    struct Pending {
        QElapsedTimer since;
        bool configSeen = false;
        QString holds;
    };

    void sendMore();
    void onHeard(const QString& id, const QString& suffix, const QByteArray& payload);
    void settle(const QString& id, Outcome::Verdict verdict, const QString& detail = QString());
    void checkTimeouts();
    // Empty when the configuration holds every change; else what differs.
    QString differences(const QJsonObject& config) const;

    FleetView& m_view;
    QJsonObject m_changes;
    int m_timeoutMs;
    ProgressBar& m_progress;
    QStringList m_queue;
    QMap<QString, Pending> m_pending;
    QMap<QString, Outcome> m_outcomes;
    int m_total = 0;
    QTimer m_clock;
};
