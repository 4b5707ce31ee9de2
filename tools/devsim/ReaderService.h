#pragma once

#include "FaultPlan.h"
#include "SimulatedService.h"

#include <QHash>
#include <QTimer>

// The contactless reader: an RF field that may hold one tag (brought by the
// dispenser or held there by hand), the card records stored on every chip it
// has formatted, and the request/response operations that drive it.
class ReaderService : public SimulatedService {
    Q_OBJECT
public:
    enum State { Init = 0, Idle = 1, Searching = 2, CardFound = 3, Updating = 4, Error = 5 };
    static const QString Template;

    ReaderService(ServiceLink& link, const QString& base, QObject* parent = nullptr);

    // Time the reader takes to notice a tag once its field is on.
    void setDetectMs(int msec) { m_detectMs = msec; }

    State state() const { return m_state; }
    QString error() const { return m_error; }
    bool autoread() const { return m_autoread; }
    QString tagInField() const { return m_tagUid; }
    // The card object ({"uid", "type", "template", "data"}) of a formatted
    // chip; empty for a chip the reader never formatted.
    QJsonObject chip(const QString& uid) const;
    FaultPlan& faults() { return m_faults; }

    // False while the field holds another tag.
    bool placeTag(const QString& uid, int type);
    // Takes the given tag (any tag when empty) out of the field.
    void removeTag(const QString& uid = QString());
    // An empty text clears the error (back to idle).
    void setError(const QString& text);
    void setUpdating(bool updating);

    void subscribe() override;
    void publishState() override;
    QList<ConsoleCommand> commands() override;
    QString summary() const override;

signals:
    void stateChanged(int state, const QString& error);

protected:
    bool handleMessage(const QString& topic, const QByteArray& payload) override;
    bool reportsLiveness() const override { return true; }

private:
    struct Chip {
        int type = 0;
        QString templateName;  // empty until formatted
        QJsonObject data;
    };
    void setState(State state);
    void publishStatus();
    void startField(bool autoread);
    void stopField();
    void detectTag();
    void handleOperation(const QString& operation, const QString& id, const QJsonObject& request);
    // The answer's error text, or empty when the operation may go ahead.
    QString refusal(const QString& operation, const QJsonObject& request) const;
    QJsonObject perform(const QString& operation, const QJsonObject& request);
    QJsonObject cardObject(const QString& uid, int usageLogs = -1) const;

    FaultPlan m_faults;
    State m_state = Idle;
    QString m_error;
    bool m_autoread = false;
    QString m_tagUid;
    int m_tagType = 0;
    QHash<QString, Chip> m_chips;
    int m_detectMs = 300;
    QTimer m_detect;
    int m_beeps = 0;
};
