#pragma once

#include "ConsoleCommand.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class ServiceLink;

// Common ground of every simulated device service: a base topic below which
// all of its topics live, the link it talks through, and the console commands
// that steer it.
class SimulatedService : public QObject {
    Q_OBJECT
public:
    SimulatedService(ServiceLink& link, const QString& name, const QString& base,
                     QObject* parent = nullptr);

    QString name() const { return m_name; }
    QString base() const { return m_base; }

    // Subscribes every topic the service listens to. Called once; the link
    // renews subscriptions after a reconnection.
    virtual void subscribe() = 0;
    // Publishes the whole state, retained where the real service retains it.
    // Called on every connection to the broker.
    virtual void publishState() = 0;
    // Reports the service down on its status topic, as the real service's
    // broker will would; only services with a liveness flag have one.
    void publishOffline();
    bool isServiceUp() const { return m_up; }
    // A service that is down hears and says nothing; back up, it publishes
    // its whole state.
    void setServiceUp(bool up);
    // Hands the message to the service unless it is down. True when the
    // topic belongs to the service.
    bool receive(const QString& topic, const QByteArray& payload);
    virtual QList<ConsoleCommand> commands() = 0;
    // A few lines on the current state, for the "state" command.
    virtual QString summary() const = 0;

signals:
    void serviceUpChanged(bool up);

protected:
    virtual bool handleMessage(const QString& topic, const QByteArray& payload) = 0;
    // Services whose status carries "service": true or false.
    virtual bool reportsLiveness() const { return false; }
    QString tag() const { return m_tag; }
    void listen(const QString& suffix);
    void listenTopic(const QString& topic);
    void publishJson(const QString& suffix, const QJsonObject& doc, bool retain);
    void publishToTopic(const QString& topic, const QJsonObject& doc, bool retain);
    // An empty payload counts as {}. Anything else that is no JSON object is
    // logged and refused.
    bool parseObject(const QString& topic, const QByteArray& payload, QJsonObject* doc) const;
    // True when topic is base + operation + "/request/" + an identifier.
    bool isRequest(const QString& topic, const QString& operation, QString* id) const;
    void respond(const QString& operation, const QString& id, const QJsonObject& answer);
    // A command "<name> <on|off>" that hands the switch to apply.
    ConsoleCommand switchCommand(const QString& command, const QString& help,
                                 std::function<void(bool)> apply);
    // "<prefix> service <on|off>".
    ConsoleCommand serviceCommand(const QString& prefix, const QString& what);

private:
    ServiceLink& m_link;
    QString m_name;
    QString m_tag;
    QString m_base;
    bool m_up = true;
};
