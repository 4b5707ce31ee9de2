#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

class JsonDocumentStream;
class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTcpSocket;
class QTimer;
class VADReading;

// Client of the licence-plate camera: asks it for its device information until it answers, fetches
// its plate readings on a timer, and listens for the reports the camera sends on its own. Only the
// camera and this host may connect, a few at a time, and no input can grow without bound.
class VADCamera : public QObject {
    Q_OBJECT
public:
    struct Options {
        // "host" or "host:port" of the camera's web interface.
        QString address = QStringLiteral("127.0.0.1");
        QString user = QStringLiteral("quvo");
        QString password = QStringLiteral("@xq7lamp-");
        // Port of the report listener; 0 picks a free one.
        quint16 listenPort = 8000;
        // Also the longest a request may stay unanswered, and how often the
        // device information is asked for until the camera answers.
        int triggerIntervalMs = 60000;
        // Limits of the report listener and of the camera's HTTP replies.
        int maxConnections = 4;
        int idleTimeoutMs = 30000;
        int maxReportBytes = 64 * 1024;
        qint64 maxReplyBytes = 1024 * 1024;
    };

    explicit VADCamera(QObject* parent = nullptr);
    explicit VADCamera(const Options& options, QObject* parent = nullptr);

    VADReading* reading() const { return m_pVADReading; }
    QString lastTriggeredId() const { return m_lastTriggeredId; }
    QString address() const { return m_address; }
    // Takes effect with the next request; an empty address means the default one.
    void setAddress(const QString& address);
    // The port the report listener actually listens on, 0 when it is not listening.
    quint16 listenPort() const;

    // Whether a report connection from this address is taken: the camera's
    // own address and this host's loopback addresses are.
    bool acceptsPeer(const QHostAddress& address) const;
    // Report connections open now.
    int connectionCount() const { return m_connections.size(); }
    bool identified() const { return m_identified; }

    // What the camera's answers and reports go through; each logs and ignores input it cannot use.
    void parseDeviceInfo(const QByteArray& body);
    void parsePlateXml(const QByteArray& body);
    void parseCameraReport(const QByteArray& data);

private slots:
    void answerAuthentication(QNetworkReply* reply, QAuthenticator* authenticator);
    void retrieveCameraHeartbeat();
    void retrieveCameraInfo();
    void sendCameraTrigger();

private:
    QUrl cameraUrl(const QString& path) const;
    void requestDeviceInfo();
    void limitReply(QNetworkReply* reply);
    void finishReply(QNetworkReply* reply, void (VADCamera::*parse)(const QByteArray&));
    void acceptConnection(QTcpSocket* connection);
    void readReports(QTcpSocket* connection, JsonDocumentStream* stream);
    void dropConnection(QTcpSocket* connection);

    QString m_address;
    QList<QHostAddress> m_cameraHosts;
    int m_hostLookup = -1;
    QString m_user;
    QString m_password;
    quint16 m_port;
    int m_triggerIntervalMs;
    int m_maxConnections;
    int m_idleTimeoutMs;
    int m_maxReportBytes;
    qint64 m_maxReplyBytes;
    bool m_identified = false;
    bool m_infoPending = false;
    bool m_infoTurn = true; // the first tick after start-up's request triggers
    QSet<QTcpSocket*> m_connections;

    QNetworkAccessManager* m_networkManager = nullptr;
    QTcpServer* m_tcpServer = nullptr;
    QTimer* m_cameraTriggerTimer = nullptr;
    QString m_lastTriggeredId;
    VADReading* m_pVADReading = nullptr;
};
