#include "VADCamera.h"
#include "VADReading.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace {

// Every log line the program writes, as "<level>: <text>", for the duration of a test.
class LogCapture {
public:
    // Clears the lines left by an earlier test, then installs the handler and keeps the previous
    // one.
    LogCapture() { s_lines.clear(); s_previous = qInstallMessageHandler(&LogCapture::handle); }
    // Restores the previous handler so that output after the test goes back to it.
    ~LogCapture() { qInstallMessageHandler(s_previous); }
    static bool contains(const QString& line) { return s_lines.contains(line); }
    // Counts the lines starting with a prefix; for example, "info: sendCameraTrigger" counts every
    // trigger sent so far.
    static int countStartingWith(const QString& prefix)
    {
        int n = 0;
        for (const QString& line : qAsConst(s_lines))
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    static QString dump() { return s_lines.join(QLatin1Char('\n')); }

private:
    // The level names are indexed by QtMsgType: debug 0, warning 1, critical 2, fatal 3, info 4.
    // Each line is also passed on to the previous handler, so it still shows in the test output.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        static const char* const levels[] = {"debug", "warning", "critical", "fatal", "info"};
        s_lines << QString::fromLatin1(levels[type]) + QStringLiteral(": ") + text;
        s_previous(type, context, text);
    }
    // Static, because a Qt message handler is a plain function pointer with no object to hold
    // state.
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    bool answer = true; // false: keep the connection open and never reply
};

// The camera's web interface on a loopback port: parses each request, records it and answers with
// what `respond` returns. Every connection is closed after one answer.
class FakeCameraServer : public QObject {
public:
    std::function<HttpResponse(const HttpRequest&)> respond;
    QList<HttpRequest> requests;

    FakeCameraServer()
    {
        // Port 0 lets the system pick a free port, which address() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // One buffer per connection, kept alive by the shared_ptr captured in the
                // readyRead lambda, so bytes pile up across reads until a whole request is there.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    serve(socket, buffer.get());
                });
                // Each server-side socket deletes itself once the client hangs up.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    // Counts the recorded requests with both this method and this path.
    int count(const QByteArray& method, const QByteArray& path) const
    {
        int n = 0;
        for (const HttpRequest& r : requests)
            n += (r.method == method && r.path == path) ? 1 : 0;
        return n;
    }

private:
    // Waits until a blank line ends the header, then until Content-Length bytes of body have
    // arrived; both early returns keep the buffer for the next read. For example, "POST /p
    // HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" has its header end at 35 and is complete at 44
    // bytes, with the body taken from 39.
    void serve(QTcpSocket* socket, QByteArray* buffer)
    {
        const int headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        HttpRequest request;
        // Lines are split on '\n', and trimming removes the trailing '\r' of each.
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            // colon > 0 skips lines that have no name before a colon.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length", "0").toInt();
        if (buffer->size() < headerEnd + 4 + length)
            return;
        request.body = buffer->mid(headerEnd + 4, length);
        // Drops the consumed request and keeps any bytes after it.
        buffer->remove(0, headerEnd + 4 + length);
        requests << request;

        // Without a respond function, every request is answered with 404.
        const HttpResponse response = respond ? respond(request) : HttpResponse{404, {}, true};
        // An HttpResponse with answer false leaves the socket open without a reply, like a camera
        // that hangs.
        if (!response.answer)
            return;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        // A 401 carries a Basic challenge. The first test relies on it: the client's
        // unauthenticated first request must be followed by a second one with credentials.
        if (response.status == 401)
            reply += "WWW-Authenticate: Basic realm=\"camera\"\r\n";
        // Connection: close, followed by the disconnect below, keeps each connection to a single
        // exchange.
        reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(reply + response.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};

const QByteArray kDeviceInfoPath = "/axis-cgi/basicdeviceinfo.cgi";
const QByteArray kTriggerPath = "/local/Vaxreader/trigger.cgi";
const QByteArray kUser = "tester";
const QByteArray kPassword = "s3cret:pass";

// Answers like a camera that wants basic authentication with the test credentials.
std::function<HttpResponse(const HttpRequest&)> authenticatingCamera(std::function<HttpResponse(const HttpRequest&)> pages)
{
    return [pages](const HttpRequest& request) {
        // Any request without exactly this Basic header is refused with 401, including one with no
        // authorization at all.
        if (request.headers.value("authorization") != "Basic " + (kUser + ':' + kPassword).toBase64())
            return HttpResponse{401, "unauthorised", true};
        return pages(request);
    };
}

// Device information in the camera's JSON form. Per the first test, Brand maps to manufacturer,
// ProdNbr to model, Soc to pid, SocSerialNumber to softwareVersion, and BuildDate to date in UTC.
const QByteArray kDeviceInfo = R"({"apiVersion": "1.3", "data": {"propertyList": {
    "Brand": "CamBrand", "ProdNbr": "P1455", "SerialNumber": "ACCC8E000001", "Version": "10.12.1",
    "Soc": "Artpec-7", "SocSerialNumber": "SOC-42", "BuildDate": "2023-03-14T09:26:53Z"}}})";

