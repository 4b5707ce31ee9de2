/*
 * Builds the one table of settings on first use from small helper builders and checks values
 * against it. fromText reads file or command-line text as the setting's type and hands it to
 * fromValue. fromValue checks the value's type, then the range for numbers, or checkText and
 * checkFormat for texts. problem, describe, shown and isSecret each look the key up with find
 * first. Each check returns an empty string on success and a short reason otherwise.
 */
#include "SettingsSchema.h"

#include "Secrets.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>
#include <QtMath>

namespace {

using Setting = SettingsSchema::Setting;
using Type = SettingsSchema::Type;
using Format = SettingsSchema::Format;

// Base of the builders below: every field not set here keeps the Setting defaults, such as range 0
// to 0, length 256, any text, not secret.
Setting described(const char* key, Type type, const QVariant& value)
{
    Setting setting;
    setting.key = QString::fromUtf8(key);
    setting.type = type;
    setting.defaultValue = value;
    return setting;
}

Setting flag(const char* key, bool value)
{
    return described(key, Type::Bool, value);
}

Setting number(const char* key, int value, int minimum, int maximum)
{
    Setting setting = described(key, Type::Int, value);
    setting.minimum = minimum;
    setting.maximum = maximum;
    return setting;
}

Setting text(const char* key, const char* value, Format format = Format::AnyText, int maxLength = 256)
{
    Setting setting = described(key, Type::Text, QString::fromUtf8(value));
    setting.format = format;
    setting.maxLength = maxLength;
    return setting;
}

Setting secret(Setting setting)
{
    setting.secret = true;
    return setting;
}

Setting localOnly(Setting setting)
{
    setting.localOnly = true;
    return setting;
}

Setting oneOf(Setting setting, const QStringList& allowed)
{
    setting.allowed = allowed;
    return setting;
}

// find returns the first setting with a key while defaults() keeps the last one inserted, so each
// key must appear once for the two to agree.
QVector<Setting> buildTable()
{
    return {
        number("log/level", 2, 0, 4),
        flag("log/syslog", true),
        flag("log/stderr", true),
        flag("log/color", false),
        text("mqtt/host", "localhost", Format::HostName, 253),
        number("mqtt/port", 1883, 1, 65535),
        text("mqtt/username", ""),
        secret(text("mqtt/password", "")),
        text("mqtt/base", "quvo/ui", Format::Topic),
        secret(text("gui/settingsPin", "8264", Format::Pin)),
        flag("gui/showCursor", true),
        flag("gui/isEntryGate", true),
        flag("gui/errorOccured", false),
        localOnly(text("gui/deviceId", "/etc/serialnumber", Format::Path, 1024)),
        text("gui/errorMessageScreen", "", Format::AnyText, 1024),
        oneOf(text("gui/locale", "el_GR"), { "en_US", "en_IE", "el_GR" }),
        // One day at most: the display-off timer counts milliseconds in an int.
        number("gui/displayOffMin", 3, 0, 1440),
        number("gui/shutdownDelaySec", 60, 5, 900),
        flag("gui/showErrorDesc", false),
        text("gui/screenSaverBg", "black", Format::Colour, 64),
        localOnly(text("gui/screenSaverImg", "qrc:/qml/images/Icons/orvo-logo-top-gr.svg", Format::Path, 1024)),
        number("gui/animSwitchSec", 0, 0, 3600),
        number("gui/currentErrorScreen", 0, 0, 8),
        text("topics/barcode", "quvo/barcode", Format::Topic),
        text("topics/diz", "quvo/diz", Format::Topic),
        text("topics/board", "quvo/board", Format::Topic),
        text("topics/inspector", "quvo/inspector", Format::Topic),
        text("topics/network", "quvo/network", Format::Topic),
        text("topics/device", "quvo/device", Format::Topic),
        text("topics/rfid", "quvo/rfid", Format::Topic),
        text("topics/dispenser", "quvo/dispenser", Format::Topic),
    };
}

QString typeName(Type type)
{
    switch (type) {
    case Type::Bool:
        return QStringLiteral("true or false");
    case Type::Int:
        return QStringLiteral("a whole number");
    case Type::Text:
        break;
    }
    return QStringLiteral("a text");
}

// For example log/level gives "not between 0 and 4".
QString rangeReason(const Setting& setting)
{
    return QStringLiteral("not between %1 and %2").arg(setting.minimum).arg(setting.maximum);
}

} // namespace

