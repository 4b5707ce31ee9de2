#pragma once

#include "MqttMessage.h"
#include "MqttTransport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <deque>
#include <functional>

struct mosquitto;
struct mosquitto_message;

namespace manager {

class MqttSubscription;

// An MQTT 3.1.1 client connection driven entirely by the calling thread's
// event loop: socket notifiers for reading and writing and a timer for the
// keep-alive. Settings are read at connectToHost() and apply to that attempt.
//
// Signals are never emitted from inside the protocol library: its callbacks
// only record what happened, and the records are played back once the library
// call has returned, so receivers may call anything here (even connect again).
class MqttConnection : public QObject {
    Q_OBJECT
public:
    enum ClientState { Disconnected, Connecting, Connected };
    Q_ENUM(ClientState)

    // The first five are the broker's CONNACK refusals 1 to 5.
    enum ClientError {
        NoError = 0,
        InvalidProtocolVersion = 1,
        IdRejected = 2,
        ServerUnavailable = 3,
        BadUsernameOrPassword = 4,
        NotAuthorized = 5,
        TransportInvalid = 256,
        ProtocolViolation,
        UnknownError,
        // The broker's host name has no address (or the lookup failed).
        HostNotFound
    };
    Q_ENUM(ClientError)

    // Looks a host name up without blocking the caller and calls done from the
    // event loop with its addresses (none, and an error text, on failure). A
    // lookup may never answer; done must not be called once context is gone.
    using LookupDone = std::function<void(const QList<QHostAddress> &addresses, const QString &error)>;
    using HostLookup = std::function<void(const QString &hostName, QObject *context, LookupDone done)>;
    // The system's resolver, run on a worker thread.
    static HostLookup systemHostLookup();

    explicit MqttConnection(QObject *parent = nullptr);
    ~MqttConnection() override;

    QString hostname() const { return m_hostname; }
    void setHostname(const QString &hostname) { m_hostname = hostname; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    QString username() const { return m_username; }
    void setUsername(const QString &username) { m_username = username; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    bool cleanSession() const { return m_cleanSession; }
    void setCleanSession(bool cleanSession) { m_cleanSession = cleanSession; }
    QString clientId() const { return m_clientId; }
    void setClientId(const QString &clientId) { m_clientId = clientId; }
    // Seconds; 0 switches it off, and the library takes nothing below 5.
    quint16 keepAlive() const { return m_keepAlive; }
    void setKeepAlive(quint16 seconds) { m_keepAlive = seconds; }
    QByteArray willMessage() const { return m_willMessage; }
    void setWillMessage(const QByteArray &message) { m_willMessage = message; }
    quint8 willQoS() const { return m_willQoS; }
    void setWillQoS(quint8 qos) { m_willQoS = qos; }
    bool willRetain() const { return m_willRetain; }
    void setWillRetain(bool retain) { m_willRetain = retain; }
    QString willTopic() const { return m_willTopic; }
    void setWillTopic(const QString &topic) { m_willTopic = topic; }
    void setHostLookup(HostLookup lookup) { m_hostLookup = std::move(lookup); }
    // MQTT 3.1.1, the only version spoken.
    int protocolVersion() const { return 4; }

    ClientState state() const { return m_state; }
    ClientError error() const { return m_error; }
    // The socket of the current attempt; null while disconnected.
    MqttTransport *transport() const { return m_transport; }

    // Ignored unless Disconnected. A host name is looked up first (the
    // protocol library only ever sees a numeric address). A failure, even an
    // immediate one, is reported from the event loop after connectToHost()
    // has returned.
    void connectToHost();
    void disconnectFromHost();
    // Ends the attempt or connection at once, whatever its stage, as a lost
    // connection (no goodbye: the broker publishes the will).
    void abort();

    // Null when not connected or when the filter is not valid. Subscribing a
    // filter that is already subscribed sends the request again and returns
    // the same object.
    MqttSubscription *subscribe(const QString &filter, quint8 qos = 0);
    // The filter's object reaches Unsubscribed at once, connected or not.
    void unsubscribe(const QString &filter);
    // The message id, or -1 when not connected or refused.
    int publish(const QString &topic, const QByteArray &payload = QByteArray(), quint8 qos = 0,
                bool retain = false);

    // Subscription objects currently in force, in the order they were made.
    QList<MqttSubscription *> subscriptions() const;

signals:
    void stateChanged(manager::MqttConnection::ClientState state);
    void errorChanged(manager::MqttConnection::ClientError error);
    void connected();
    void disconnected();
    // Every incoming message, once, after the subscriptions it matches.
    void messageReceived(const manager::MqttMessage &message);
    // A publication is out: written (QoS 0) or acknowledged by the broker.
    void messageSent(int id);

private:
    void onReadyRead();
    void onReadyWrite();
    void onHousekeeping();
    void onTransportClosed();
    void onHostLookedUp(quint64 attempt, const QList<QHostAddress> &addresses, const QString &error);
    // Hands the numeric address to the protocol library and starts the session.
    void openSession(quint64 attempt, const QString &address);

    // Runs what the library's callbacks recorded, then re-arms the notifiers.
    void afterLibraryCall();
    void record(std::function<void()> event);
    void handleConnack(int code);
    void handleLibraryDisconnect(int rc);
    // topic: the message's topic as the broker sent it (UTF-8).
    void handleMessage(const MqttMessage &message, const QByteArray &topic);
    void handleSuback(int mid, int grantedQos);
    // Ends the current attempt and everything that belongs to it.
    void drop(ClientError error);
    void dropSubscriptions();
    void setState(ClientState state);
    void setError(ClientError error);

    static void connectCallback(mosquitto *, void *self, int rc);
    static void disconnectCallback(mosquitto *, void *self, int rc);
    static void messageCallback(mosquitto *, void *self, const mosquitto_message *message);
    static void subscribeCallback(mosquitto *, void *self, int mid, int count, const int *granted);
    static void publishCallback(mosquitto *, void *self, int mid);

    QString m_hostname;
    quint16 m_port = 1883;
    QString m_username;
    QString m_password;
    bool m_cleanSession = true;
    QString m_clientId;
    quint16 m_keepAlive = 60;
    QByteArray m_willMessage;
    quint8 m_willQoS = 0;
    bool m_willRetain = false;
    QString m_willTopic;
    HostLookup m_hostLookup;

    ClientState m_state = Disconnected;
    ClientError m_error = NoError;
    mosquitto *m_mosq = nullptr;
    QPointer<MqttTransport> m_transport;
    QTimer m_housekeeping;
    bool m_disconnectRequested = false;
    // Bumped whenever an attempt ends, so that records of an old attempt are dropped.
    quint64 m_attempt = 0;
    struct Record {
        quint64 attempt;
        std::function<void()> run;
    };
    // Taken from the front, many per wake-up.
    std::deque<Record> m_records;
    bool m_playing = false;
    QList<MqttSubscription *> m_subscriptions;
    // The subscriptions the last topic matched; a null topic when the
    // subscriptions have changed since.
    QByteArray m_matchedTopic;
    QVector<MqttSubscription *> m_matched;
    QMap<int, QPointer<MqttSubscription>> m_pendingSubacks;
};

} // namespace manager