// For example, plateElement("A1", "AAA111") gives <plate id="A1" plate_number="AAA111"
// country="GR"/>.
QByteArray plateElement(const QByteArray& id, const QByteArray& number)
{
    return "<plate id=\"" + id + "\" plate_number=\"" + number + "\" country=\"GR\"/>";
}

QByteArray plateList(const QList<QByteArray>& elements)
{
    QByteArray xml = "<?xml version=\"1.0\"?><plates>";
    for (const QByteArray& e : elements)
        xml += e;
    return xml + "</plates>";
}

// listenPort 0 lets the system pick the report port, which listenPort() reads back. A 60 s
// interval keeps triggers out of a test unless it passes a shorter one.
VADCamera::Options testOptions(const QString& address, int triggerIntervalMs = 60000)
{
    VADCamera::Options options;
    options.address = address;
    options.user = QString::fromLatin1(kUser);
    options.password = QString::fromLatin1(kPassword);
    options.listenPort = 0;
    options.triggerIntervalMs = triggerIntervalMs;
    return options;
}

// An address where nothing listens, so that a camera under test makes no real requests.
QString deadAddress()
{
    // The probe closes when it goes out of scope at return, leaving the port free.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
}

// Records every change signal of a reading, so that a test can name the fields that changed.
class ChangeRecorder {
public:
    explicit ChangeRecorder(VADReading* reading)
    {
        const QMetaObject* meta = reading->metaObject();
        // Starting at methodOffset takes only the reading's own methods, which leaves QObject's
        // destroyed and objectNameChanged out.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies.push_back({QString::fromLatin1(method.name()),
                                   std::make_unique<QSignalSpy>(reading, QByteArray("2") + method.methodSignature())});
        }
    }
    // Names, in declaration order, of the signals that fired at least once since the recorder was
    // built.
    QStringList fired() const
    {
        QStringList names;
        for (const Entry& entry : m_spies)
            if (entry.spy->count() > 0)
                names << entry.signal;
        return names;
    }
    int signalCount() const { return int(m_spies.size()); }

private:
    struct Entry {
        QString signal;
        std::unique_ptr<QSignalSpy> spy;
    };
    std::vector<Entry> m_spies;
};

// A report connection to the camera client from the given local address,
// answered with the camera protocol's header (or refused).
class ReportConnection {
public:
    ReportConnection(const VADCamera& camera, const QHostAddress& from = QHostAddress::LocalHost)
    {
        // Binding to a chosen loopback address lets the test pose as another host, because the
        // client sees that address as the peer.
        socket.bind(from);
        socket.connectToHost(QHostAddress::LocalHost, camera.listenPort());
    }
    // 19 bytes is the length of "HTTP/1.1 200 OK\r\n\r\n", which the client sends when it accepts
    // a connection.
    bool answered() { return waitFor([this] { return socket.bytesAvailable() >= 19; }) && socket.readAll() == "HTTP/1.1 200 OK\r\n\r\n"; }
    bool closedByTheCamera() { return waitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }); }
    // Polls every 5 ms for up to 5 s, then checks once more so that a success at the deadline
    // still counts.
    static bool waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 5000)
            QTest::qWait(5);
        return done();
    }
    QTcpSocket socket;
};

} // namespace

class tst_VADCamera : public QObject {
    Q_OBJECT
private slots:
    void deviceInformationIsPostedWithCredentialsAndFillsTheReading();
    void failedRequestIsLoggedAndChangesNothing_data();
    void failedRequestIsLoggedAndChangesNothing();
    void unusableDeviceInformationChangesNothing_data();
    void unusableDeviceInformationChangesNothing();
    void triggerReplyTakesTheFirstPlateWithANewId();
    void plateListParsing_data();
    void plateListParsing();
    void plateAttributesAreCopiedIntoTheReading();
    void cameraConnectionIsAnsweredBeforeItSendsAnything();
    void cameraReportFillsTheReading();
    void reportThatIsNotAJsonObjectChangesNothing_data();
    void reportThatIsNotAJsonObjectChangesNothing();
    void reportsAreCollectedAcrossReads();
    void reportLimit_data();
    void reportLimit();
    void onlyTheCameraAndThisHostMayConnect_data();
    void onlyTheCameraAndThisHostMayConnect();
    void atMostFourConnectionsAtOnce();
    void silentConnectionIsClosed();
    void replyLimit_data();
    void replyLimit();
    void deviceInformationIsAskedForUntilTheCameraAnswers();
    void busyListenerPortIsLoggedAndTheClientCarriesOn();
    void addressFallsBackToLoopbackWhenEmptyOrMalformed_data();
    void addressFallsBackToLoopbackWhenEmptyOrMalformed();
};

