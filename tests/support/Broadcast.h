#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace manager {
class MqttClient;
}

// Runs send (which publishes payload on topic, from whichever side) and
// returns once client has broadcast that message through received(), that is
// once every proxy on the client has handled it; false after msec.
bool sendAndWaitForBroadcast(manager::MqttClient& client, const QString& topic, const QByteArray& payload,
                             const std::function<bool()>& send, int msec = 5000);