const QVector<Setting>& SettingsSchema::all()
{
    // Built once, on the first call; the pointers find returns point into this table and stay
    // valid for the rest of the run.
    static const QVector<Setting> table = buildTable();
    return table;
}

const Setting* SettingsSchema::find(const QString& key)
{
    for (const Setting& setting : all()) {
        if (setting.key == key)
            return &setting;
    }
    return nullptr;
}

QVariantMap SettingsSchema::defaults()
{
    QVariantMap map;
    for (const Setting& setting : all())
        map.insert(setting.key, setting.defaultValue);
    return map;
}

bool SettingsSchema::isSecret(const QString& key)
{
    const Setting* setting = find(key);
    // A key outside the table is still secret when its name says so, e.g. "obu_password".
    return setting ? setting->secret : Secrets::isSecretName(key);
}

QString SettingsSchema::checkText(const Setting& setting, const QString& text)
{
    // Length counts UTF-16 code units, so a character outside the basic plane counts as two.
    if (text.size() > setting.maxLength)
        return QStringLiteral("longer than %1 characters").arg(setting.maxLength);
    // The comparison is of whole texts and case-sensitive: "en_us" is not "en_US".
    if (!setting.allowed.isEmpty() && !setting.allowed.contains(text))
        return QStringLiteral("not one of ") + setting.allowed.join(QStringLiteral(", "));
    for (const QChar c : text) {
        // Only AnyText may hold line feeds; tabs and every other control character fail whatever
        // the format.
        if (c.category() == QChar::Other_Control && !(setting.format == Format::AnyText && c == QLatin1Char('\n')))
            return QStringLiteral("holds control characters");
    }

    return checkFormat(setting.format, text);
}