void tst_VADCamera::deviceInformationIsPostedWithCredentialsAndFillsTheReading()
{
    LogCapture log;
    FakeCameraServer server;
    server.respond = authenticatingCamera([](const HttpRequest& request) {
        return request.path == kDeviceInfoPath ? HttpResponse{200, kDeviceInfo, true} : HttpResponse{404, {}, true};
    });
    VADCamera camera(testOptions(server.address()));
    VADReading* reading = camera.reading();

    // QTRY waits for the asynchronous replies to fill the reading.
    QTRY_COMPARE(reading->manufacturer(), QStringLiteral("CamBrand"));
    QCOMPARE(reading->model(), QStringLiteral("P1455"));
    QCOMPARE(reading->serialNumber(), QStringLiteral("ACCC8E000001"));
    QCOMPARE(reading->firmwareVersion(), QStringLiteral("10.12.1"));
    QCOMPARE(reading->pid(), QStringLiteral("Artpec-7"));
    QCOMPARE(reading->softwareVersion(), QStringLiteral("SOC-42"));
    QCOMPARE(reading->date(), QDateTime(QDate(2023, 3, 14), QTime(9, 26, 53), Qt::UTC));

    QVERIFY2(!server.requests.isEmpty(), "the camera got no request");
    const HttpRequest first = server.requests.first();
    QCOMPARE(first.method, QByteArray("POST"));
    QCOMPARE(first.path, kDeviceInfoPath);
    QCOMPARE(first.headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject expectedBody{{"apiVersion", "1.3"}, {"method", "getAllProperties"}};
    QCOMPARE(QJsonDocument::fromJson(first.body).object(), expectedBody);
    // Indented JSON contains line breaks; the compact form would not.
    QVERIFY2(first.body.contains('\n'), "the request body is not the indented JSON form");
    // The first request goes out without credentials. After the 401 challenge comes a second POST
    // with the same body, hence the count of two.
    QVERIFY2(!first.headers.contains("authorization"), "credentials were sent before the camera asked for them");
    QCOMPARE(server.count("POST", kDeviceInfoPath), 2);
    const HttpRequest retry = server.requests.at(1);
    QCOMPARE(QJsonDocument::fromJson(retry.body).object(), expectedBody);
    // With the 60 s default interval, no trigger is sent during the test.
    QCOMPARE(server.count("GET", kTriggerPath), 0);

    for (const char* line : {"info: Connection succeded", "info: retrieveCameraHeartbeat", "info: retrieveCameraInfo",
                             "info: mAllProperties : {\"apiVersion\":\"1.3\",\"method\":\"getAllProperties\"}",
                             "info: Manufacturer / Brand : CamBrand", "info: SerialNumber : ACCC8E000001",
                             "info: Model : P1455", "info: FirmwareVersion : 10.12.1",
                             "info: BuildDate : 2023-03-14T09:26:53Z", "info: SOC : Artpec-7",
                             "info: SocSerialNumber : SOC-42"})
        QVERIFY2(log.contains(QString::fromUtf8(line)), qPrintable(QStringLiteral("missing log line \"%1\" in:\n%2").arg(line, log.dump())));
    // Only one "Camera's info" line appears, although two device-information requests were made.
    QCOMPARE(log.countStartingWith(QStringLiteral("info: Camera's info : {\"apiVersion\":\"1.3\"")), 1);
}

void tst_VADCamera::failedRequestIsLoggedAndChangesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("credentials rejected") << 401 << true << true;
    QTest::newRow("server error") << 500 << true << true;
    QTest::newRow("no answer until the next trigger") << 200 << false << true;
    QTest::newRow("camera unreachable") << 200 << true << false;
}

void tst_VADCamera::failedRequestIsLoggedAndChangesNothing()
{
    QFETCH(int, status);
    QFETCH(bool, answer);
    QFETCH(bool, reachable);

    LogCapture log;
    FakeCameraServer server;
    // Every request gets the row's status and answer. Triggers get a plate list, so a reply that
    // did arrive with status 200 would contain something to parse.
    server.respond = [&](const HttpRequest& request) {
        const QByteArray body = request.path == kTriggerPath ? plateList({plateElement("7", "ABC123")}) : kDeviceInfo;
        return HttpResponse{status, body, answer};
    };
    // Triggers every 100 ms. The unreachable row points at deadAddress, so every request there
    // fails to connect.
    VADCamera camera(testOptions(reachable ? server.address() : deadAddress(), 100));
    ChangeRecorder changes(camera.reading());

    // The device information and at least two triggers fail, and each failure is logged.
    QTRY_VERIFY2(log.countStartingWith(QStringLiteral("debug: Error : ")) >= 3,
                 qPrintable("too few error lines for the failed requests in:\n" + log.dump()));
    // At 100 ms intervals, two triggers fit well within QTRY's default timeout.
    QTRY_VERIFY(log.countStartingWith(QStringLiteral("info: sendCameraTrigger")) >= 2);
    // No reading signal fires and no plate is taken in any row.
    QCOMPARE(changes.fired(), QStringList());
    QCOMPARE(camera.lastTriggeredId(), QString());
    // Asked again at every trigger until it answers, but each request offers the credentials once.
    QVERIFY2(server.count("POST", kDeviceInfoPath) <= 2 * log.countStartingWith(QStringLiteral("info: retrieveCameraInfo")),
             "rejected credentials are offered again and again");
}

void tst_VADCamera::unusableDeviceInformationChangesNothing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("error answer without property list") << QByteArray(R"({"apiVersion": "1.3", "error": {"code": 1}})");
    QTest::newRow("property list not an object") << QByteArray(R"({"data": {"propertyList": []}})");
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>");
    QTest::newRow("JSON array") << QByteArray("[]");
}

