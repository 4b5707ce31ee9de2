#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaEnum>
#include <QString>

#include <cmath>
#include <limits>
#include <optional>

// The one way a number from outside (a message, a file) becomes an
// enumeration: only the values the enumeration names come through. Anything
// else is empty, and the caller turns it into its own defined "unknown"; a
// cast would leave the program holding a value the type cannot represent.
// Works for every enumeration declared with Q_ENUM.
class EnumValue {
public:
    template <typename E>
    static std::optional<E> fromInt(qint64 value)
    {
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return std::nullopt;
        if (!QMetaEnum::fromType<E>().valueToKey(int(value)))
            return std::nullopt;
        return static_cast<E>(value);
    }

    // Only whole numbers name a value: text, true, 2.5 or 1e300 do not.
    template <typename E>
    static std::optional<E> fromJson(const QJsonValue& value)
    {
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            || number != std::trunc(number))
            return std::nullopt;
        return fromInt<E>(qint64(number));
    }

    // The value as it came, for the log line that reports it.
    static QString text(const QJsonValue& value)
    {
        const QByteArray json = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    }
};
