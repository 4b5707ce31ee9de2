#include "VADCamera.h"

#include "JsonInput.h"
#include "VADReading.h"

#include <QAuthenticator>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QXmlStreamReader>

namespace {

const QString kDefaultAddress = QStringLiteral("127.0.0.1");
const int kDefaultTriggerIntervalMs = 60000;
// The camera's reports and replies end up in the log; a runaway one must not flood it.
const int kMaxLoggedBytes = 2048;

QString forLog(const QByteArray& data)
{
    QString text = QString::fromUtf8(data.left(kMaxLoggedBytes));
    if (data.size() > kMaxLoggedBytes)
        text += QStringLiteral("... (%1 bytes)").arg(data.size());
    return text;
}

// Parses a JSON document and writes the debug or info line that shows it; false when it is not an object.
bool parseJsonObject(const QByteArray& data, QtMsgType logType, const char* logLabel, const char* what,
                     QJsonObject* object)
{
    QJsonParseError error;
    const QJsonDocument document = manager::JsonInput::parse(data, &error);
    const QString shown = forLog(document.isNull() ? data : document.toJson(QJsonDocument::Compact));
    if (logType == QtDebugMsg)
        qDebug().noquote().nospace() << logLabel << shown;
    else
        qInfo().noquote().nospace() << logLabel << shown;
    if (!document.isObject()) {
        qWarning().noquote().nospace() << "WARN: Ignoring " << what << ", not a JSON object"
                                       << (document.isNull() ? ": " + error.errorString() : QString());
        return false;
    }
    *object = document.object();
    return true;
}

QString textOf(const QJsonValue& value)
{
    return value.toVariant().toString();
}

int numberOf(const QJsonValue& value)
{
    return value.toVariant().toInt();
}

QDateTime dateTimeOf(const QJsonValue& value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

} // namespace

VADCamera::VADCamera(QObject* parent)
    : VADCamera(Options(), parent)
{
}

VADCamera::VADCamera(const Options& options, QObject* parent)
    : QObject(parent)
    , m_user(options.user)
    , m_password(options.password)
    , m_port(options.listenPort)
    , m_triggerIntervalMs(options.triggerIntervalMs > 0 ? options.triggerIntervalMs : kDefaultTriggerIntervalMs)
{
    setAddress(options.address);

    m_networkManager = new QNetworkAccessManager(this);
    connect(m_networkManager, &QNetworkAccessManager::authenticationRequired, this, &VADCamera::answerAuthentication);

    m_cameraTriggerTimer = new QTimer(this);

    m_tcpServer = new QTcpServer(this);
    if (m_tcpServer->listen(QHostAddress::Any, m_port))
        qInfo().noquote().nospace() << "Connection succeded";
    else
        qInfo().noquote().nospace() << "Cannot connect to port " << m_port;
    connect(m_tcpServer, &QTcpServer::newConnection, this, &VADCamera::retrieveCameraHeartbeat);
    connect(m_cameraTriggerTimer, &QTimer::timeout, this, &VADCamera::sendCameraTrigger);

    m_pVADReading = new VADReading(this);

    retrieveCameraHeartbeat();
    retrieveCameraInfo();
}

void VADCamera::setAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    m_address = trimmed.isEmpty() ? kDefaultAddress : trimmed;
    if (!cameraUrl(QStringLiteral("/")).isValid()) {
        qWarning().noquote().nospace() << "WARN: Camera address \"" << m_address << "\" is not a host or host:port, using "
                                       << kDefaultAddress;
        m_address = kDefaultAddress;
    }
}

quint16 VADCamera::listenPort() const
{
    return m_tcpServer->isListening() ? m_tcpServer->serverPort() : 0;
}

QUrl VADCamera::cameraUrl(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(m_address, QUrl::StrictMode);
    url.setPath(path);
    if (url.host().isEmpty() || !url.userInfo().isEmpty())
        return QUrl();
    return url;
}

void VADCamera::answerAuthentication(QNetworkReply* reply, QAuthenticator* authenticator)
{
    Q_UNUSED(reply)
    authenticator->setUser(m_user);
    authenticator->setPassword(m_password);
}

