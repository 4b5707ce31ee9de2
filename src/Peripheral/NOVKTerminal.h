#pragma once

#include "NOKVTerminalConfig.h"
#include "ServiceProxy.h"
#include "Transaction.h"
#include "ValidatorBarcode.h"
#include "ValidatorRfid.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace manager {

// Proxy of the terminal's validation service: its status word with a numbered
// reason, its readers, its configuration, and its card and ticket events.
//
// The idle screen follows status and reason. Most faults pass the status
// through "offline" back to "online" and then set the reason, so listeners of
// statusChanged() hear about every faulty status message, while
// reasonChanged() fires only when the fault itself changes.
class NOVKTerminal : public ServiceProxy {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString reason READ reason NOTIFY reasonChanged)
    Q_PROPERTY(QString version READ version NOTIFY versionChanged)
    Q_PROPERTY(QString route READ route NOTIFY routeChanged)
    Q_PROPERTY(QString vehicle READ vehicle NOTIFY vehicleChanged)
    Q_PROPERTY(NOKVTerminalConfig* config READ config NOTIFY configChanged)
    Q_PROPERTY(ValidatorBarcode* barcode READ barcode NOTIFY barcodeChanged)
    Q_PROPERTY(ValidatorRfid* rfid READ rfid NOTIFY rfidChanged)

public:
    NOVKTerminal(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    QString status() const { return m_status; }
    QString reason() const { return m_reason; }
    QString reasonCode() const { return m_reasonCode; }
    QString version() const { return m_version; }
    QString route() const { return m_route; }
    QString vehicle() const { return m_vehicle; }
    NOKVTerminalConfig* config() { return &m_config; }
    ValidatorBarcode* barcode() { return &m_barcode; }
    ValidatorRfid* rfid() { return &m_rfid; }

    // The reader's card type code (one bit per chip family) as a name;
    // combinations and unknown codes give "Unknown".
    static QString mapCardType(int code);
    static QString mapRfidState(int state);

    // Empty when url is an address the validator can use, otherwise why not.
    Q_INVOKABLE QString obuUrlProblem(const QString& url) const;

public slots:
    // Reader commands go out only when the reader's reported state calls for
    // them; the new state comes back on the status topic.
    void enableBarcode();
    void disableBarcode();
    void enableRfid();
    void disableRfid();
    // Sends the configuration; refused, with a warning, while the OBC URL
    // has no host or no port from 1 to 65535.
    void saveConfig();
    void refreshConfig();

signals:
    void statusChanged();
    void reasonChanged();
    void versionChanged();
    void routeChanged();
    void vehicleChanged();
    void configChanged();
    void barcodeChanged();
    void rfidChanged();
    void cardDetected(QString uid, QString type);
    void cardRemoved();
    void cardRetry();
    void ticketValidated(Transaction transaction);
    void maintenanceBarcodeScanned(QJsonObject data);

protected:
    bool accepts(const QString& topic) const override;

private:
    // Whether a switch to wanted must be sent; records it as asked when so.
    static bool readerSwitchNeeded(std::optional<bool>& asked, bool reported, bool wanted);
    void onInfoReceived(const QJsonObject& object);
    void onStatusReceived(const QJsonObject& object);
    void onConfigReceived(const QJsonObject& object);
    void onCardFoundReceived(const QJsonObject& object);
    void onTicketReceived(const QJsonObject& object);
    void onDisconnected();

    void setStatus(const QString& status);
    void setReason(const QString& reason, const QString& code);
    // Passes the status through "offline" first, so that every faulty status
    // message reaches the idle screen, then records the fault.
    void reportFault(const QString& reason, const QString& code);

    QString m_status;
    QString m_reason;
    QString m_reasonCode;
    QString m_version;
    QString m_route;
    QString m_vehicle;
    NOKVTerminalConfig m_config;
    ValidatorBarcode m_barcode;
    ValidatorRfid m_rfid;
    // The last switch sent to each reader, if any.
    std::optional<bool> m_rfidAsked;
    std::optional<bool> m_barcodeAsked;
};

} // namespace manager
