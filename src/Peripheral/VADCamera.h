#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTimer;
class VADReading;

// Client of the licence-plate camera: asks it for its device information once, fetches its plate
// readings on a timer, and listens for the reports the camera sends on its own.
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
        // Also the longest a request may stay unanswered.
        int triggerIntervalMs = 60000;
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
    void finishReply(QNetworkReply* reply, void (VADCamera::*parse)(const QByteArray&));

    QString m_address;
    QString m_user;
    QString m_password;
    quint16 m_port;
    int m_triggerIntervalMs;

    QNetworkAccessManager* m_networkManager = nullptr;
    QTcpServer* m_tcpServer = nullptr;
    QTimer* m_cameraTriggerTimer = nullptr;
    QString m_lastTriggeredId;
    VADReading* m_pVADReading = nullptr;
};
