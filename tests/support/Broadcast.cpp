#include "Broadcast.h"

#include "MqttClient.h"
#include "WaitUntil.h"

bool sendAndWaitForBroadcast(manager::MqttClient& client, const QString& topic, const QByteArray& payload,
                             const std::function<bool()>& send, int msec)
{
    // Watching before sending: a peer's publish runs the event loop, and the
    // message may come back within it.
    bool arrived = false;
    const QByteArray name = topic.toUtf8();
    const auto watch = QObject::connect(&client, &manager::MqttClient::received,
                                        [&](const QByteArray& data, const QByteArray& from) {
                                            arrived |= data == payload && from == name;
                                        });
    const bool done = send() && waitUntil([&] { return arrived; }, msec);
    QObject::disconnect(watch);
    return done;
}
