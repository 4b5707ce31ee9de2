/*
 * Talks to a licence-plate camera over HTTP and over a raw TCP listener, and feeds what it learns
 * into one VADReading. The constructor checks the address, starts listening for pushed reports and
 * posts the first device-info request. After that, a timer alternates between asking for device
 * info again and fetching the plate list until the camera has identified itself; from then on it
 * fetches plates only. Every HTTP reply goes through limitReply for a size cap and through
 * finishReply, which frees it and hands the body to a parser chosen by member pointer. Incoming
 * TCP connections are filtered by acceptsPeer and a connection cap, each gets its own idle timer
 * and JsonDocumentStream, and the documents split from that stream go to parseCameraReport. All
 * parsers overwrite fields of the same VADReading, so the latest answer from either channel wins.
 */
#include "VADCamera.h"

#include "JsonDocumentStream.h"
#include "VADReading.h"

#include <QAuthenticator>
#include <QHostInfo>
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

#include <memory>

namespace {

// Used when the configured address is empty or does not form a valid http authority.
const QString kDefaultAddress = QStringLiteral("127.0.0.1");
// Replaces any non-positive triggerIntervalMs, which also becomes the transfer timeout of every
// request.
const int kDefaultTriggerIntervalMs = 60000;
// The camera's reports and replies end up in the log; a runaway one must not flood it.
const int kMaxLoggedBytes = 2048;

// Keeps only the first kMaxLoggedBytes bytes for display and notes the full size. A 5000-byte body
// shows its first 2048 bytes followed by "... (5000 bytes)", while a body of exactly 2048 bytes is
// shown whole with no suffix.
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
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // A parsed document is logged re-serialised in compact form; text that failed to parse is
    // logged as received, since there is nothing to re-serialise.
    const QString shown = forLog(document.isNull() ? data : document.toJson(QJsonDocument::Compact));
    if (logType == QtDebugMsg)
        qDebug().noquote().nospace() << logLabel << shown;
    else
        qInfo().noquote().nospace() << logLabel << shown;
    // A valid JSON array or scalar is refused here too, but only a parse failure (a null document)
    // has an error string to append.
    if (!document.isObject()) {
        qWarning().noquote().nospace() << "WARN: Ignoring " << what << ", not a JSON object"
                                       << (document.isNull() ? ": " + error.errorString() : QString());
        return false;
    }
    *object = document.object();
    return true;
}

// Goes through QVariant, so numbers and booleans become text as well: 42 gives "42", true gives
// "true", and a missing key (undefined) gives an empty string.
QString textOf(const QJsonValue& value)
{
    return value.toVariant().toString();
}

// The QVariant conversion also accepts numeric strings, so "42" and 42 both give 42; a missing
// key, a non-numeric string or an object gives 0.
int numberOf(const QJsonValue& value)
{
    return value.toVariant().toInt();
}

// The peer as a person reads it: an IPv4 peer of a dual-stack listener without its IPv6 dress.
QString peerName(const QTcpSocket* connection)
{
    bool v4 = false;
    const quint32 ipv4 = connection->peerAddress().toIPv4Address(&v4);
    return v4 ? QHostAddress(ipv4).toString() : connection->peerAddress().toString();
}

QDateTime dateTimeOf(const QJsonValue& value)
{
    // A missing, non-string or non-ISO value yields an invalid QDateTime, which is passed on as it
    // is.
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

} // namespace

VADCamera::VADCamera(QObject* parent)
    : VADCamera(Options(), parent)
{
}

