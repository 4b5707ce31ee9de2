/*
 * Mirrors one network connection from a map: each field takes the incoming value and signals only
 * when it differs from what is held.
 */
#include "Connection.h"

#include "AssignChanged.h"

namespace manager {

Connection::Connection(QObject* parent)
    : QObject(parent)
    // Parented so that QML never takes ownership of the address record.
    , m_ipv4(this)
{
}

void Connection::fromMap(const QVariantMap& map)
{
    if (assignChanged(m_interface, map.value(QStringLiteral("interface")).toString()))
        emit interfaceChanged();
    if (assignChanged(m_state, map.value(QStringLiteral("stateStr")).toString()))
        emit stateChanged();
    if (assignChanged(m_type, map.value(QStringLiteral("typeStr")).toString()))
        emit typeChanged();

    // A missing "ipv4" entry gives an empty map; the address record is refilled, and ipv4Changed
    // sent, only when the map differs from the stored one.
    const QVariantMap ipv4 = map.value(QStringLiteral("ipv4")).toMap();
    if (ipv4 != m_ipv4.toMap()) {
        m_ipv4.fromMap(ipv4);
        emit ipv4Changed();
    }
}

} // namespace manager
