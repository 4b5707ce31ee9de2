#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The simulated services' one way to the broker. Everything they send or
// receive passes through here, so the transport (a real MQTT connection or a
// test's stand-in) is decided in a single place.
class ServiceLink : public QObject {
    Q_OBJECT
public:
    explicit ServiceLink(QObject* parent = nullptr) : QObject(parent) {}
    ~ServiceLink() override = default;

    virtual void publish(const QString& topic, const QByteArray& payload, bool retain) = 0;
    // A filter may hold the MQTT wildcards "+" and "#". Subscriptions are
    // expected to outlive reconnections.
    virtual void subscribe(const QString& filter) = 0;

signals:
    void connected();
    void received(const QString& topic, const QByteArray& payload);
};