// A non-positive trigger interval falls back to the default; the other limits are copied as given.
VADCamera::VADCamera(const Options& options, QObject* parent)
    : QObject(parent)
    , m_user(options.user)
    , m_password(options.password)
    , m_port(options.listenPort)
    , m_triggerIntervalMs(options.triggerIntervalMs > 0 ? options.triggerIntervalMs : kDefaultTriggerIntervalMs)
    , m_maxConnections(options.maxConnections)
    , m_idleTimeoutMs(options.idleTimeoutMs)
    , m_maxReportBytes(options.maxReportBytes)
    , m_maxReplyBytes(options.maxReplyBytes)
{
    setAddress(options.address);

    m_networkManager = new QNetworkAccessManager(this);
    // Every authentication challenge from the camera is answered with the configured user and
    // password.
    connect(m_networkManager, &QNetworkAccessManager::authenticationRequired, this, &VADCamera::answerAuthentication);

    m_cameraTriggerTimer = new QTimer(this);

    m_tcpServer = new QTcpServer(this);
    // Listens on all interfaces, IPv4 and IPv6, so peers are filtered later by acceptsPeer. With
    // listenPort 0 the system picks the port, which listenPort() then reports.
    if (m_tcpServer->listen(QHostAddress::Any, m_port))
        qInfo().noquote().nospace() << "Connection succeded";
    else
        qInfo().noquote().nospace() << "Cannot connect to port " << m_port;
    connect(m_tcpServer, &QTcpServer::newConnection, this, &VADCamera::retrieveCameraHeartbeat);
    connect(m_cameraTriggerTimer, &QTimer::timeout, this, &VADCamera::sendCameraTrigger);

    m_pVADReading = new VADReading(this);

    // Called here with nothing pending, this only drains an empty queue; later calls come from
    // newConnection.
    retrieveCameraHeartbeat();
    // Sends the first device-info request now and starts the periodic timer; m_pVADReading already
    // exists before any reply or connection can be handled.
    retrieveCameraInfo();
}

void VADCamera::setAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    // Whitespace-only input counts as empty.
    m_address = trimmed.isEmpty() ? kDefaultAddress : trimmed;
    // The check reuses cameraUrl: "cam.local:8080" passes, while "user@cam" (user info) or an
    // address with no host falls back to the default.
    if (!cameraUrl(QStringLiteral("/")).isValid()) {
        qWarning().noquote().nospace() << "WARN: Camera address \"" << m_address << "\" is not a host or host:port, using "
                                       << kDefaultAddress;
        m_address = kDefaultAddress;
    }

    // The addresses the camera's reports may come from.
    if (m_hostLookup >= 0)
        QHostInfo::abortHostLookup(m_hostLookup);
    // Aborting the previous lookup keeps its late result from replacing the list built for the new
    // address.
    m_hostLookup = -1;
    m_cameraHosts.clear();
    const QString host = cameraUrl(QStringLiteral("/")).host();
    const QHostAddress literal(host);
    // A literal IP needs no lookup and is accepted at once.
    if (!literal.isNull()) {
        m_cameraHosts << literal;
        return;
    }
    // Until this asynchronous lookup answers, m_cameraHosts stays empty and only loopback peers
    // pass acceptsPeer. The handler then replaces the list with whatever addresses were resolved.
    m_hostLookup = QHostInfo::lookupHost(host, this, [this](const QHostInfo& info) {
        m_hostLookup = -1;
        m_cameraHosts = info.addresses();
        if (info.error() != QHostInfo::NoError)
            qWarning().noquote().nospace() << "WARN: Cannot resolve camera host " << info.hostName() << ": "
                                           << info.errorString();
    });
}

