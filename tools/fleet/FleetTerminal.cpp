/*
 * Turns what the broker has recorded about one terminal into the values the console prints and
 * filters on. availability() combines the kept status with the bridge's notice, the text accessors
 * read the info object, and setting() splits a "group/name" key into a lookup in the config
 * object. matches() evaluates one filter term, trying the named keys first and otherwise comparing
 * a configuration setting through text().
 */
#include "FleetTerminal.h"

#include <QRegularExpression>

FleetTerminal::Availability FleetTerminal::availability() const
{
    // With no status yet, a bridge known down gives Unreachable; a bridge never heard (-1) or up
    // gives Unknown.
    if (!statusSeen)
        return bridge == 0 ? Availability::Unreachable : Availability::Unknown;
    // A status saying the service is not running gives Down whatever the bridge says; a running
    // one with a bridge never heard still counts as Up.
    if (!running)
        return Availability::Down;
    // The status the central broker keeps is the last one that crossed;
    // a bridge that went down carries no news of the terminal since.
    return bridge == 0 ? Availability::Unreachable : Availability::Up;
}

QString FleetTerminal::availabilityText() const
{
    switch (availability()) {
    case Availability::Up:
        return QStringLiteral("up");
    case Availability::Down:
        return QStringLiteral("down");
    case Availability::Unreachable:
        return QStringLiteral("unreachable");
    case Availability::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString FleetTerminal::gate() const
{
    const QJsonValue entry = setting(QStringLiteral("gui/isEntryGate"));
    if (entry.isUndefined())
        return QString();
    // Any value whose text is not "true" counts as exit, including "false", a number, or an array
    // or object whose text is empty.
    return text(entry) == QLatin1String("true") ? QStringLiteral("entry") : QStringLiteral("exit");
}

QString FleetTerminal::version() const
{
    return info.value(QLatin1String("version")).toString();
}

QString FleetTerminal::validatorVersion() const
{
    return info.value(QLatin1String("validatorVersion")).toString();
}

QString FleetTerminal::lastFault() const
{
    const QJsonObject fault = info.value(QLatin1String("lastFault")).toObject();
    if (fault.isEmpty())
        return QString();
    // A fault object missing one field still yields the space, e.g. " door jammed" without a
    // timestamp.
    return fault.value(QLatin1String("timestamp")).toString() + QLatin1Char(' ')
        + fault.value(QLatin1String("description")).toString();
}

QJsonValue FleetTerminal::setting(const QString& key) const
{
    // Only the first slash splits, so "a/b/c" looks up name "b/c" in group "a"; a missing group
    // gives an empty object and so an undefined value.
    const int slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return QJsonValue(QJsonValue::Undefined);
    return config.value(key.left(slash)).toObject().value(key.mid(slash + 1));
}

QString FleetTerminal::text(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Fifteen significant digits print whole numbers without a fraction: 7.0 gives "7", 0.5
        // gives "0.5".
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::String:
        return value.toString();
    // Null, arrays and objects give empty text.
    default:
        return QString();
    }
}

bool FleetTerminal::matches(const QString& term) const
{
    const int equals = term.indexOf(QLatin1Char('='));
    // No '=' or an empty key ("=x") matches nothing; an empty value is allowed, so "version="
    // matches terminals whose info has not come.
    if (equals <= 0)
        return false;
    const QString key = term.left(equals);
    const QString wanted = term.mid(equals + 1);
    if (key == QLatin1String("id"))
        return QRegularExpression(QRegularExpression::wildcardToRegularExpression(wanted)).match(id).hasMatch();
    if (key == QLatin1String("up"))
        return (isUp() ? QLatin1String("true") : QLatin1String("false")) == wanted;
    if (key == QLatin1String("gate"))
        return gate() == wanted;
    if (key == QLatin1String("version"))
        return version() == wanted;
    if (key == QLatin1String("validator"))
        return validatorVersion() == wanted;
    if (key == QLatin1String("technician"))
        return (technician ? QLatin1String("true") : QLatin1String("false")) == wanted;
    // Any other key is a configuration setting; a key without '/' is undefined and never matches.
    const QJsonValue value = setting(key);
    return !value.isUndefined() && text(value) == wanted;
}
