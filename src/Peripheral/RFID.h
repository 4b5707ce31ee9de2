#pragma once

#include "Card.h"
#include "Deferred.h"
#include "SAM.h"
#include "ServiceProxy.h"
#include "Tag.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QVector>
#include <QString>

namespace manager {

// Proxy of the contactless reader service that writes the cards handed out at
// the entry gate: its identity and state, the tag in the field, and the
// reader's operations as request/response calls.
class RFID : public ServiceProxy {
    Q_OBJECT
    Q_PROPERTY(QString uid READ uid NOTIFY uidChanged)
    Q_PROPERTY(QString manufacturer READ manufacturer NOTIFY manufacturerChanged)
    Q_PROPERTY(QString model READ model NOTIFY modelChanged)
    Q_PROPERTY(QString firmware READ firmware NOTIFY firmwareChanged)
    Q_PROPERTY(QString software READ software NOTIFY softwareChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    // As the service reports it. Idle: powered, RF field off; Searching: field
    // on, no tag; CardFound: a tag in the field.
    enum State {
        Init = 0,
        Idle = 1,
        Searching = 2,
        CardFound = 3,
        Update = 4,
        Error = 5,
    };
    Q_ENUM(State)

    struct Result {
        Tag::Ptr card;
        QString error;
    };

    RFID(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    QString uid() const { return m_uid; }
    QString manufacturer() const { return m_manufacturer; }
    QString model() const { return m_model; }
    QString firmware() const { return m_firmware; }
    QString software() const { return m_software; }
    QString error() const { return m_error; }
    State state() const { return m_state; }
    bool active() const { return m_state >= Idle && m_state <= CardFound; }
    QList<SAM*> sams() const { return m_sams; }
    Tag::Ptr activeCard() const { return m_activeTag; }

    static QString stateToStr(State state);

    void setUid(const QString& uid);
    void setManufacturer(const QString& manufacturer);
    void setModel(const QString& model);
    void setFirmware(const QString& firmware);
    void setSoftware(const QString& software);
    void setError(const QString& error);

    // Time-out of every call, 3000 ms unless set.
    void setRpcTimeout(int msec) { m_rpcTimeout = msec; }

    Deferred<Result> enable(bool autoread);
    Deferred<Result> disable();
    Deferred<Result> createCard(const QString& templateName);
    Deferred<Result> readCard(const QString& templateName, int usageLogs);
    Deferred<Result> writeCard(const Card::Ptr& card);
    // Resolves with the tag in the field: at once when there is one, else
    // with the next one to arrive. Rejects at once while the field is off,
    // unless an enable has succeeded and the state report that follows it
    // has not come yet; a report that shows the field off then rejects.
    Deferred<Result> waitCardFound(int msec);

public slots:
    void beepValid();
    void beepInvalid();

signals:
    void uidChanged();
    void manufacturerChanged();
    void modelChanged();
    void firmwareChanged();
    void softwareChanged();
    void stateChanged();
    void errorChanged();
    void activeCardChanged();
    void cardFound(Tag::Ptr tag);
    void cardRemoved(Tag::Ptr tag);
    void cardAutoread(Card::Ptr card);
    void cardAutoreadFailed(QString error);
    // Firmware update progress; no topic drives it yet.
    void updateProgress(int percent, int minutes, int seconds);

private:
    void onInfoReceived(const QJsonObject& object);
    void onStatusReceived(const QJsonObject& object);
    void onCardFoundReceived(const QJsonObject& object);
    void onCardRemovedReceived();
    void onAutoreadReceived(const QJsonObject& object);

    void setState(State state);
    // Settles the waits for a tag that a state report decides.
    void settleSearches();
    void setActiveCard(const Tag::Ptr& tag);
    Deferred<Result> call(const QString& suffix, const QJsonObject& request);
    QString nextRpcId();

    static Card::Ptr cardFactory(const QJsonObject& object);

    QString m_uid;
    QString m_manufacturer;
    QString m_model;
    QString m_firmware;
    QString m_software;
    State m_state = Init;
    QString m_error;
    QList<SAM*> m_sams;
    int m_rpcId = 0;
    Tag::Ptr m_activeTag;
    int m_rpcTimeout = 3000;
    // An enable succeeded and no state report has come since.
    bool m_fieldRequested = false;
    QVector<Deferred<Result>> m_searches;
};

} // namespace manager

Q_DECLARE_METATYPE(manager::RFID::Result)