QString SettingsSchema::checkFormat(Format format, const QString& text)
{
    static const QRegularExpression hostName(
        QStringLiteral("^(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$"));
    // Any text of hex digits, colons and dots holding at least one colon counts as IPv6, e.g.
    // "fe80::1" or "::".
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*$"));
    // The whole group is optional, so an empty text matches: no PIN set.
    static const QRegularExpression pin(QStringLiteral("^(?:[0-9]{4,12})?$"));
    static const QRegularExpression ipv4(
        QStringLiteral("^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));

    switch (format) {
    case Format::AnyText:
        break;
    case Format::HostName:
        if (!hostName.match(text).hasMatch() && !ipv6.match(text).hasMatch())
            return QStringLiteral("not a host name or address");
        break;
    case Format::Topic:
        // A topic must be non-empty with no surrounding spaces. "#" and "+" are refused anywhere,
        // even inside a level.
        if (text.trimmed().isEmpty() || text.trimmed() != text || text.contains(QLatin1Char('#'))
            || text.contains(QLatin1Char('+')))
            return QStringLiteral("not a topic without wildcards");
        break;
    case Format::Colour:
        if (!QColor::isValidColor(text))
            return QStringLiteral("not a colour");
        break;
    case Format::Pin:
        if (!pin.match(text).hasMatch())
            return QStringLiteral("not 4 to 12 digits");
        break;
    case Format::Path:
        if (text.trimmed().isEmpty())
            return QStringLiteral("empty");
        break;
    case Format::ServiceUrl: {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            return QStringLiteral("not a URL");
        if (url.host().isEmpty() || !checkFormat(Format::HostName, url.host()).isEmpty())
            return QStringLiteral("no host");
        if (url.port() < 1)
            return QStringLiteral("no port from 1 to 65535");
        break;
    }
    case Format::IPv4:
        if (!ipv4.match(text).hasMatch())
            return QStringLiteral("not an IPv4 address");
        break;
    }
    return QString();
}

QVariant SettingsSchema::fromValue(const Setting& setting, const QVariant& value, QString* reason)
{
    QString why;
    QVariant typed;
    // The stored type decides, not whether it could be converted: the text "true" is not a Bool
    // here.
    const int type = value.userType();
    switch (setting.type) {
    case Type::Bool:
        if (type == QMetaType::Bool)
            typed = value.toBool();
        else
            why = QStringLiteral("not ") + typeName(setting.type);
        break;
    case Type::Int: {
        const bool numeric = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
            || type == QMetaType::ULongLong || type == QMetaType::Double;
        const double number = value.toDouble();
        // E.g. 1883.0 passes and becomes 1883, while 1883.5, NaN or infinity fail as not a number,
        // and 70000 for mqtt/port fails the range. The range is checked on the double before the
        // int cast, so a LongLong past the int range is refused, not wrapped.
        if (!numeric || !qIsFinite(number) || number != std::floor(number))
            why = QStringLiteral("not ") + typeName(setting.type);
        else if (number < setting.minimum || number > setting.maximum)
            why = rangeReason(setting);
        else
            typed = int(number);
        break;
    }
    case Type::Text:
        if (type != QMetaType::QString)
            why = QStringLiteral("not ") + typeName(setting.type);
        else if ((why = checkText(setting, value.toString())).isEmpty())
            typed = value.toString();
        break;
    }
    // reason is written whenever given, empty on success.
    if (reason)
        *reason = why;
    return typed;
}

QVariant SettingsSchema::fromText(const Setting& setting, const QVariant& text, QString* reason)
{
    // Settings files hold text; a list only where a value had commas.
    const QString raw = text.userType() == QMetaType::QStringList ? text.toStringList().join(QLatin1Char(','))
                                                                  : text.toString();
    switch (setting.type) {
    case Type::Bool: {
        // Only true, false, 1 and 0 are read, in any case and with spaces ignored; "yes" or "on"
        // fall through to "not true or false".
        const QString word = raw.trimmed().toLower();
        if (word == QLatin1String("true") || word == QLatin1String("1"))
            return fromValue(setting, true, reason);
        if (word == QLatin1String("false") || word == QLatin1String("0"))
            return fromValue(setting, false, reason);
        break;
    }
    case Type::Int: {
        bool ok = false;
        // Base 10 only, so "0x10" fails. The qlonglong goes to fromValue as a LongLong, which does
        // the range check.
        const qlonglong number = raw.trimmed().toLongLong(&ok, 10);
        if (ok)
            return fromValue(setting, number, reason);
        break;
    }
    case Type::Text:
        return fromValue(setting, raw, reason);
    }
    // Reached only when the text could not be read as the setting's type.
    if (reason)
        *reason = QStringLiteral("not ") + typeName(setting.type);
    return QVariant();
}

QString SettingsSchema::problem(const QString& key, const QVariant& value)
{
    const Setting* setting = find(key);
    if (!setting)
        return QStringLiteral("no such setting");
    QString reason;
    fromValue(*setting, value, &reason);
    return reason;
}

QVariantMap SettingsSchema::describe(const QString& key)
{
    const Setting* setting = find(key);
    if (!setting)
        return {};
    // minimum and maximum stay 0 for settings that are not numbers, and allowed is empty unless
    // the setting lists choices.
    return { { QStringLiteral("minimum"), setting->minimum },
             { QStringLiteral("maximum"), setting->maximum },
             { QStringLiteral("allowed"), setting->allowed } };
}

QString SettingsSchema::shown(const QString& key, const QVariant& value)
{
    // A null value masks to empty, so an unset secret shows nothing rather than the mask.
    if (isSecret(key))
        return Secrets::mask(value.isNull() ? QString() : value.toString());
    QString text;
    if (value.userType() == QMetaType::QString)
        text = QStringLiteral("\"%1\"").arg(value.toString());
    else if (!value.isValid() || value.isNull())
        text = QStringLiteral("null");
    else
        text = QString::fromUtf8(
            QJsonDocument::fromVariant(QVariantList { value }).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    const int limit = 80;
    // Anything over 80 characters, quotes included, is cut to its first 80 followed by "...".
    if (text.size() > limit)
        text = text.left(limit) + QStringLiteral("...");
    return text;
}
