/*
 * Converts a tag's uid and chip type to and from the reader's JSON, where the type travels as its
 * integer code, and names the types for display.
 */
#include "Tag.h"

#include "EnumValue.h"

#include <QDebug>
#include <QHash>

Tag::Tag(const QString& uid, Type type)
    : m_uid(uid)
    , m_type(type)
{
}

QJsonObject Tag::toJson() const
{
    // The enum is written as its number, so MIFARE_DESFire becomes 256.
    return {
        { QStringLiteral("uid"), m_uid },
        { QStringLiteral("type"), int(m_type) },
    };
}

Tag::Ptr Tag::fromJson(const QJsonObject& object)
{
    return Ptr::create(object.value(QStringLiteral("uid")).toString(), typeFromJson(object));
}

Tag::Type Tag::typeFromJson(const QJsonObject& object)
{
    const QJsonValue code = object.value(QStringLiteral("type"));
    // A record with no type, or a null one, is None without a warning.
    if (code.isUndefined() || code.isNull())
        return None;
    if (const std::optional<Type> type = EnumValue::fromJson<Type>(code))
        return *type;
    qWarning().noquote() << "WARN: Unknown card type" << EnumValue::text(code) << "taken as" << typeToStr(None);
    return None;
}

QString Tag::typeToStr(Type type)
{
    static const QHash<int, QString> names = {
        { None, QStringLiteral("Unknown") },
        { ISO14443_4A, QStringLiteral("ISO14443-4A") },
        { ISO14443_4B, QStringLiteral("ISO14443-4B") },
        { MIFARE_Classic_1K, QStringLiteral("MIFARE Classic 1K") },
        { MIFARE_Classic_4K, QStringLiteral("MIFARE Classic 4K") },
        { MIFARE_Plus_2K, QStringLiteral("MIFARE Plus 2K") },
        { MIFARE_Plus_4K, QStringLiteral("MIFARE Plus 4K") },
        { MIFARE_Ultralight, QStringLiteral("MIFARE Ultralight") },
        { MIFARE_Mini, QStringLiteral("MIFARE Mini") },
        { MIFARE_DESFire, QStringLiteral("MIFARE DESFire") },
        { EMV, QStringLiteral("EMV") },
        { Other, QStringLiteral("Other") },
    };
    // A code with no entry, such as 5 from the bits of ISO14443_4A and MIFARE_Classic_1K together,
    // is named Unknown, as None is.
    return names.value(type, QStringLiteral("Unknown"));
}
