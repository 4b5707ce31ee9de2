/*
 * Keeps an IPv4 setting as a map under five fixed keys, so it can be filled from and compared with
 * the map a connection record sends; each setter writes through store() and emits its signal only
 * on a real change.
 */
#include "IPv4.h"

namespace {
const QString AddressKey = QStringLiteral("address");
const QString NetmaskKey = QStringLiteral("netmask");
const QString GatewayKey = QStringLiteral("gateway");
const QString Dns0Key = QStringLiteral("dns0");
const QString Dns1Key = QStringLiteral("dns1");
} // namespace

IPv4::IPv4(QObject* parent)
    : QObject(parent)
{
}

// A key never stored reads as an empty string.
QString IPv4::address() const { return text(AddressKey); }
QString IPv4::mask() const { return text(NetmaskKey); }
QString IPv4::gateway() const { return text(GatewayKey); }
QString IPv4::dns0() const { return text(Dns0Key); }
QString IPv4::dns1() const { return text(Dns1Key); }

void IPv4::setAddress(const QString& address)
{
    if (store(AddressKey, address))
        emit addressChanged();
}

void IPv4::setMask(const QString& mask)
{
    if (store(NetmaskKey, mask))
        emit maskChanged();
}

void IPv4::setGateway(const QString& gateway)
{
    if (store(GatewayKey, gateway))
        emit gatewayChanged();
}

void IPv4::setDns0(const QString& dns0)
{
    if (store(Dns0Key, dns0))
        emit dns0Changed();
}

void IPv4::setDns1(const QString& dns1)
{
    if (store(Dns1Key, dns1))
        emit dns1Changed();
}

QVariantMap IPv4::toMap() const
{
    return m_data;
}

// A key missing from map is taken as empty, so fromMap() also empties any field the new map leaves
// out, such as a gateway stored earlier, and signals that change.
void IPv4::fromMap(const QVariantMap& map)
{
    setAddress(map.value(AddressKey).toString());
    setMask(map.value(NetmaskKey).toString());
    setGateway(map.value(GatewayKey).toString());
    setDns0(map.value(Dns0Key).toString());
    setDns1(map.value(Dns1Key).toString());
}

QString IPv4::text(const QString& key) const
{
    return m_data.value(key).toString();
}

bool IPv4::store(const QString& key, const QString& value)
{
    // An empty text set for the first time is recorded without a signal, so
    // that toMap() compares equal to the map it was filled from.
    const bool changed = text(key) != value;
    if (changed || !m_data.contains(key))
        m_data.insert(key, value);
    return changed;
}