void tst_VADCamera::unusableDeviceInformationChangesNothing()
{
    QFETCH(QByteArray, body);

    LogCapture log;
    VADCamera camera(testOptions(deadAddress()));
    // A good parse comes first so the reading has values; the recorder is built afterwards and
    // counts only what the unusable body changes.
    camera.parseDeviceInfo(kDeviceInfo);
    ChangeRecorder changes(camera.reading());
    camera.parseDeviceInfo(body);
    QCOMPARE(changes.fired(), QStringList());
    QCOMPARE(camera.reading()->manufacturer(), QStringLiteral("CamBrand"));
    // The info line is logged for each call, the unusable body included, and the unusable body
    // also draws exactly one warning.
    QCOMPARE(log.countStartingWith(QStringLiteral("info: Camera's info : ")), 2);
    QVERIFY2(log.countStartingWith(QStringLiteral("warning: WARN: ")) == 1, qPrintable("no single warning in:\n" + log.dump()));
}

void tst_VADCamera::triggerReplyTakesTheFirstPlateWithANewId()
{
    LogCapture log;
    FakeCameraServer server;
    QList<QByteArray> replies{plateList({plateElement("A1", "AAA111")}),
                              plateList({plateElement("A1", "AAA111"), plateElement("B2", "BBB222")})};
    server.respond = authenticatingCamera([&](const HttpRequest& request) {
        if (request.path != kTriggerPath || replies.isEmpty())
            return HttpResponse{404, {}, true};
        return HttpResponse{200, replies.takeFirst(), true};
    });
    // Triggers every 50 ms use up both replies quickly; after that, every trigger gets a 404.
    VADCamera camera(testOptions(server.address(), 50));

    // Ending on B2 shows that A1 was taken from the first reply: had it been lost, the second reply's
    // A1 would have been new.
    QTRY_COMPARE(camera.lastTriggeredId(), QStringLiteral("B2"));
    QCOMPARE(camera.reading()->id(), QStringLiteral("B2"));
    QCOMPARE(camera.reading()->plate(), QStringLiteral("BBB222"));
    QVERIFY(log.contains(QStringLiteral("info: sendCameraTrigger")));
    QVERIFY(log.contains(QStringLiteral("info: parseCameraXMLaData")));
    QVERIFY(log.contains(QStringLiteral("info: Plate :BBB222")));
    QVERIFY(log.contains(QStringLiteral("info: Country :GR")));
}

void tst_VADCamera::plateListParsing_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("lastId");

    // Parsing this first makes "A" the last triggered id.
    const QByteArray seenA = plateList({plateElement("A", "AAA")});
    // Plate elements are copied into the reading in order, until one has a non-empty id that
    // differs from the last triggered id; that id then becomes the new last id. For example, with
    // "A" seen, the list (A, B) skips A and stops at B, giving BBB and B. With "A" seen, the list
    // ("", A) takes neither, so the reading is left at AAA2 and the last id stays A.
    QTest::newRow("first new id is taken and the rest is skipped")
        << QByteArray() << plateList({plateElement("A", "AAA"), plateElement("B", "BBB")}) << "AAA" << "A";
    QTest::newRow("seen id is passed over for the next new one")
        << seenA << plateList({plateElement("A", "AAA"), plateElement("B", "BBB")}) << "BBB" << "B";
    QTest::newRow("only seen readings leave the last element")
        << seenA << plateList({plateElement("", "EMPTY"), plateElement("A", "AAA2")}) << "AAA2" << "A";
    // An empty-id element is still copied into the reading, but it never becomes the last id.
    QTest::newRow("empty id is never remembered")
        << seenA << plateList({plateElement("", "NOID")}) << "NOID" << "A";
    QTest::newRow("empty id at the start is never remembered")
        << QByteArray() << plateList({plateElement("", "NOID")}) << "NOID" << "";
    QTest::newRow("element without id counts as empty id")
        << seenA << plateList({"<plate plate_number=\"X\"/>"}) << "X" << "A";
    // The name must be exactly "plate": "Plate" and "plates" are passed over, so the reading stays
    // untouched.
    QTest::newRow("other element names are ignored")
        << QByteArray() << QByteArray("<plates><Plate id=\"C\" plate_number=\"C\"/><plates id=\"D\"/></plates>") << "" << "";
    // After KEPT is copied, the mismatched closing tag stops parsing, so B is never read. KEPT's
    // id is A, which was already seen, so the last id stays A.
    QTest::newRow("malformed XML keeps what was copied before the fault")
        << seenA << QByteArray("<plates>" + plateElement("A", "KEPT") + "<oops></plates>" + plateElement("B", "BBB")) << "KEPT"
        << "A";
    // A plate element is found at any depth, and one written with a closing tag works as well.
    QTest::newRow("nested plate elements are found")
        << QByteArray() << QByteArray("<r><list><plate id=\"N\" plate_number=\"NNN\"></plate></list></r>") << "NNN" << "N";
    QTest::newRow("empty reply changes nothing") << seenA << QByteArray() << "AAA" << "A";
}

void tst_VADCamera::plateListParsing()
{
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, xml);
    QFETCH(QString, plate);
    QFETCH(QString, lastId);

    // deadAddress and the 60 s interval keep the camera from making requests, so the XML is fed to
    // parsePlateXml directly.
    VADCamera camera(testOptions(deadAddress()));
    if (!earlier.isEmpty())
        camera.parsePlateXml(earlier);
    camera.parsePlateXml(xml);
    QCOMPARE(camera.reading()->plate(), plate);
    QCOMPARE(camera.lastTriggeredId(), lastId);
}

