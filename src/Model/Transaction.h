#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

// One validation result as the terminal's validation service reports it.
// Read-only: every accessor derives its value from the stored document, so a
// copy carries everything the screens need.
class Transaction : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool valid READ valid CONSTANT)
    Q_PROPERTY(Type type READ type CONSTANT)
    Q_PROPERTY(int denyReasonId READ denyReasonId CONSTANT)
    Q_PROPERTY(QString denyReason READ denyReason CONSTANT)
    Q_PROPERTY(QString ticketId READ ticketId CONSTANT)
    Q_PROPERTY(QString fareProduct READ fareProduct CONSTANT)
    Q_PROPERTY(QString passengerType READ passengerType CONSTANT)
    Q_PROPERTY(QVariantMap details READ details CONSTANT)
    Q_PROPERTY(QVariantMap ticket READ ticket CONSTANT)

public:
    // Values are the service's "type" codes, gaps included.
    enum Type {
        Unknown = -1, // a code the service has no name for
        Barcode = 0,
        CardEPurse = 2,
        CardStoredJourneys = 5,
        CardPeriodPass = 8,
        CardEMV = 10,
        CardTransfer = 12,
        CardPassengerTypeUpdate = 13,
        CardTransferEPurse = 14,
        CardCappingEPurse = 15,
        CardCappingStoredJourneys = 16,
    };
    Q_ENUM(Type)

    explicit Transaction(QObject* parent = nullptr);
    explicit Transaction(const QJsonObject& data, QObject* parent = nullptr);
    // Results travel by value in the terminal proxy's ticketValidated signal;
    // a copy takes the document, never the parent.
    Transaction(const Transaction& other);
    Transaction& operator=(const Transaction& other);
    ~Transaction() override = default;

    bool valid() const;
    Type type() const;
    // The service's number as it came, named or not.
    int typeCode() const;
    int denyReasonId() const;
    QString denyReason() const;
    QString ticketId() const;
    QString fareProduct() const;
    QString passengerType() const;
    QVariantMap details() const;
    QVariantMap ticket() const;

    Q_INVOKABLE QVariantMap toMap() const;

    static QDateTime convertTimestamp(const QString& text);
    static QVariantMap defaultDetails();

private:
    QJsonObject m_data;
};

Q_DECLARE_METATYPE(Transaction)