void VADCamera::retrieveCameraInfo()
{
    qInfo().noquote().nospace() << "retrieveCameraInfo";
    const QJsonObject allProperties{{QStringLiteral("apiVersion"), QStringLiteral("1.3")},
                                    {QStringLiteral("method"), QStringLiteral("getAllProperties")}};
    qInfo().noquote().nospace() << "mAllProperties : "
                                << QString::fromUtf8(QJsonDocument(allProperties).toJson(QJsonDocument::Compact));

    QNetworkRequest request(cameraUrl(QStringLiteral("/axis-cgi/basicdeviceinfo.cgi")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(m_triggerIntervalMs);
    QNetworkReply* reply = m_networkManager->post(request, QJsonDocument(allProperties).toJson(QJsonDocument::Indented));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishReply(reply, &VADCamera::parseDeviceInfo); });

    m_cameraTriggerTimer->start(m_triggerIntervalMs);
}

void VADCamera::sendCameraTrigger()
{
    qInfo().noquote().nospace() << "sendCameraTrigger";
    QNetworkRequest request(cameraUrl(QStringLiteral("/local/Vaxreader/trigger.cgi")));
    // An unanswered trigger is given up when the next one is due, so a hung camera cannot pile them up.
    request.setTransferTimeout(m_triggerIntervalMs);
    QNetworkReply* reply = m_networkManager->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishReply(reply, &VADCamera::parsePlateXml); });
}

void VADCamera::finishReply(QNetworkReply* reply, void (VADCamera::*parse)(const QByteArray&))
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote().nospace() << "Error : " << reply->errorString();
        return;
    }
    (this->*parse)(reply->readAll());
}

void VADCamera::parseDeviceInfo(const QByteArray& body)
{
    QJsonObject info;
    if (!parseJsonObject(body, QtInfoMsg, "Camera's info : ", "camera's info", &info))
        return;
    const QJsonValue propertyList = info.value(QStringLiteral("data")).toObject().value(QStringLiteral("propertyList"));
    if (!propertyList.isObject()) {
        // An error answer must not wipe what the camera's own reports have filled in.
        qWarning().noquote().nospace() << "WARN: Camera's info has no data.propertyList, ignored";
        return;
    }
    const QJsonObject properties = propertyList.toObject();
    m_pVADReading->setFirmwareVersion(textOf(properties.value(QStringLiteral("Version"))));
    m_pVADReading->setModel(textOf(properties.value(QStringLiteral("ProdNbr"))));
    m_pVADReading->setSerialNumber(textOf(properties.value(QStringLiteral("SerialNumber"))));
    m_pVADReading->setManufacturer(textOf(properties.value(QStringLiteral("Brand"))));
    m_pVADReading->setPid(textOf(properties.value(QStringLiteral("Soc"))));
    m_pVADReading->setSoftwareVersion(textOf(properties.value(QStringLiteral("SocSerialNumber"))));
    m_pVADReading->setDate(dateTimeOf(properties.value(QStringLiteral("BuildDate"))));

    qInfo().noquote().nospace() << "Manufacturer / Brand : " << m_pVADReading->manufacturer();
    qInfo().noquote().nospace() << "SerialNumber : " << m_pVADReading->serialNumber();
    qInfo().noquote().nospace() << "Model : " << m_pVADReading->model();
    qInfo().noquote().nospace() << "FirmwareVersion : " << m_pVADReading->firmwareVersion();
    qInfo().noquote().nospace() << "BuildDate : " << m_pVADReading->date().toString(Qt::ISODate);
    qInfo().noquote().nospace() << "SOC : " << m_pVADReading->pid();
    qInfo().noquote().nospace() << "SocSerialNumber : " << m_pVADReading->softwareVersion();
}

