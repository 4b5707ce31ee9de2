#pragma once

#include "Deferred.h"

#include <QByteArray>
#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

namespace manager {

class MqttClient;

// Common ground of every device service proxy: the shared MQTT client and the
// service's base topic, the subscriptions, the intake of incoming messages
// (topic filter, JSON parsing with the parse-failure line, dispatch through a
// topic table), fire-and-forget commands and the refresh/monitor timer.
//
// A proxy declares its topics and handlers in its constructor; where services
// differ (empty payloads, how a parse failure is logged, exact or substring
// topic matching, the log tag) it sets the matching option instead of writing
// its own intake.
class ServiceProxy : public QObject {
    Q_OBJECT

public:
    using JsonHandler = std::function<void(const QJsonObject& object, const QString& topic)>;
    using RawHandler = std::function<void(const QByteArray& payload, const QString& topic)>;

    // What an empty payload means to the service.
    enum class EmptyPayload {
        EmptyObject, // an empty body stands for an empty object
        Invalid      // an empty body fails to parse and is logged
    };

    // What the parse-failure line carries after "Failed to parse JSON message: ".
    enum class ParseFailureDetail { ErrorText, RawPayload };

    ServiceProxy(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    MqttClient& mqtt() const { return m_mqtt; }
    const QString& base() const { return m_base; }

    // The monitor interval in milliseconds, 0 when not monitoring.
    int monitorInterval() const { return m_timer.isActive() ? m_timer.interval() : 0; }

public slots:
    // Asks the service to publish its state again. Runs on every broker
    // connection (when enabled), on every monitor tick and on demand.
    virtual void refresh() {}

    // Refreshes every msec milliseconds from now on (and at once); 0 stops.
    void monitor(int msec);

protected:
    // --- configuration, called from the proxy's constructor ----------------
    void setLogTag(const QString& tag) { m_tag = tag; }
    void setEmptyPayload(EmptyPayload policy) { m_emptyPayload = policy; }
    // For services that send C strings: the JSON text ends at the first zero byte.
    void setTextEndsAtZeroByte(bool enabled) { m_textEndsAtZeroByte = enabled; }
    void setParseFailureDetail(ParseFailureDetail detail) { m_parseFailureDetail = detail; }
    void setRefreshOnConnect(bool enabled);

    // Routes, tried in the order they were added; the first match handles the
    // message. Raw routes are tried before the payload is parsed.
    void routeRaw(const QString& topic, RawHandler handler);
    void route(const QString& topic, JsonHandler handler);
    void routeContaining(const QString& pattern, JsonHandler handler);
    // Shorthand for route(base() + suffix, handler).
    void routeSuffix(const QString& suffix, JsonHandler handler) { route(m_base + suffix, std::move(handler)); }

    // Subscribes the given full topics (QoS 0); logs "Subscribing to topics"
    // first when asked to.
    void subscribeTopics(const QStringList& topics, bool logLine = true);

    // --- intake hooks -------------------------------------------------------
    // Whether the message concerns this proxy at all; by default every topic
    // that holds the base topic text anywhere. The answer may depend on the
    // topic alone: it is kept while the same topic comes again.
    virtual bool accepts(const QString& topic) const { return topic.contains(m_base); }
    // Writes the critical line for a payload that is not JSON; a payload it
    // shows goes through PayloadExcerpt, so one runaway message cannot flood the log.
    virtual void logParseFailure(const QString& topic, const QByteArray& payload, const QString& error) const;

    // --- commands -------------------------------------------------------------
    // Indented JSON on base + suffix, QoS 0, retain off.
    bool publishJson(const QString& suffix, const QJsonObject& body) const;
    // A zero-byte payload on base + suffix.
    bool publishEmpty(const QString& suffix) const;
    bool publishRaw(const QString& suffix, const QByteArray& payload) const;
    // The same on a full topic, for the few commands addressed to another
    // service's topics.
    bool publishTo(const QString& topic, const QByteArray& payload) const;

    // --- events -----------------------------------------------------------------
    // The next message on base + suffix as a JSON object, as
    // MqttClient::waitTopic() gives it (time-out, failure texts included), but
    // one that reaches this proxy through its own subscriptions counts as
    // well: an event that arrives before the wait's subscription is in place
    // is not lost. The proxy's route for the topic runs first. A retained
    // message is old news and settles nothing.
    Deferred<QJsonValue> waitMessage(const QString& suffix, int msec);

    // --- logging with the proxy's tag ------------------------------------------
    QDebug logDebug() const;
    QDebug logInfo() const;
    QDebug logWarning() const;
    QDebug logCritical() const;

    // The refresh timer behind monitor().
    QTimer m_timer;

private slots:
    void onMqttReceived(const QByteArray& payload, const QByteArray& from, bool retained);

private:
    void settleWaiters(const QString& topic, const QJsonObject& object);

    struct Route {
        enum Kind { Raw, Exact, Containing } kind;
        QString topic;
        RawHandler raw;
        JsonHandler json;
    };

    MqttClient& m_mqtt;
    QString m_base;
    QString m_tag;
    EmptyPayload m_emptyPayload = EmptyPayload::EmptyObject;
    bool m_textEndsAtZeroByte = false;
    ParseFailureDetail m_parseFailureDetail = ParseFailureDetail::ErrorText;
    QVector<Route> m_routes;
    // The last topic met, as text, and whether accepts() takes it.
    QByteArray m_lastTopicBytes;
    QString m_lastTopic;
    bool m_lastTopicAccepted = false;
    // The last text read and what it gave: services repeat their state many
    // times a second, mostly unchanged, and need not be read again each time.
    QByteArray m_lastText;
    QJsonObject m_lastObject;
    struct Waiter {
        QString topic;
        Deferred<QJsonValue> result;
    };
    QVector<Waiter> m_waiters;
    QMetaObject::Connection m_refreshConnection;
};

} // namespace manager
