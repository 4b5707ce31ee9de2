#pragma once

#include "Card.h"
#include "Saturating.h"

#include <QDateTime>
#include <QList>

#include <optional>

// The record written onto every card issued at the entry gate.
class NOVKv1Card : public Card {
public:
    using Ptr = QSharedPointer<NOVKv1Card>;

    static constexpr char Name[] = "NOVKv1";

    struct Usage {
        QString type;
        QString deviceId;
        QString locationId;
        QDateTime timestamp;
        int usageCounter = 0;
    };

    NOVKv1Card();

    QString status() const { return m_status; }
    int customsId() const { return m_customsId; }
    int usageCounter() const { return m_usageCounter; }
    // Entries read from the card; those added here are written back instead.
    QList<Usage> usageLogs() const { return m_usageLog; }
    std::optional<Usage> lastUsage() const;

    void setStatus(const QString& status) { m_status = status; }
    void setCustomsId(int customsId) { m_customsId = customsId; }
    // A counter read at the top of its range stays there.
    void incrUsageCounter(int n) { m_usageCounter = Saturating::add(m_usageCounter, n); }
    void addUsageLog(const Usage& usage);
    // Stamped now, with the counter as it stands: increment it first to record the new value.
    void addUsageLog(const QString& type, const QString& deviceId, const QString& locationId);

    QJsonObject data() const override;
    void setData(const QJsonObject& data) override;

    static Ptr fromJson(const QJsonObject& object);

private:
    QString m_status = QStringLiteral("available");
    int m_customsId = 0;
    int m_usageCounter = 0;
    QList<Usage> m_usageLog;
    QList<Usage> m_newUsageLog;
};

Q_DECLARE_METATYPE(NOVKv1Card::Ptr)
