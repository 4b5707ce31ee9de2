#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// What the central broker tells about one terminal of the fleet: its kept
// status, the state of its bridge, and the info and configuration it sent
// when asked.
struct FleetTerminal {
    enum class Availability { Up, Down, Unreachable, Unknown };

    QString id;
    bool statusSeen = false;
    bool running = false;
    bool technician = false;
    // The bridge's own notice: -1 never heard, 0 down, 1 up.
    int bridge = -1;
    bool infoSeen = false;
    QJsonObject info;
    bool configSeen = false;
    QJsonObject config;

    // Up: its status says it runs and its bridge is not known to be down.
    Availability availability() const;
    QString availabilityText() const;
    bool isUp() const { return availability() == Availability::Up; }
    // "entry", "exit", or empty before its configuration came.
    QString gate() const;
    QString version() const;
    // The version of its validation service, or empty.
    QString validatorVersion() const;
    // "<time> <description>" of the newest fault it reported, or empty.
    QString lastFault() const;
    // A setting "group/name" of its configuration; undefined when unknown.
    QJsonValue setting(const QString& key) const;
    // One term of a filter: "id=<wildcard>", "up=<true|false>",
    // "gate=<entry|exit>", "version=<v>", "validator=<v>", "technician=<true|false>" or
    // "<group>/<name>=<value>" of its configuration.
    bool matches(const QString& term) const;

    // The text of a setting as a person compares it: "true", "7", "en_US".
    static QString text(const QJsonValue& value);
};
