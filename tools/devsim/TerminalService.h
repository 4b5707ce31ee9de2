#pragma once

#include "SimulatedService.h"

// The terminal's validation service: it validates tickets read by the
// validator's card and barcode readers and reports the results, its own
// health flags, the readers' information and its configuration. The state of
// its card reader is the one the reader service reports.
class TerminalService : public SimulatedService {
    Q_OBJECT
public:
    // barcodeBase: where the barcode reader's enable and disable switches live.
    TerminalService(ServiceLink& link, const QString& base, const QString& barcodeBase,
                    QObject* parent = nullptr);

    // Product kinds by console name, with the validation result's type codes.
    static int kindCode(const QString& kind, bool* ok);
    // A validation result as the service reports it.
    QJsonObject transaction(bool valid, int type, int denyReason);

    bool barcodeEnabled() const { return m_barcodeEnabled; }
    int passbackSecs() const { return m_passbackTime; }
    bool hasRfid() const;

    void setFlag(const QString& flag, bool on);
    void setNtpReported(bool reported);
    void publishTicket(bool card, const QJsonObject& transaction);
    void publishMaintenanceBarcode(const QJsonObject& content);

    void subscribe() override;
    void publishState() override;
    QList<ConsoleCommand> commands() override;
    QString summary() const override;

    // What the reader service reports about the validator's card reader.
    void setReaderState(int state, const QString& error, bool serviceUp);

protected:
    bool handleMessage(const QString& topic, const QByteArray& payload) override;
    bool reportsLiveness() const override { return true; }

private:
    void publishInfo();
    void publishStatus();
    void publishConfig();
    void applyConfig(const QJsonObject& doc);

    QString m_barcodeBase;
    bool m_init = false;
    bool m_hasRfid = true;
    bool m_hasObu = true;
    bool m_hasNtp = true;
    bool m_ntpReported = true;
    bool m_hasRoute = true;
    QString m_vehicle = "SIM-VEHICLE-0042";
    QString m_route = "Axis 1 - Harbour";
    bool m_barcodeActive = true;
    bool m_barcodeEnabled = false;
    int m_readerState = 1;
    QString m_readerError;
    bool m_readerUp = true;
    QString m_obuHost = "127.0.0.1";
    int m_obuPort = 1883;
    QString m_obuUser = "obu";
    QString m_obuPassword;
    int m_passbackTime = 30;
    bool m_qrPassback = true;
    int m_ticketSerial = 0;
    int m_balance = 2500;  // cents on the simulated e-purse
};
