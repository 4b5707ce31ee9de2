/*
 * Wraps one validation result document and turns it into the values the screens read. Every
 * accessor reads m_data when called, so nothing is cached and a copy or assignment carries the
 * whole result. type() names the raw typeCode(), denyReason() maps denyReasonId() to translated
 * text, and details() picks type-specific fields into a map that always starts from
 * defaultDetails(). toMap() gathers the same values into one map, and convertTimestamp() turns the
 * service's UTC text into local time.
 */
#include "Transaction.h"

#include "EnumValue.h"

#include <QDate>
#include <QTime>

#include <limits>

namespace {

// Screens show these figures; an absurd count from the service must not overflow.
int clampToInt(qint64 value)
{
    // Bounds the value to int's range before narrowing, so a value beyond it becomes int's max or
    // min instead of wrapping.
    return int(qBound<qint64>(std::numeric_limits<int>::min(), value, std::numeric_limits<int>::max()));
}

} // namespace

Transaction::Transaction(QObject* parent)
    : QObject(parent)
{
}

Transaction::Transaction(const QJsonObject& data, QObject* parent)
    : QObject(parent)
    , m_data(data)
{
}

Transaction::Transaction(const Transaction& other)
    : QObject(nullptr)
    , m_data(other.m_data)
{
}

Transaction& Transaction::operator=(const Transaction& other)
{
    m_data = other.m_data;
    return *this;
}

bool Transaction::valid() const
{
    // An absent or non-boolean "result" reads as false, so an empty document is an invalid result.
    return m_data.value(QStringLiteral("result")).toBool();
}

Transaction::Type Transaction::type() const
{
    // Codes with no enumerator, such as 1 or 3 in the gaps, fall back to Unknown; typeCode() keeps
    // the raw number.
    return EnumValue::fromInt<Type>(typeCode()).value_or(Unknown);
}

int Transaction::typeCode() const
{
    return m_data.value(QStringLiteral("type")).toInt();
}

int Transaction::denyReasonId() const
{
    // A missing "denyReason" object or "id" gives 0, which reaches the default case below.
    return m_data.value(QStringLiteral("denyReason")).toObject().value(QStringLiteral("id")).toInt();
}

QString Transaction::denyReason() const
{
    const int id = denyReasonId();
    // The whole range 250 to 255 is tested before the switch, so none of those ids needs its own
    // case.
    if (id >= 250 && id <= 255)
        return tr("The card is blocked");

    switch (id) {
    case 100: return tr("The ticket is invalid");
    case 101: return tr("The ticket has expired");
    case 102: return tr("The ticket is not allowed in this route");
    case 103: return tr("The ticket has already been validated");
    case 104: return tr("The ticket is not yet active");
    case 105: return tr("Please try again");
    case 106: return tr("The ticket does not belong to this operator");
    case 107: return tr("The ticket has an invalid passenger profile");
    case 108: return tr("The ticket is not allowed in this axis");
    case 109: return tr("The ticket is not allowed in this zone");
    case 110: return tr("The ticket has invalid timestamp");
    case 200: return tr("The card is invalid");
    case 201: return tr("The card has expired");
    case 202: return tr("The card is not allowed in this route");
    case 203: return tr("The card has already been validated");
    case 204: return tr("The card does not have enough trips");
    case 205: return tr("The card does not have sufficient balance");
    case 206: return tr("This card can no longer be used");
    case 207: return tr("The card has already been validated");
    case 208: return tr("The card is not active");
    case 209: return tr("The card does not belong to this operator");
    case 300: return tr("The product is blocked");
    case 301: return tr("The product is not yet active");
    case 500: return tr("Internal Error");
    // Any id not listed, including the 0 an absent reason gives, reads as an unknown error.
    default: return tr("Unknown Error");
    }
}

QString Transaction::ticketId() const
{
    return m_data.value(QStringLiteral("ticketId")).toString();
}

QString Transaction::fareProduct() const
{
    return m_data.value(QStringLiteral("fareProductName")).toString();
}

QString Transaction::passengerType() const
{
    return m_data.value(QStringLiteral("passengerTypeName")).toString();
}

