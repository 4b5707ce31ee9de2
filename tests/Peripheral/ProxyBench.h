#pragma once

#include "Broadcast.h"
#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "NotifyRecorder.h"
#include "ServicePeer.h"
#include "WaitUntil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiHash>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QtTest>


// A published body as JSON, or an object naming the parse error.
inline QJsonObject jsonBody(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonObject { { "unparsable", QString::fromUtf8(payload) } };
    return document.object();
}

// The program's MQTT client and a peer playing one device service, both on a
// broker the test program shares. The peer records everything published
// below the service's base topic.
//
//     ProxyBench bench(broker, "quvo/board");
//     QVERIFY(bench.start());
//     manager::Board board(bench.mqtt, bench.base);
//     QVERIFY(bench.sync());                       // the proxy's subscriptions hold
//     QVERIFY(bench.deliver("/status", "{}"));     // the proxy has handled it
//     board.setLedOff(); QVERIFY(bench.sync());    // everything sent has arrived
//     QCOMPARE(bench.sent("/led/off/request/1").size(), 1);
class ProxyBench {
public:
    ProxyBench(const MqttBroker& broker, const QString& base)
        : base(base)
        , peer(broker.port())
    {
        static int clients = 0;
        mqtt.setHostname(broker.host());
        mqtt.setPort(broker.port());
        mqtt.setClientId(QStringLiteral("bench_%1").arg(++clients));
        mqtt.setRetryMillis(200);
    }

    // Connects the peer and the program's client. Proxies created before this
    // see their first connection; those created after subscribe at once.
    bool start()
    {
        return peer.connectToBroker() && peer.subscribe(base + QStringLiteral("/#")) && connectClient();
    }

    bool connectClient()
    {
        QSignalSpy connected(&mqtt, &manager::MqttClient::connected);
        mqtt.connect();
        return connected.wait(5000);
    }

    // Returns once the broker has handled everything the program's client sent
    // so far: subscriptions made and messages published before it.
    bool sync()
    {
        const QString topic = base + QStringLiteral("/bench/sync");
        const int before = peer.messagesOn(topic).size();
        return mqtt.publish(QByteArray::number(before), topic) && peer.waitForMessages(topic, before + 1);
    }

    // Returns once the program's message on base + suffix has arrived (or, for
    // an empty suffix, once everything sent so far has).
    bool waitSent(const QString& suffix)
    {
        return (suffix.isEmpty() || peer.waitForMessages(base + suffix)) && sync();
    }

    // The service publishes on base + suffix; returns once the program's client
    // has received the message, that is once every proxy has handled it.
    bool deliver(const QString& suffix, const QByteArray& payload)
    {
        const QString topic = base + suffix;
        m_delivered.insert(topic, payload);
        return sendAndWaitForBroadcast(mqtt, topic, payload, [&] { return peer.publish(topic, payload); });
    }

    // What the program published on base + suffix.
    QList<ServicePeer::Message> sent(const QString& suffix) const { return peer.messagesOn(base + suffix); }

    // Topics (as suffixes) the program published on, in order, leaving out the
    // bench's own messages and what the service delivered (the peer hears itself).
    QStringList sentSuffixes() const
    {
        QStringList suffixes;
        for (const ServicePeer::Message& message : peer.messages()) {
            const QString suffix = message.topic.mid(base.size());
            if (!suffix.startsWith(QStringLiteral("/bench/"))
                && !m_delivered.contains(message.topic, message.payload))
                suffixes << suffix;
        }
        return suffixes;
    }

    // The checks below return what went wrong, or an empty text:
    //     const QString failure = bench.checkOnlySent("/audio/set", R"({"mute": true})");
    //     QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Everything sent so far is one command on base + suffix with this body
    // (JSON compared as such; empty for a zero-length payload).
    QString checkOnlySent(const QString& suffix, const QByteArray& body)
    {
        if (!sync())
            return QStringLiteral("the broker did not pass the bench's own message on");
        if (sentSuffixes() != QStringList { suffix })
            return QStringLiteral("sent [%1] instead of [%2]").arg(sentSuffixes().join(", "), suffix);
        const ServicePeer::Message message = sent(suffix).first();
        if (message.retain || message.qos != 0)
            return QStringLiteral("commands go with QoS 0 and retain off");
        if (body.isEmpty())
            return message.payload.isEmpty() ? QString() : "expected no payload, got " + message.payload;
        if (jsonBody(message.payload) != jsonBody(body))
            return "sent " + message.payload + " instead of " + body;
        if (!message.payload.contains('\n'))
            return QStringLiteral("commands are sent as indented JSON");
        return QString();
    }

    // The program asks for exactly round, each with "{}", on (re)connecting.
    // Drops the connection afterwards, so the client reconnects by itself
    // and the next call checks the next round.
    QString checkConnectionRound(const QStringList& round)
    {
        if (!peer.waitForMessages(base + round.last()) || !sync())
            return QStringLiteral("no %1 after connecting").arg(round.last());
        if (sentSuffixes() != round)
            return QStringLiteral("asked for [%1] instead of [%2]").arg(sentSuffixes().join(", "), round.join(", "));
        for (const QString& suffix : round) {
            if (!jsonBody(sent(suffix).first().payload).isEmpty())
                return "asked " + suffix + " with " + sent(suffix).first().payload;
        }
        peer.clear();
        mqtt.disconnect();
        return QString();
    }

    // Evaluates a QML expression with proxy set as the context property name,
    // the way the screens reach it; compares the result with value (when
    // valid) and the first topic it made the program publish with sent.
    QString checkQml(QObject* proxy, const QString& name, const QString& expression, const QVariant& value,
                     const QString& sent)
    {
        if (!sync())
            return QStringLiteral("the broker did not pass the bench's own message on");
        peer.clear();
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(name, proxy);
        QQmlExpression qml(engine.rootContext(), nullptr, expression);
        const QVariant result = qml.evaluate();
        if (qml.hasError())
            return qml.error().toString();
        if (value.isValid() && result != value)
            return QStringLiteral("%1 gave %2 instead of %3").arg(expression, result.toString(), value.toString());
        if (!waitSent(sent))
            return QStringLiteral("%1 did not send %2").arg(expression, sent);
        if (sentSuffixes().value(0) != sent)
            return QStringLiteral("%1 sent [%2]").arg(expression, sentSuffixes().join(", "));
        return QString();
    }

    const QString base;
    manager::MqttClient mqtt;
    ServicePeer peer;

private:
    QMultiHash<QString, QByteArray> m_delivered;
};

// The capture holds exactly one critical line, the parse failure with the
// proxy's tag; returns what went wrong, or an empty text.
inline QString checkOneParseFailure(const LogCapture& log, const QString& tag)
{
    QStringList critical;
    for (const LogCapture::Line& line : log.lines()) {
        if (line.type == QtCriticalMsg)
            critical << line.text;
    }
    if (critical.size() != 1 || !critical.first().startsWith(tag + QStringLiteral("Failed to parse JSON message: ")))
        return QStringLiteral("critical lines: [%1]").arg(critical.join(" | "));
    return QString();
}
