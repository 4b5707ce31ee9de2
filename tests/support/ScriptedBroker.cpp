/*
 * Implements a loopback MQTT broker for tests. The constructor listens on a free local port, and
 * each incoming socket gets a byte buffer in m_buffers that onReadable fills until a whole packet
 * can be cut out by its variable-length size field. handle() decodes each packet, answers it at
 * once (CONNACK, PUBACK or PUBREC, PUBCOMP, SUBACK, UNSUBACK, PINGRESP) and appends a Packet
 * record to m_packets. A SUBSCRIBE whose filter is set to Hold is parked in m_held until
 * release(). publish() writes QoS 0 packets to the connected clients, and indexOf and
 * waitForPacket search the record.
 */
#include "ScriptedBroker.h"

#include "WaitUntil.h"

namespace {

// Encodes the MQTT remaining length in groups of seven bits, lowest group first, with the top bit
// set while more bytes follow. For example, 321 gives 321 % 128 = 65 with 2 left over, so the
// bytes are 0xC1 and then 0x02.
QByteArray remainingLength(int length)
{
    QByteArray encoded;
    do {
        char digit = char(length % 128);
        length /= 128;
        if (length > 0)
            digit = char(digit | 0x80);
        encoded.append(digit);
    } while (length > 0);
    return encoded;
}

// A packet is the header byte, then the encoded body size, then the body.
QByteArray packet(quint8 header, const QByteArray& body)
{
    return char(header) + remainingLength(body.size()) + body;
}

// Writes a two-byte big-endian length before the UTF-8 bytes, so "ab" becomes 00 02 61 62.
QByteArray utf8String(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return char(bytes.size() >> 8) + QByteArray(1, char(bytes.size() & 0xff)) + bytes;
}

// Reads a length-prefixed string at pos and moves pos past it.
QString takeString(const QByteArray& body, int& pos)
{
    // When the length prefix does not fit, this returns a null QString and leaves pos where it
    // was.
    if (pos + 2 > body.size())
        return QString();
    const int length = (quint8(body.at(pos)) << 8) | quint8(body.at(pos + 1));
    const QString text = QString::fromUtf8(body.mid(pos + 2, length));
    pos += 2 + length;
    return text;
}

} // namespace

ScriptedBroker::ScriptedBroker(QObject* parent)
    : QTcpServer(parent)
{
    // Port 0 lets the system pick a free port, which tests read back through port().
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        // A single newConnection signal can stand for several sockets, so this drains all of them.
        while (QTcpSocket* socket = nextPendingConnection()) {
            m_clients.append(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Dropping the buffer here is what onReadable checks to stop working on a socket that
            // is gone.
            connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
        }
    });
}

void ScriptedBroker::release()
{
    // m_held is copied and emptied before the writes. Each SUBACK grants the QoS that was
    // requested, and the QPointer skips sockets that closed meanwhile.
    const QList<Held> held = m_held;
    m_held.clear();
    for (const Held& h : held) {
        if (h.socket)
            h.socket->write(packet(0x90, h.packetId + char(h.qos)));
    }
}

int ScriptedBroker::indexOf(int type, const QString& topic, int from) const
{
    // Pass the last found index plus one as from to step through repeated packets.
    for (int i = from; i < m_packets.size(); ++i) {
        if (m_packets.at(i).type == type && (topic.isNull() || m_packets.at(i).topic == topic))
            return i;
    }
    return -1;
}

bool ScriptedBroker::waitForPacket(int type, const QString& topic, int msec) const
{
    // The search starts at index 0, so a packet recorded before this call already counts.
    return waitUntil([&] { return indexOf(type, topic) >= 0; }, msec);
}

void ScriptedBroker::publish(const QString& topic, const QByteArray& payload, bool retain)
{
    // 0x30 is a QoS 0 PUBLISH and 0x31 adds the retain flag. QoS 0 carries no packet identifier.
    const QByteArray bytes = packet(retain ? 0x31 : 0x30, utf8String(topic) + payload);
    for (const QPointer<QTcpSocket>& client : qAsConst(m_clients)) {
        if (client && client->state() == QAbstractSocket::ConnectedState)
            client->write(bytes);
    }
}