QVariantMap Transaction::details() const
{
    // Starting from the defaults keeps every key present whatever the type, so types without a
    // case here (CardEMV, CardPassengerTypeUpdate, Unknown) return the defaults unchanged.
    QVariantMap details = defaultDetails();
    const QJsonObject card = m_data.value(QStringLiteral("card")).toObject();
    // Both balances are read once for all cases; a card without them reads 0 for each.
    const qint64 balanceBefore = card.value(QStringLiteral("balanceBefore")).toInt();
    const qint64 balanceAfter = card.value(QStringLiteral("balanceAfter")).toInt();

    switch (type()) {
    case Barcode: {
        const QJsonObject barcode = m_data.value(QStringLiteral("barcode")).toObject();
        details[QStringLiteral("fromStopGroupName")] = barcode.value(QStringLiteral("fromStopGroupName")).toString();
        details[QStringLiteral("toStopGroupName")] = barcode.value(QStringLiteral("toStopGroupName")).toString();
        details[QStringLiteral("transferRemainingMin")] = barcode.value(QStringLiteral("transferRemainingMin")).toInt();
        break;
    }
    case CardEPurse:
    case CardCappingEPurse:
        // The integer balances are divided by 100: with balanceBefore 250 and balanceAfter 180
        // this gives deducted 0.7 and remaining 1.8. The difference is taken in qint64 before the
        // conversion.
        details[QStringLiteral("deducted")] = double(balanceBefore - balanceAfter) / 100.0;
        details[QStringLiteral("remaining")] = double(balanceAfter) / 100.0;
        break;
    case CardPeriodPass: {
        const QJsonObject pass = card.value(QStringLiteral("periodPass")).toObject();
        const QJsonValue minutes = pass.value(QStringLiteral("remainingMinutes"));
        // A present "remainingMinutes" wins even when it is 0; only an absent or null one falls
        // back to days times 1440 minutes, so 3 days give 4320. The product is formed in qint64 so
        // a large day count cannot overflow int.
        const qint64 remaining = (minutes.isUndefined() || minutes.isNull())
            ? qint64(pass.value(QStringLiteral("remainingDays")).toInt()) * 1440
            : qint64(minutes.toInt());
        details[QStringLiteral("activationTimestamp")] =
            convertTimestamp(pass.value(QStringLiteral("activationTimestamp")).toString());
        details[QStringLiteral("remaining")] = clampToInt(remaining);
        // The expiry is now plus the remaining minutes, e.g. 4320 minutes adds 259200 seconds; it
        // uses the unclamped value.
        details[QStringLiteral("expires")] = QDateTime::currentDateTime().addSecs(remaining * 60);
        break;
    }
    case CardStoredJourneys:
    case CardCappingStoredJourneys:
    case CardTransfer: {
        const QJsonObject journeys = card.value(QStringLiteral("storedJourneys")).toObject();
        details[QStringLiteral("activationTimestamp")] =
            convertTimestamp(journeys.value(QStringLiteral("activationTimestamp")).toString());
        // Here "remaining" is the journey count after this validation, an int rather than the
        // money figure other cases store.
        details[QStringLiteral("remaining")] = journeys.value(QStringLiteral("after")).toInt();
        details[QStringLiteral("transferRemainingMin")] = journeys.value(QStringLiteral("transferRemainingMin")).toInt();
        break;
    }
    case CardTransferEPurse:
        // Nothing is shown as deducted for this type; only the balance after is reported.
        details[QStringLiteral("deducted")] = 0;
        details[QStringLiteral("remaining")] = double(balanceAfter) / 100.0;
        details[QStringLiteral("transferRemainingMin")] =
            card.value(QStringLiteral("ePurse")).toObject().value(QStringLiteral("transferRemainingMin")).toInt();
        break;
    default:
        break;
    }
    return details;
}

QVariantMap Transaction::ticket() const
{
    return {};
}

QVariantMap Transaction::toMap() const
{
    return {
        { QStringLiteral("valid"), valid() },
        { QStringLiteral("type"), typeCode() },
        { QStringLiteral("denyReason"), denyReason() },
        { QStringLiteral("denyReasonId"), denyReasonId() },
        { QStringLiteral("fareProduct"), fareProduct() },
        // The screens bind to this spelling.
        { QStringLiteral("passengeType"), passengerType() },
        { QStringLiteral("details"), details() },
    };
}

QDateTime Transaction::convertTimestamp(const QString& text)
{
    // Date and time are read apart and joined as UTC: reading the whole text as
    // local time first would shift or lose instants that fall into a local
    // daylight-saving gap.
    if (text.size() != 20 || text.at(10) != QLatin1Char('T') || text.at(19) != QLatin1Char('Z'))
        return {};
    // Only the exact form yyyy-MM-ddTHH:mm:ssZ passes the check above; fractional seconds, offsets
    // or any other length give an invalid QDateTime, which the details maps carry as is.
    const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    // Field values out of range, such as month 13 or hour 25, fail to parse and also give an
    // invalid result.
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC).toLocalTime();
}

QVariantMap Transaction::defaultDetails()
{
    // Every key details() may fill, with zero or empty values, so screens can bind to any of them
    // whatever the type.
    return {
        { QStringLiteral("fromStopGroupName"), QString() },
        { QStringLiteral("toStopGroupName"), QString() },
        { QStringLiteral("deducted"), 0.0 },
        { QStringLiteral("remaining"), 0.0 },
        { QStringLiteral("activationTimestamp"), QDateTime() },
        { QStringLiteral("expires"), QDateTime() },
        { QStringLiteral("transferRemainingMin"), 0 },
    };
}
