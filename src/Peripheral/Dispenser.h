#pragma once

#include "Deferred.h"
#include "ServiceProxy.h"

#include <QJsonObject>
#include <QString>

namespace manager {

// Proxy of the card dispenser service: a card stack with a transport that
// moves a card onto the reader position, out to the mouth, back in, or away.
// Mirrors the identity and the sensors, reports card events, and offers the
// transport operations as request/response calls.
class Dispenser : public ServiceProxy {
    Q_OBJECT
    Q_PROPERTY(QString manufacturer READ manufacturer NOTIFY manufacturerChanged)
    Q_PROPERTY(QString model READ model NOTIFY modelChanged)
    Q_PROPERTY(QString firmware READ firmware NOTIFY firmwareChanged)
    Q_PROPERTY(QString software READ software NOTIFY softwareChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool isJammed READ isJammed NOTIFY isJammedChanged)
    Q_PROPERTY(bool cardInMouth READ cardInMouth NOTIFY cardInMouthChanged)
    Q_PROPERTY(bool cardInRfid READ cardInRfid NOTIFY cardInRfidChanged)
    Q_PROPERTY(QString cartridge READ cartridge NOTIFY cartridgeChanged)

public:
    // code: 0 on success, the service's code when it refused, -1 when the
    // call itself failed (no answer, not connected, unreadable answer).
    struct Result {
        int code = 0;
        QString error;
    };

    Dispenser(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    QString manufacturer() const { return m_manufacturer; }
    QString model() const { return m_model; }
    QString firmware() const { return m_firmware; }
    QString software() const { return m_software; }
    QString cartridge() const { return m_cartridge; }
    bool active() const { return m_active; }
    bool isJammed() const { return m_jammed; }
    bool cardInMouth() const { return m_cardInMouth; }
    bool cardInRfid() const { return m_cardInRfid; }

    void setManufacturer(const QString& manufacturer);
    void setModel(const QString& model);
    void setFirmware(const QString& firmware);
    void setSoftware(const QString& software);
    void setActive(bool active);
    void setIsJammed(bool jammed);
    void setCardInMouth(bool cardInMouth);
    void setCardInRfid(bool cardInRfid);

    // Time-out of every call, 10000 ms unless set.
    int rpcTimeout() const { return m_rpcTimeout; }
    void setRpcTimeout(int msec) { m_rpcTimeout = msec; }
    // Length of the "second" that waitCollect() counts in, 1000 ms unless set.
    int collectSecond() const { return m_collectSecond; }
    void setCollectSecond(int msec) { m_collectSecond = msec; }

    Deferred<Result> accept();
    Deferred<Result> issue();
    Deferred<Result> eject();
    Deferred<Result> dispose();
    Deferred<Result> collect();
    Deferred<Result> enableAccept();
    Deferred<Result> disableAccept();
    // Resolves when the driver takes the card, rejects with "Timeout" after
    // the given seconds.
    Deferred<Result> waitCollect(int seconds);

signals:
    void manufacturerChanged();
    void modelChanged();
    void firmwareChanged();
    void softwareChanged();
    void activeChanged();
    void isJammedChanged();
    void cardInMouthChanged();
    void cardInRfidChanged();
    // Declared for the cartridge and sensor reports; no topic drives them yet.
    void cartridgeChanged();
    void sensorsChanged();
    void cardAccepted();
    void cardRemoved();
    void cardDisposed();

protected:
    void logParseFailure(const QString& topic, const QByteArray& payload, const QString& error) const override;

private:
    void onInfoReceived(const QJsonObject& object);
    void onStatusReceived(const QJsonObject& object);

    Deferred<Result> call(const QString& suffix);
    QString nextRpcId();

    QString m_manufacturer;
    QString m_model;
    QString m_firmware;
    QString m_software;
    bool m_active = false;
    bool m_jammed = false;
    bool m_cardInMouth = false;
    bool m_cardInRfid = false;
    QString m_cartridge;
    int m_rpcId = 0;
    int m_rpcTimeout = 10000;
    int m_collectSecond = 1000;
};

} // namespace manager

Q_DECLARE_METATYPE(manager::Dispenser::Result)
