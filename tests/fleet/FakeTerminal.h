#pragma once

#include "ServicePeer.h"

#include <QJsonObject>
#include <QString>

// One terminal as the central broker sees it, played by the test straight
// on the central broker: its kept status and bridge notice, and answers on
// its own topics as the terminal UI gives them (info and configuration when
// asked; a change set taken whole, or refused on "/config/error").
class FakeTerminal : public QObject {
    Q_OBJECT
public:
    enum class Manner { Answers, Silent };

    FakeTerminal(quint16 port, const QString& id, Manner manner = Manner::Answers);

    // Status and bridge notice, kept by the broker.
    bool start(bool running = true, bool technician = false, const QByteArray& bridge = "1");

    QString id;
    QJsonObject info;
    QJsonObject config;
    int changeSets = 0;

    // The peer playing the terminal, with every message it received.
    ServicePeer& peer() { return m_peer; }

private:
    void onMessage(const manager::MqttMessage& message);
    QString topic(const QString& suffix) const { return "fleet/" + id + "/ui/" + suffix; }
    // The one setting this terminal checks: gui/displayOffMin, a whole number 0 to 1440.
    static QString refusal(const QJsonObject& changes);

    Manner m_manner;
    ServicePeer m_peer;
};