void tst_VADCamera::plateAttributesAreCopiedIntoTheReading()
{
    VADCamera camera(testOptions(deadAddress()));
    VADReading* r = camera.reading();
    // The non-ASCII plate number checks that the text survives decoding unchanged.
    camera.parsePlateXml(R"(<plates><plate plate_number="ΑΒΓ1234" id="9" country="GR" blacklist="no" whitelist="yes"
        vehicle_make="Make" vehicle_model="Model" vehicle_color="red" vehicle_class="car" vehicle_access="3"
        whitelist_description="staff" blacklist_description="none" latitude="37.97" longitude="23.72"/></plates>)");
    QCOMPARE(r->plate(), QStringLiteral("ΑΒΓ1234"));
    QCOMPARE(r->id(), QStringLiteral("9"));
    QCOMPARE(r->country(), QStringLiteral("GR"));
    QCOMPARE(r->blacklist(), QStringLiteral("no"));
    QCOMPARE(r->whitelist(), QStringLiteral("yes"));
    QCOMPARE(r->vehicleMake(), QStringLiteral("Make"));
    QCOMPARE(r->vehicleModel(), QStringLiteral("Model"));
    QCOMPARE(r->vehicleColor(), QStringLiteral("red"));
    QCOMPARE(r->vehicleClass(), QStringLiteral("car"));
    QCOMPARE(r->vehicleAccess(), 3);
    QCOMPARE(r->whitelistDescription(), QStringLiteral("staff"));
    QCOMPARE(r->blacklistDescription(), QStringLiteral("none"));
    QCOMPARE(r->latitude(), 37.97);
    QCOMPARE(r->longitude(), 23.72);

    // A later element without those attributes, or with unreadable numbers, clears them.
    camera.parsePlateXml(R"(<plates><plate id="10" vehicle_access="many" latitude="north"/></plates>)");
    QCOMPARE(r->plate(), QString());
    QCOMPARE(r->country(), QString());
    QCOMPARE(r->vehicleAccess(), 0);
    QCOMPARE(r->latitude(), 0.0);
    QCOMPARE(r->longitude(), 0.0);
    // The id 10 differs from 9, so it becomes the last triggered id.
    QCOMPARE(camera.lastTriggeredId(), QStringLiteral("10"));
}

void tst_VADCamera::cameraConnectionIsAnsweredBeforeItSendsAnything()
{
    LogCapture log;
    VADCamera camera(testOptions(deadAddress()));
    // A non-zero port shows that the listener bound the port the system picked.
    QVERIFY2(camera.listenPort() != 0, "the report listener is not listening");

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, camera.listenPort());
    // The client answers as soon as the connection opens, before the test writes anything.
    QTRY_COMPARE(socket.bytesAvailable(), qint64(19));
    QCOMPARE(socket.readAll(), QByteArray("HTTP/1.1 200 OK\r\n\r\n"));
    // Exactly two heartbeat lines by this point.
    QCOMPARE(log.countStartingWith(QStringLiteral("info: retrieveCameraHeartbeat")), 2);

    // The connection is released once the camera hangs up.
    QTcpSocket* connection = camera.findChild<QTcpServer*>()->findChild<QTcpSocket*>();
    QVERIFY(connection);
    QSignalSpy released(connection, &QObject::destroyed);
    socket.disconnectFromHost();
    QTRY_COMPARE(released.count(), 1);
}

void tst_VADCamera::cameraReportFillsTheReading()
{
    LogCapture log;
    VADCamera camera(testOptions(deadAddress()));
    VADReading* r = camera.reading();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, camera.listenPort());
    QTRY_COMPARE(socket.bytesAvailable(), qint64(19));

    // Each key fills the matching reading field, and the unknown "extra" member is ignored. The
    // Date has no zone, so it is compared with a local-time QDateTime.
    socket.write(R"({"pending": 2, "SoftwareVersion": "2.1", "BuildNumber": 77, "Manufacturer": "Maker",
        "SerialNumber": "SN9", "Model": "M1", "FirmwareVersion": "F3", "Date": "2024-05-01T10:20:30",
        "PID": "4711", "IP": "127.0.0.1", "plate": "XYZ987", "id": "55", "extra": true})");
    QTRY_COMPARE(r->serialNumber(), QStringLiteral("SN9"));
    QCOMPARE(r->pending(), 2);
    QCOMPARE(r->softwareVersion(), QStringLiteral("2.1"));
    QCOMPARE(r->buildNumber(), 77);
    QCOMPARE(r->manufacturer(), QStringLiteral("Maker"));
    QCOMPARE(r->model(), QStringLiteral("M1"));
    QCOMPARE(r->firmwareVersion(), QStringLiteral("F3"));
    QCOMPARE(r->date(), QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));
    QCOMPARE(r->pid(), QStringLiteral("4711"));
    QCOMPARE(r->ip(), QStringLiteral("127.0.0.1"));
    // Plate and id of a report are only logged.
    QCOMPARE(r->plate(), QString());
    QCOMPARE(r->id(), QString());
    QCOMPARE(camera.lastTriggeredId(), QString());
    for (const char* line : {"info: *** Plate : XYZ987", "info: *** Id : 55", "info: SerialNumber : SN9", "info: BuildNumber : 77"})
        QVERIFY2(log.contains(QString::fromUtf8(line)), qPrintable(QStringLiteral("missing log line \"%1\" in:\n%2").arg(line, log.dump())));
    // One "Received message" debug line per report.
    QCOMPARE(log.countStartingWith(QStringLiteral("debug: Received message : {")), 1);

    // Members a later report leaves out are stored as empty values.
    socket.write(R"({"Model": "M2"})");
    QTRY_COMPARE(r->model(), QStringLiteral("M2"));
    QCOMPARE(r->serialNumber(), QString());
    // Numbers left out become 0, and a missing Date leaves an invalid date.
    QCOMPARE(r->buildNumber(), 0);
    QVERIFY(!r->date().isValid());
}