bool VADCamera::acceptsPeer(const QHostAddress& address) const
{
    if (address.isEqual(QHostAddress::LocalHost, QHostAddress::TolerantConversion)
        || address.isEqual(QHostAddress::LocalHostIPv6, QHostAddress::TolerantConversion))
        return true;
    for (const QHostAddress& camera : m_cameraHosts) {
        if (address.isEqual(camera, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

quint16 VADCamera::listenPort() const
{
    // serverPort is read from the server, so a configured port of 0 reports the port actually
    // chosen.
    return m_tcpServer->isListening() ? m_tcpServer->serverPort() : 0;
}

QUrl VADCamera::cameraUrl(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // In StrictMode a malformed authority leaves no host, and the URL then comes back empty. The
    // same happens when user info is present, so the address can carry only a host and a port.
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
    requestDeviceInfo();
    // The timer starts after the first request, so the first tick comes one interval later.
    m_cameraTriggerTimer->start(m_triggerIntervalMs);
}

void VADCamera::requestDeviceInfo()
{
    qInfo().noquote().nospace() << "retrieveCameraInfo";
    // The same getAllProperties request is logged in compact form and sent indented; only its
    // layout differs.
    const QJsonObject allProperties{{QStringLiteral("apiVersion"), QStringLiteral("1.3")},
                                    {QStringLiteral("method"), QStringLiteral("getAllProperties")}};
    qInfo().noquote().nospace() << "mAllProperties : "
                                << QString::fromUtf8(QJsonDocument(allProperties).toJson(QJsonDocument::Compact));

    QNetworkRequest request(cameraUrl(QStringLiteral("/axis-cgi/basicdeviceinfo.cgi")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A request that sees no data for one trigger interval is aborted, which still emits finished
    // and so clears m_infoPending.
    request.setTransferTimeout(m_triggerIntervalMs);
    QNetworkReply* reply = m_networkManager->post(request, QJsonDocument(allProperties).toJson(QJsonDocument::Indented));
    m_infoPending = true;
    limitReply(reply);
    // finished is emitted on success, error, timeout and abort alike, so the pending flag is
    // cleared on every path before the body is handed on.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        m_infoPending = false;
        finishReply(reply, &VADCamera::parseDeviceInfo);
    });
}

void VADCamera::sendCameraTrigger()
{
    // A camera that starts after the terminal is identified once it answers:
    // until then every other tick asks who it is instead, so the camera is
    // sent one request at a time.
    if (!m_identified && !m_infoPending) {
        // With m_infoTurn starting true, the first tick flips it to false and triggers, the second
        // flips it to true and asks for device info, and so on. While an info request is
        // outstanding the flag is left alone and every tick triggers.
        m_infoTurn = !m_infoTurn;
        if (m_infoTurn) {
            requestDeviceInfo();
            return;
        }
    }
    qInfo().noquote().nospace() << "sendCameraTrigger";
    QNetworkRequest request(cameraUrl(QStringLiteral("/local/Vaxreader/trigger.cgi")));
    // An unanswered trigger is given up when the next one is due, so a hung camera cannot pile them up.
    request.setTransferTimeout(m_triggerIntervalMs);
    QNetworkReply* reply = m_networkManager->get(request);
    limitReply(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishReply(reply, &VADCamera::parsePlateXml); });
}

void VADCamera::limitReply(QNetworkReply* reply)
{
    // The whole body is held in memory until it is parsed.
    const auto tooLarge = [this, reply](qint64 size) {
        // The isRunning check keeps an aborted reply from being aborted and logged again by a
        // later signal. With the default limit, a body of 1048576 bytes passes and one byte more
        // aborts.
        if (size <= m_maxReplyBytes || !reply->isRunning())
            return;
        qWarning().noquote().nospace() << "WARN: Camera's reply from " << reply->url().path() << " exceeds "
                                       << m_maxReplyBytes << " bytes, aborted";
        // The abort makes the reply finish with an error, so finishReply logs it and no parser
        // sees the partial body.
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
        // A declared Content-Length lets an oversized reply be refused before its body arrives.
        // The downloadProgress handler below catches replies that declare no length or send more
        // than they declared.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            tooLarge(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [tooLarge](qint64 received, qint64) { tooLarge(received); });
}

void VADCamera::finishReply(QNetworkReply* reply, void (VADCamera::*parse)(const QByteArray&))
{
    // Scheduled first so the reply is released on the error path too; readAll below still works
    // because deletion waits for the event loop.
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
    // Only an answer with data.propertyList marks the camera identified, which ends the
    // alternation in sendCameraTrigger.
    m_identified = true;
    // Keys missing from propertyList give empty strings, and an unparsable BuildDate gives an
    // invalid date; either overwrites the earlier value.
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
        // A malformed document stops the scan at the first invalid token; plates read before it
        // keep their effect.
        if (xml.readNext() == QXmlStreamReader::Invalid)
            break;
        if (!xml.isStartElement() || xml.name() != QLatin1String("plate"))
            continue;

        // Attributes missing from the element become empty strings; vehicle_access, latitude and
        // longitude convert to 0 when absent or not numeric.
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
        // Stops at the first plate whose id is new. With m_lastTriggeredId A and plates A then B,
        // A is written and passed over, then B is written and becomes the last id. When no id is
        // new, every plate is written and the reading ends up holding the last one.
        if (!id.isEmpty() && id != m_lastTriggeredId) {
            m_lastTriggeredId = id;
            return;
        }
    }
    // An empty body also ends in an XML error (no root element), which does not earn a warning.
    if (xml.hasError() && !body.trimmed().isEmpty())
        qWarning().noquote().nospace() << "WARN: Camera's plate list is not well-formed XML: " << xml.errorString();
}

void VADCamera::retrieveCameraHeartbeat()
{
    qInfo().noquote().nospace() << "retrieveCameraHeartbeat";
    // Takes every queued connection, since one newConnection signal may stand for several.
    while (QTcpSocket* connection = m_tcpServer->nextPendingConnection())
        acceptConnection(connection);
}

void VADCamera::acceptConnection(QTcpSocket* connection)
{
    const QString peer = peerName(connection);
    QString refusal;
    // The address test comes first, so a stranger is refused without reference to the count. With
    // maxConnections 4, a fifth accepted peer is refused while four are open.
    if (!acceptsPeer(connection->peerAddress()))
        refusal = QStringLiteral("not the camera's address");
    else if (m_connections.size() >= m_maxConnections)
        refusal = QStringLiteral("%1 connections open already").arg(m_connections.size());
    if (!refusal.isEmpty()) {
        qWarning().noquote().nospace() << "WARN: Refusing camera connection from " << peer << ": " << refusal;
        connection->abort();
        connection->deleteLater();
        return;
    }

    m_connections.insert(connection);
    // Drained at every read: the socket never holds more than one report's worth.
    connection->setReadBufferSize(m_maxReportBytes);
    // Every accepted connection is answered at once with a bare 200 status line, before any report
    // is read.
    connection->write("HTTP/1.1 200 OK\r\n\r\n");

    // Parented to the socket, the timer is deleted with it.
    auto* idle = new QTimer(connection);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this, connection, peer] {
        qWarning().noquote().nospace() << "WARN: Closing camera connection from " << peer << ": no data for "
                                       << m_idleTimeoutMs << " ms";
        dropConnection(connection);
    });
    idle->start(m_idleTimeoutMs);

    // Each connection gets its own stream, kept alive by the shared_ptr in the readyRead lambda
    // until the socket is destroyed.
    auto stream = std::make_shared<JsonDocumentStream>(m_maxReportBytes);
    connect(connection, &QTcpSocket::readyRead, this, [this, connection, idle, stream] {
        // Any incoming data restarts the idle countdown.
        idle->start(m_idleTimeoutMs);
        readReports(connection, stream.get());
    });
    connect(connection, &QTcpSocket::disconnected, this, [this, connection] { dropConnection(connection); });
}

void VADCamera::readReports(QTcpSocket* connection, JsonDocumentStream* stream)
{
    // Everything buffered is moved into the stream, then complete documents are taken out until it
    // needs more.
    stream->append(connection->readAll());
    QByteArray text;
    for (;;) {
        switch (stream->next(&text)) {
        case JsonDocumentStream::Result::NeedMore:
            return;
        case JsonDocumentStream::Result::Document:
        // Text that is not JSON still goes to parseCameraReport, which logs it and warns.
        case JsonDocumentStream::Result::NotJson:
            parseCameraReport(text);
            break;
        case JsonDocumentStream::Result::TooLarge:
            // The rest of it would follow as garbage: the sender starts over on a new connection.
            qWarning().noquote().nospace() << "WARN: Dropping camera report larger than " << stream->maxBytes()
                                           << " bytes from " << peerName(connection);
            dropConnection(connection);
            return;
        }
    }
}

void VADCamera::dropConnection(QTcpSocket* connection)
{
    // The set makes dropping happen once: the idle timeout, a disconnected signal and an oversized
    // report may all reach here for the same socket, and only the first call acts.
    if (!m_connections.remove(connection))
        return;
    connection->abort();
    connection->deleteLater();
}

void VADCamera::parseCameraReport(const QByteArray& data)
{
    QJsonObject report;
    if (!parseJsonObject(data, QtDebugMsg, "Received message : ", "camera report", &report))
        return;
    // Every listed key is overwritten on each report, so a report that omits one clears it to an
    // empty string, 0 or an invalid date.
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
    // plate and id are only logged here; the reading gets them from parsePlateXml alone.
    qInfo().noquote().nospace() << "*** Plate : " << textOf(report.value(QStringLiteral("plate")));
    qInfo().noquote().nospace() << "*** Id : " << textOf(report.value(QStringLiteral("id")));
}
