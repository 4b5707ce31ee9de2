#pragma once

#include "LogCapture.h"
#include "MqttBroker.h"
#include "MqttClient.h"
#include "ServicePeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiHash>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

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
        const QByteArray topic = (base + suffix).toUtf8();
        m_delivered.insert(QString::fromUtf8(topic), payload);
        QSignalSpy received(&mqtt, &manager::MqttClient::received);
        if (!peer.publish(QString::fromUtf8(topic), payload))
            return false;
        return QTest::qWaitFor(
            [&] {
                for (const QList<QVariant>& args : qAsConst(received)) {
                    if (args.at(1).toByteArray() == topic && args.at(0).toByteArray() == payload)
                        return true;
                }
                return false;
            },
            5000);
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

    const QString base;
    manager::MqttClient mqtt;
    ServicePeer peer;

private:
    QMultiHash<QString, QByteArray> m_delivered;
};

// A published body as JSON, or an object naming the parse error.
inline QJsonObject jsonBody(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonObject { { "unparsable", QString::fromUtf8(payload) } };
    return document.object();
}

// Evaluates a QML expression with object set as the context property name,
// the way the screens reach the proxies. A failure comes back in error.
inline QVariant evaluateInQml(QObject* object, const QString& name, const QString& expression, QString* error)
{
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(name, object);
    QQmlExpression qml(engine.rootContext(), nullptr, expression);
    const QVariant value = qml.evaluate();
    *error = qml.hasError() ? qml.error().toString() : QString();
    return value;
}

// The critical lines of a capture: a malformed message must give exactly one.
inline QStringList criticalLines(const LogCapture& log)
{
    QStringList lines;
    for (const LogCapture::Line& line : log.lines()) {
        if (line.type == QtCriticalMsg)
            lines << line.text;
    }
    return lines;
}

// Records the signals an object's own class declares, by name, so a test can
// state exactly which ones were expected to fire.
class SignalRecorder {
public:
    explicit SignalRecorder(QObject* object)
    {
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            const QByteArray signal = "2" + method.methodSignature();
            m_spies.push_back({ QString::fromLatin1(method.name()),
                                std::make_unique<QSignalSpy>(object, signal.constData()) });
        }
    }

    // Names of the signals emitted since the last call, in declaration order;
    // a signal emitted twice appears twice.
    QStringList take()
    {
        QStringList names;
        for (auto& entry : m_spies) {
            for (int n = 0; n < entry.spy->count(); ++n)
                names << entry.name;
            entry.spy->clear();
        }
        return names;
    }

private:
    struct Entry {
        QString name;
        std::unique_ptr<QSignalSpy> spy;
    };
    std::vector<Entry> m_spies;
};