void tst_VADCamera::reportThatIsNotAJsonObjectChangesNothing_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("array") << QByteArray(R"([{"Model": "X"}])");
    QTest::newRow("string") << QByteArray(R"("Model")");
    QTest::newRow("plain text") << QByteArray("POST / HTTP/1.1\r\nHost: camera\r\n\r\n");
    // The closing bracket does not match the opening brace.
    QTest::newRow("brackets that do not match") << QByteArray(R"({"Model": "X"])");
}

void tst_VADCamera::reportThatIsNotAJsonObjectChangesNothing()
{
    QFETCH(QByteArray, report);

    LogCapture log;
    VADCamera camera(testOptions(deadAddress()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, camera.listenPort());
    QTRY_COMPARE(socket.bytesAvailable(), qint64(19));
    // A first report sets known values, so a rejected report shows up as no change at all.
    socket.write(R"({"Model": "M1", "SerialNumber": "SN1", "BuildNumber": 5})");
    QTRY_COMPARE(camera.reading()->model(), QStringLiteral("M1"));

    ChangeRecorder changes(camera.reading());
    // More than 80 spies confirms that the recorder found the reading's signals; an empty recorder
    // would pass the fired() check trivially.
    QVERIFY(changes.signalCount() > 80);
    socket.write(report);
    // Exactly one warning for the rejected report.
    QTRY_COMPARE(log.countStartingWith(QStringLiteral("warning: WARN: Ignoring camera report, not a JSON object")), 1);
    QCOMPARE(changes.fired(), QStringList());
    QCOMPARE(camera.reading()->model(), QStringLiteral("M1"));
    QCOMPARE(camera.reading()->buildNumber(), 5);
}

void tst_VADCamera::reportsAreCollectedAcrossReads()
{
    LogCapture log;
    VADCamera camera(testOptions(deadAddress()));
    VADReading* r = camera.reading();
    ReportConnection camera1(camera);
    // Waits for the client's 200 header before writing a report.
    QVERIFY(camera1.answered());

    // One report in two TCP segments.
    camera1.socket.write(R"({"Model": "M1", "Serial)");
    // Paced, so that the halves reach the client in two reads.
    QVERIFY(camera1.socket.waitForBytesWritten(1000));
    QTest::qWait(100);
    camera1.socket.write(R"(Number": "SN1"})");
    QTRY_COMPARE(r->serialNumber(), QStringLiteral("SN1"));
    QCOMPARE(r->model(), QStringLiteral("M1"));

    // Two reports at once, and brackets and escaped quotes inside texts.
    camera1.socket.write("{\"Model\": \"M2\"}\r\n{\"Model\": \"a}\\\"{[b\", \"PID\": \"p\"}");
    // Waits on the second report's PID. Braces, brackets and an escaped quote inside a string
    // value must not end a report, so the model holds the whole text a}"{[b.
    QTRY_COMPARE(r->pid(), QStringLiteral("p"));
    QCOMPARE(r->model(), QStringLiteral("a}\"{[b"));
    // Three reports in all: the split one counts once, then the two sent together.
    QCOMPARE(log.countStartingWith(QStringLiteral("debug: Received message : {")), 3);
    // No warnings, so no fragment was taken for a broken report.
    QCOMPARE(log.countStartingWith(QStringLiteral("warning: ")), 0);
}

void tst_VADCamera::reportLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("taken");
    // 64 KiB, that is 65536 bytes, is the largest report taken; anything longer is dropped
    // together with its connection.
    QTest::newRow("64 KiB") << 64 * 1024 << true;
    QTest::newRow("one byte more") << 64 * 1024 + 1 << false;
    QTest::newRow("endless") << 200 * 1024 << false;
}

