#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace manager {

// One PUBLISH as it arrived from the broker.
struct MqttMessage {
    QString topic;
    QByteArray payload;
    quint8 qos = 0;
    bool retain = false;
    int id = 0;
};

} // namespace manager

Q_DECLARE_METATYPE(manager::MqttMessage)