void VADCamera::parsePlateXml(const QByteArray& body)
{
    qInfo().noquote().nospace() << "parseCameraXMLaData";
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::Invalid)
            break;
        if (!xml.isStartElement() || xml.name() != QLatin1String("plate"))
            continue;

        const QXmlStreamAttributes attributes = xml.attributes();
        auto text = [&attributes](const char* name) { return attributes.value(QLatin1String(name)).toString(); };
        m_pVADReading->setPlate(text("plate_number"));
        m_pVADReading->setId(text("id"));
        m_pVADReading->setCountry(text("country"));
        m_pVADReading->setBlacklist(text("blacklist"));
        m_pVADReading->setWhitelist(text("whitelist"));
        m_pVADReading->setVehicleMake(text("vehicle_make"));
        m_pVADReading->setVehicleModel(text("vehicle_model"));
        m_pVADReading->setVehicleColor(text("vehicle_color"));
        m_pVADReading->setVehicleClass(text("vehicle_class"));
        m_pVADReading->setVehicleAccess(attributes.value(QLatin1String("vehicle_access")).toInt());
        m_pVADReading->setWhitelistDescription(text("whitelist_description"));
        m_pVADReading->setBlacklistDescription(text("blacklist_description"));
        m_pVADReading->setLatitude(attributes.value(QLatin1String("latitude")).toDouble());
        m_pVADReading->setLongitude(attributes.value(QLatin1String("longitude")).toDouble());
        qInfo().noquote().nospace() << "Plate :" << m_pVADReading->plate();
        qInfo().noquote().nospace() << "Country :" << m_pVADReading->country();

        const QString id = m_pVADReading->id();
        if (!id.isEmpty() && id != m_lastTriggeredId) {
            m_lastTriggeredId = id;
            return;
        }
    }
    if (xml.hasError() && !body.trimmed().isEmpty())
        qWarning().noquote().nospace() << "WARN: Camera's plate list is not well-formed XML: " << xml.errorString();
}

void VADCamera::retrieveCameraHeartbeat()
{
    qInfo().noquote().nospace() << "retrieveCameraHeartbeat";
    QTcpSocket* connection = m_tcpServer->nextPendingConnection();
    if (!connection)
        return;
    connection->write("HTTP/1.1 200 OK\r\n\r\n");
    connect(connection, &QTcpSocket::readyRead, this, [this, connection] { parseCameraReport(connection->readAll()); });
    connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
}

void VADCamera::parseCameraReport(const QByteArray& data)
{
    QJsonObject report;
    if (!parseJsonObject(data, QtDebugMsg, "Received message : ", "camera report", &report))
        return;
    m_pVADReading->setPending(numberOf(report.value(QStringLiteral("pending"))));
    m_pVADReading->setSoftwareVersion(textOf(report.value(QStringLiteral("SoftwareVersion"))));
    m_pVADReading->setBuildNumber(numberOf(report.value(QStringLiteral("BuildNumber"))));
    m_pVADReading->setManufacturer(textOf(report.value(QStringLiteral("Manufacturer"))));
    m_pVADReading->setSerialNumber(textOf(report.value(QStringLiteral("SerialNumber"))));
    m_pVADReading->setModel(textOf(report.value(QStringLiteral("Model"))));
    m_pVADReading->setFirmwareVersion(textOf(report.value(QStringLiteral("FirmwareVersion"))));
    m_pVADReading->setDate(dateTimeOf(report.value(QStringLiteral("Date"))));
    m_pVADReading->setPid(textOf(report.value(QStringLiteral("PID"))));
    m_pVADReading->setIp(textOf(report.value(QStringLiteral("IP"))));

    qInfo().noquote().nospace() << "pending : " << m_pVADReading->pending();
    qInfo().noquote().nospace() << "SoftwareVersion : " << m_pVADReading->softwareVersion();
    qInfo().noquote().nospace() << "BuildNumber : " << m_pVADReading->buildNumber();
    qInfo().noquote().nospace() << "Manufacturer : " << m_pVADReading->manufacturer();
    qInfo().noquote().nospace() << "SerialNumber : " << m_pVADReading->serialNumber();
    qInfo().noquote().nospace() << "Model : " << m_pVADReading->model();
    qInfo().noquote().nospace() << "FirmwareVersion : " << m_pVADReading->firmwareVersion();
    qInfo().noquote().nospace() << "Date : " << m_pVADReading->date().toString(Qt::ISODate);
    qInfo().noquote().nospace() << "PID : " << m_pVADReading->pid();
    qInfo().noquote().nospace() << "IP : " << m_pVADReading->ip();
    qInfo().noquote().nospace() << "*** Plate : " << textOf(report.value(QStringLiteral("plate")));
    qInfo().noquote().nospace() << "*** Id : " << textOf(report.value(QStringLiteral("id")));
}