void tst_VADCamera::reportLimit()
{
    QFETCH(int, size);
    QFETCH(bool, taken);

    LogCapture log;
    VADCamera camera(testOptions(deadAddress()));
    ReportConnection camera1(camera);
    QVERIFY(camera1.answered());
    // The filler is sized so that the whole report is exactly size bytes: the prefix, then x's,
    // then the two-byte end.
    QByteArray report = R"({"Model": "BIG", "Manufacturer": ")";
    const QByteArray end = "\"}";
    report += QByteArray(size - report.size() - end.size(), 'x') + end;
    QCOMPARE(report.size(), size);
    // Sent in pieces, as a network delivers it.
    for (int at = 0; at < report.size(); at += 4096)
        camera1.socket.write(report.mid(at, 4096));

    if (taken) {
        QTRY_COMPARE(camera.reading()->model(), QStringLiteral("BIG"));
        return;
    }
    // A report over the limit makes the client close the connection and log one warning naming the
    // limit and the sender, and the model stays empty.
    QVERIFY2(camera1.closedByTheCamera(), "the sender of an over-long report stays connected");
    QCOMPARE(log.countStartingWith(QStringLiteral("warning: WARN: Dropping camera report larger than 65536 bytes from 127.0.0.1")), 1);
    QCOMPARE(camera.reading()->model(), QString());
}

void tst_VADCamera::onlyTheCameraAndThisHostMayConnect_data()
{
    QTest::addColumn<QString>("cameraHost");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the camera") << "127.0.0.2" << "127.0.0.2" << true;
    QTest::newRow("this host") << "127.0.0.2" << "127.0.0.1" << true;
    QTest::newRow("a stranger") << "127.0.0.2" << "127.0.0.3" << false;
    QTest::newRow("camera by name") << "localhost" << "127.0.0.1" << true;
    QTest::newRow("stranger, camera by name") << "localhost" << "127.0.0.4" << false;
}

void tst_VADCamera::onlyTheCameraAndThisHostMayConnect()
{
    QFETCH(QString, cameraHost);
    QFETCH(QString, from);
    QFETCH(bool, accepted);

    LogCapture log;
    // The row's camera host is combined with deadAddress's port, so the client's HTTP requests
    // reach nothing.
    VADCamera camera(testOptions(cameraHost + ":" + deadAddress().section(':', 1)));
    ReportConnection connection(camera, QHostAddress(from));
    if (accepted) {
        QVERIFY2(connection.answered(), "the connection was not answered");
        connection.socket.write(R"({"Model": "M1"})");
        QTRY_COMPARE(camera.reading()->model(), QStringLiteral("M1"));
        QCOMPARE(camera.connectionCount(), 1);
        return;
    }
    QVERIFY2(connection.closedByTheCamera(), "a stranger's connection stays open");
    // A refused connection gets no bytes at all, not even the 200 header.
    QCOMPARE(connection.socket.readAll(), QByteArray());
    QVERIFY2(log.contains("warning: WARN: Refusing camera connection from " + from + ": not the camera's address"),
             qPrintable(log.dump()));
    QCOMPARE(camera.connectionCount(), 0);
}

void tst_VADCamera::atMostFourConnectionsAtOnce()
{
    LogCapture log;
    VADCamera camera(testOptions(deadAddress()));
    std::vector<std::unique_ptr<ReportConnection>> open;
    // Four connections, each answered with the 200 header.
    for (int i = 0; i < 4; ++i) {
        open.push_back(std::make_unique<ReportConnection>(camera));
        QVERIFY2(open.back()->answered(), qPrintable(QStringLiteral("connection %1 was not answered").arg(i + 1)));
    }
    ReportConnection fifth(camera);
    QVERIFY2(fifth.closedByTheCamera(), "a fifth connection stays open");
    QVERIFY2(log.contains("warning: WARN: Refusing camera connection from 127.0.0.1: 4 connections open already"),
             qPrintable(log.dump()));
    QCOMPARE(camera.connectionCount(), 4);

    // A closed one makes room again.
    open.front()->socket.disconnectFromHost();
    // The count drops once the client notices the hang-up.
    QTRY_COMPARE(camera.connectionCount(), 3);
    ReportConnection next(camera);
    QVERIFY2(next.answered(), "no room after a connection closed");
    QCOMPARE(camera.connectionCount(), 4);
}

void tst_VADCamera::silentConnectionIsClosed()
{
    // The terminal waits half a minute for a silent camera connection.
    QCOMPARE(VADCamera::Options().idleTimeoutMs, 30000);

    LogCapture log;
    VADCamera::Options options = testOptions(deadAddress());
    // 300 ms keeps the test short, and the warning quotes this value.
    options.idleTimeoutMs = 300;
    VADCamera camera(options);
    ReportConnection silent(camera);
    QVERIFY(silent.answered());
    QVERIFY2(silent.closedByTheCamera(), "a silent connection stays open");
    QVERIFY2(log.contains("warning: WARN: Closing camera connection from 127.0.0.1: no data for 300 ms"), qPrintable(log.dump()));
    QCOMPARE(camera.connectionCount(), 0);
}

void tst_VADCamera::replyLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("parsed");
    // 1 MiB is 1048576 bytes. The body is padded with spaces, so it stays valid JSON and only its
    // size decides the outcome.
    QTest::newRow("1 MiB") << 1024 * 1024 << true;
    QTest::newRow("one byte more") << 1024 * 1024 + 1 << false;
    QTest::newRow("200 MiB announced") << -1 << false;
}

