#pragma once

// Helpers shared by the tests of the device proxies and the card issuer.

#include "Deferred.h"
#include "MqttClient.h"
#include "Tag.h"
#include "WaitUntil.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#include <memory>

// What became of a deferred result, watched from the test:
//
//     Outcome<RFID::Result> outcome(rfid.enable(false));
//     QVERIFY(outcome.waitSettled(2000));
//     QVERIFY(outcome.resolved());
template <typename Result>
class Outcome {
public:
    explicit Outcome(const Deferred<Result>& deferred)
        : m_state(std::make_shared<State>())
    {
        const auto state = m_state;
        deferred
            .done([state](const Result& value) {
                ++state->settlements;
                state->resolved = true;
                state->value = value;
            })
            .fail([state](const Result& value) {
                ++state->settlements;
                state->value = value;
            });
    }

    bool settled() const { return m_state->settlements > 0; }
    bool resolved() const { return m_state->resolved; }
    bool rejected() const { return settled() && !resolved(); }
    int settlements() const { return m_state->settlements; }
    const Result& value() const { return m_state->value; }

    bool waitSettled(int msec = 5000) const
    {
        return waitUntil([this] { return settled(); }, msec);
    }

private:
    struct State {
        int settlements = 0;
        bool resolved = false;
        Result value;
    };
    std::shared_ptr<State> m_state;
};

inline QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QString uidOf(const Tag::Ptr& tag)
{
    return tag ? tag->uid() : QStringLiteral("<none>");
}

// Feeds one message to the proxies as if the broker had delivered it.
inline void deliverMessage(manager::MqttClient& mqtt, const QString& topic, const QByteArray& payload)
{
    emit mqtt.received(payload, topic.toUtf8());
}

// Starts connecting mqtt to the test broker under a client name of its own.
inline void connectClient(manager::MqttClient& mqtt, quint16 port)
{
    static int clients = 0;
    mqtt.setPort(port);
    mqtt.setClientId(QStringLiteral("proxy_under_test_%1").arg(++clients));
    mqtt.connect();
}

// Repeats action until condition holds, waiting up to 50 ms after each try:
// a probe message gets lost until the broker holds the subscription it is
// meant for.
inline bool repeatUntil(const std::function<void()>& action, const std::function<bool()>& condition, int tries = 100)
{
    for (int attempt = 0; attempt < tries; ++attempt) {
        action();
        if (waitUntil(condition, 50))
            return true;
    }
    return false;
}