void ScriptedBroker::onReadable(QTcpSocket* socket)
{
    // The buffer for each socket keeps partial packets between readyRead signals.
    QByteArray& buffer = m_buffers[socket];
    buffer.append(socket->readAll());
    for (;;) {
        // Fixed header: the type byte and up to four bytes of remaining length.
        int length = 0;
        int multiplier = 1;
        int pos = 1;
        bool complete = false;
        // For example, if the buffer starts 0x30 0x05, then pos ends at 2 and length is 5, so the
        // packet needs 7 bytes.
        while (pos < buffer.size() && pos <= 4) {
            const quint8 digit = quint8(buffer.at(pos++));
            length += (digit & 0x7f) * multiplier;
            multiplier *= 128;
            if (!(digit & 0x80)) {
                complete = true;
                break;
            }
        }
        // Nothing is consumed while the header or body is incomplete; the next readyRead parses
        // again from the start.
        if (!complete || buffer.size() < pos + length)
            return;
        const quint8 header = quint8(buffer.at(0));
        const QByteArray body = buffer.mid(pos, length);
        buffer.remove(0, pos + length);
        handle(socket, header, body);
        // The loop stops once this socket's buffer has left m_buffers, so it never touches a
        // removed entry.
        if (!m_buffers.contains(socket))
            return;
    }
}

void ScriptedBroker::handle(QTcpSocket* socket, quint8 header, const QByteArray& body)
{
    Packet seen;
    // The packet type is held in the upper four bits of the header.
    seen.type = header >> 4;
    int pos = 0;
    switch (seen.type) {
    case Connect:
        // This is a CONNACK with session-present 0 and return code 0, meaning accepted.
        socket->write(QByteArray("\x20\x02\x00\x00", 4));
        break;
    case Publish: {
        // QoS sits in bits 1 and 2, and retain in bit 0.
        seen.qos = (header >> 1) & 3;
        seen.retain = header & 1;
        seen.topic = takeString(body, pos);
        QByteArray packetId;
        if (seen.qos > 0) {
            packetId = body.mid(pos, 2);
            pos += 2;
        }
        seen.payload = body.mid(pos);
        // QoS 1 is answered with PUBACK (0x40) and QoS 2 with PUBREC (0x50), both echoing the
        // packet identifier.
        if (seen.qos == 1)
            socket->write(packet(0x40, packetId));
        else if (seen.qos == 2)
            socket->write(packet(0x50, packetId));
        break;
    }
    // PUBREL gets a PUBCOMP, and returning here keeps it out of the record.
    case 6: // PUBREL of a QoS 2 publication
        socket->write(packet(0x70, body.left(2)));
        return;
    case Subscribe: {
        const QByteArray packetId = body.left(2);
        pos = 2;
        seen.topic = takeString(body, pos);
        // Only the first filter of a SUBSCRIBE is read. Its requested QoS byte follows the filter,
        // or is taken as 0 when missing.
        seen.qos = pos < body.size() ? quint8(body.at(pos)) : 0;
        // Filters are looked up by exact string with no wildcard matching, and unknown ones are
        // granted.
        const Answer how = m_answers.value(seen.topic, Grant);
        if (how == Hold)
            m_held.append({ socket, packetId, seen.qos });
        else
            socket->write(packet(0x90, packetId + char(how == Refuse ? 0x80 : seen.qos)));
        break;
    }
    case Unsubscribe:
        pos = 2;
        seen.topic = takeString(body, pos);
        socket->write(packet(0xb0, body.left(2)));
        break;
    case PingRequest:
        socket->write(QByteArray("\xd0\x00", 2));
        break;
    case Disconnect:
        // The packet is recorded here because the return skips the common append below.
        m_packets.append(seen);
        socket->disconnectFromHost();
        return;
    default:
        break;
    }
    m_packets.append(seen);
}