void tst_VADCamera::replyLimit()
{
    QFETCH(int, size);
    QFETCH(bool, parsed);

    LogCapture log;
    QByteArray body = kDeviceInfo;
    // Appends enough spaces to bring the body to exactly size bytes.
    if (size > 0)
        body += QByteArray(size - body.size(), ' ');
    FakeCameraServer server;
    server.respond = [&](const HttpRequest& request) {
        return request.path == kDeviceInfoPath ? HttpResponse{200, body, true} : HttpResponse{404, {}, true};
    };
    std::unique_ptr<QTcpServer> liar;
    QString address = server.address();
    if (size < 0) {
        // Announces 200 MiB and then sends without end.
        liar = std::make_unique<QTcpServer>();
        liar->listen(QHostAddress::LocalHost, 0);
        // The lambda captures liar by reference, and liar lives until the end of the test.
        connect(liar.get(), &QTcpServer::newConnection, liar.get(), [&] {
            QTcpSocket* s = liar->nextPendingConnection();
            // 209715200 bytes is 200 MiB, far above the 1048576-byte limit.
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 209715200\r\n\r\n" + QByteArray(64 * 1024, ' '));
        });
        address = QStringLiteral("127.0.0.1:%1").arg(liar->serverPort());
    }
    VADCamera camera(testOptions(address));
    if (parsed) {
        // Ten seconds, to leave room for a 1 MiB transfer.
        QTRY_COMPARE_WITH_TIMEOUT(camera.reading()->manufacturer(), QStringLiteral("CamBrand"), 10000);
        return;
    }
    QTRY_VERIFY2(log.contains("warning: WARN: Camera's reply from /axis-cgi/basicdeviceinfo.cgi exceeds 1048576 bytes, aborted"),
                 qPrintable(log.dump()));
    // With triggers 60 s apart, no further request follows the aborted one, so exactly one error
    // line appears.
    QTRY_VERIFY(log.countStartingWith(QStringLiteral("debug: Error : ")) == 1);
    QCOMPARE(camera.reading()->manufacturer(), QString());
}

void tst_VADCamera::deviceInformationIsAskedForUntilTheCameraAnswers()
{
    LogCapture log;
    FakeCameraServer server;
    // Two 503 answers come before the device information is given; every answer follows
    // authentication.
    int refusals = 2;
    server.respond = authenticatingCamera([&](const HttpRequest& request) {
        if (request.path != kDeviceInfoPath)
            return HttpResponse{404, {}, true};
        if (refusals > 0) {
            --refusals;
            return HttpResponse{503, "starting", true};
        }
        return HttpResponse{200, kDeviceInfo, true};
    });
    // With triggers every 50 ms, the device information is asked for again at each trigger until
    // the camera answers.
    VADCamera camera(testOptions(server.address(), 50));

    QTRY_COMPARE(camera.reading()->manufacturer(), QStringLiteral("CamBrand"));
    QVERIFY(camera.identified());
    const int asked = server.count("POST", kDeviceInfoPath);
    const int triggers = log.countStartingWith(QStringLiteral("info: sendCameraTrigger"));
    // Three more triggers pass without another device-information request, because the client asks
    // no more once it is identified.
    QTRY_VERIFY(log.countStartingWith(QStringLiteral("info: sendCameraTrigger")) >= triggers + 3);
    QCOMPARE(server.count("POST", kDeviceInfoPath), asked);
}

void tst_VADCamera::busyListenerPortIsLoggedAndTheClientCarriesOn()
{
    LogCapture log;
    QTcpServer occupant;
    // Holds a system-picked port on every address; the client is then told to listen on the same
    // port.
    QVERIFY(occupant.listen(QHostAddress::Any, 0));
    FakeCameraServer server;
    server.respond = authenticatingCamera([](const HttpRequest&) { return HttpResponse{200, kDeviceInfo, true}; });
    VADCamera::Options options = testOptions(server.address());
    options.listenPort = occupant.serverPort();
    VADCamera camera(options);

    QVERIFY2(log.contains(QStringLiteral("info: Cannot connect to port %1").arg(occupant.serverPort())), qPrintable(log.dump()));
    // listenPort() reads 0 after the failed bind, yet the client still fetches the device
    // information.
    QCOMPARE(camera.listenPort(), quint16(0));
    QTRY_COMPARE(camera.reading()->manufacturer(), QStringLiteral("CamBrand"));
}

void tst_VADCamera::addressFallsBackToLoopbackWhenEmptyOrMalformed_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("used");
    QTest::newRow("empty") << "" << "127.0.0.1";
    QTest::newRow("blank") << "  " << "127.0.0.1";
    QTest::newRow("not a host") << "camera one/x" << "127.0.0.1";
    QTest::newRow("host name with port") << " localhost:8080 " << "localhost:8080";
    QTest::newRow("IPv6 loopback") << "[::1]:81" << "[::1]:81";
}

void tst_VADCamera::addressFallsBackToLoopbackWhenEmptyOrMalformed()
{
    QFETCH(QString, address);
    QFETCH(QString, used);
    VADCamera::Options options = testOptions(deadAddress());
    VADCamera camera(options);
    // The address is set after construction, and address() returns the value the client actually
    // uses.
    camera.setAddress(address);
    QCOMPARE(camera.address(), used);
}

// Runs the tests under a QCoreApplication, since no GUI is needed.
QTEST_GUILESS_MAIN(tst_VADCamera)
#include "tst_VADCamera.moc"
