// The maintenance screen over the program's own controller and proxies: a
// real broker, one peer per device service publishing what a working terminal
// reports, and the controller loading a window that holds only the screen.
//
//     LiveSettings live;
//     QVERIFY2(live.start(), qPrintable(live.problem));
//     QVERIFY(live.enterSettings());
//     QVERIFY(live.openEntry("Network"));
//     QVERIFY(live.peer(LiveSettings::Network).waitForMessages("quvo/network/config/set"));
#pragma once

#include <sys/stat.h>

#include "Event.h"
#include "EventManager.h"
#include "GUIManager.h"
#include "Logger.h"
#include "MqttBroker.h"
#include "ServicePeer.h"
#include "SettingsDriver.h"
#include "TempConfig.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMap>

#include <array>
#include <memory>

class LiveSettings : public SettingsDriver {
public:
    enum Service { Terminal, Board, Inspector, Network, Device, ServiceCount };

    static constexpr const char* Pin = "8264";
    static constexpr const char* DeviceId = "K00012345";

    // Once per test program, before the first controller exists: what the
    // program's entry point sets up before it constructs its controller.
    static void prepareProcess()
    {
        qputenv("QT_QUICK_CONTROLS_CONF", ":/qml/qtquickcontrols2.conf");
        QCoreApplication::setApplicationName(QStringLiteral("NOVKTerminalUI"));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.6.2"));
        if (QFontDatabase::addApplicationFont(QStringLiteral(":/qml/fonts/DejaVuSans.ttf")) >= 0)
            QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        // The controller's logger takes over the message handler the first
        // time; later log captures then stack on top of it.
        manager::Logger::instance();
    }

    static QString base(Service service)
    {
        static const char* const bases[] = {"quvo/diz", "quvo/board", "quvo/inspector", "quvo/network", "quvo/device"};
        return QString::fromLatin1(bases[service]);
    }

    // A JSON document written with single quotes, which read better in C++.
    static QByteArray json(const char* text) { return QByteArray(text).replace('\'', '"'); }

    LiveSettings()
    {
        // A working terminal, as its services report it. Tests change or add
        // documents before start(); all are published retained.
        retained = {
            {"quvo/diz/info", R"({"service": {"version": "2.4.1"},
                "device": {"rfid": {"firmware": "1.8.3", "model": "RD-500", "manufacturer": "Quvo",
                                    "uid": "04A1B2C3D4"},
                           "barcode": {"firmware": "3.1.0", "model": "QR-2D", "manufacturer": "Quvo"}}})"},
            {"quvo/diz/status", R"({"service": true, "obu": {"vehicleUuid": "BUS-1042"},
                "route": {"axisName": "Line 7"},
                "state": {"init": false, "hasRfid": true, "hasObu": true, "hasNtp": true, "hasRoute": true},
                "device": {"rfid": {"active": true, "state": 1, "error": "", "slots": [true, false],
                                    "sams": [{"slot": 1, "enabled": true, "unlocked": true,
                                              "atr": "3B DF 18 FF 81 F1 FE 43 00 3F 03 83", "batch": "0021",
                                              "mode": "Secure", "name": "SAM-1", "production": "2023-05-17",
                                              "uid": "04112233445566", "vendor": "Quvo", "version": "3.0"}]},
                           "barcode": {"active": true, "enabled": false}}})"},
            {"quvo/diz/config", R"({"diz": {"obu_host": "localhost", "obu_port": "1883", "obu_username": "obc",
                                            "obu_password": "secret"},
                                    "validator": {"passbackTime": "600", "qr_passback": "true"}})"},
            {"quvo/board/info", R"({"device": {"firmwareVersion": "2.0.7", "hardwareId": "B-0042",
                                               "hardwareVersion": "rev C"},
                                    "service": {"version": "1.3.0"}})"},
            {"quvo/board/status", R"({"service": true,
                "device": {"active": true, "ignition": true, "poleId": "", "temperature": 41.5, "voltage": 24.3,
                           "uptime": 5400, "hardwareStatus": {"rtcFailed": false}}})"},
            {"quvo/board/config", R"({"device": {"delayShutdownFor": 120}})"},
            {"quvo/board/display", R"({"brightness": 70, "sensor": 42, "mode": "manual"})"},
            {"quvo/board/audio", R"({"mute": false})"},
            {"quvo/board/power", R"({"display": true, "ftdi": true, "mPCIe1": true, "mPCIe2": false,
                                     "qrReader": true, "rfidReader": true, "touch": true, "usbHost1": true,
                                     "usbHub": true})"},
            {"quvo/inspector/info", R"({"service": {"version": "1.1.4"}})"},
            {"quvo/inspector/status", R"({"service": true})"},
            {"quvo/inspector/audio", R"({"internal": {"volume": 65}})"},
            {"quvo/network/info", R"({"service": {"version": "1.0.9"}})"},
            {"quvo/network/status", R"({"stateStr": "Connected", "connectivityStr": "Full",
                "hostname": "novk-k00012345",
                "primaryConnection": {"interface": "enp1s0", "stateStr": "Activated", "typeStr": "ethernet",
                                      "ipv4": {"address": "127.0.0.20", "netmask": "255.255.255.0",
                                               "gateway": "127.0.0.1", "dns0": "127.0.0.53", "dns1": ""}}})"},
            {"quvo/network/state", R"({"interface": "enp1s0", "typeStr": "ethernet", "stateStr": "Connected",
                "reasonStr": "No reason given", "mac": "02:42:7F:00:00:14",
                "ipv4": {"address": "127.0.0.20", "netmask": "255.255.255.0", "gateway": "127.0.0.1",
                         "dns0": "127.0.0.53", "dns1": "127.0.0.54"}})"},
            {"quvo/network/config", R"({"interface": "enp1s0", "method": "manual", "address": "127.0.0.20",
                "netmask": "255.255.255.0", "gateway": "127.0.0.1", "dns0": "127.0.0.53", "dns1": "127.0.0.54"})"},
            {"quvo/device/status", R"({"update": {"software": {"current": "1.6.2", "pending": "1.7.0"}}})"},
            {"quvo/device/clock/ntp/status", R"({"enabled": true, "synced": true})"},
            {"quvo/device/clock/ntp/config", R"({"enabled": true, "server": "pool.ntp.org"})"},
        };
    }

    ~LiveSettings() override
    {
        // The input method outlives the window: leave it closed for the next one.
        QGuiApplication::inputMethod()->hide();
    }

    QQuickWindow* window() const override { return m_window; }
    GUIManager& manager() { return *m_manager; }
    ServicePeer& peer(Service service) { return *m_peers[service]; }
    Config& config() { return m_store.config(); }

    // Broker, peers with their documents, controller and window; false with
    // the reason in problem.
    bool start()
    {
        if (!m_broker.start())
            return fail("the broker did not start:\n" + m_broker.log());
        for (int s = 0; s < ServiceCount; ++s) {
            m_peers[s] = std::make_unique<ServicePeer>(m_broker.port(), QStringLiteral("peer_%1").arg(s));
            if (!m_peers[s]->connectToBroker() || !m_peers[s]->subscribe(base(Service(s)) + "/#"))
                return fail("the peer of " + base(Service(s)) + " could not connect");
        }
        // The terminal's readers are switched on their own topics.
        peer(Terminal).subscribe(QStringLiteral("quvo/barcode/#"));
        peer(Terminal).subscribe(QStringLiteral("quvo/rfid/#"));
        for (auto it = retained.constBegin(); it != retained.constEnd(); ++it) {
            if (!serviceOf(it.key()).publish(it.key(), it.value(), 1, true))
                return fail("could not publish " + it.key());
        }

        prepareHost();
        m_manager = std::make_unique<GUIManager>(config(), options());
        QObject::connect(&m_manager->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& e : list)
                warnings << e.toString();
        });
        m_manager->load();
        const auto roots = m_manager->engine().rootObjects();
        m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constFirst());
        if (!m_window)
            return fail("the window did not load:\n" + warnings.join('\n'));
        if (!waitUntil([this] { return m_window->isExposed(); }))
            return fail("the window was never shown");
        if (!waitUntil([this] { return terminalReported(); }, 10000))
            return fail("the controller never heard the services");
        return true;
    }

    // The end of a test: a QML warning fails it, then everything goes.
    static void finish(std::unique_ptr<LiveSettings>& live)
    {
        const QStringList warnings = live ? live->warnings : QStringList();
        live.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    // start() and enterSettings(); what failed goes to the log.
    bool startInSettings()
    {
        if (!start()) {
            qWarning().noquote() << problem;
            return false;
        }
        return enterSettings();
    }

    // Through the hidden maintenance control, the PIN and the control again,
    // as a technician gets in.
    bool enterSettings()
    {
        m_manager->setMaintenanceScreen();
        m_manager->settingsLoginRequest(QString::fromLatin1(Pin));
        m_manager->setMaintenanceScreen();
        return waitUntil([this] { return settingsShown(); }, 3000);
    }

    // Logs out through the screen's menu, which takes the window back to the gate.
    bool logOut()
    {
        if (!tap("menuButton") || !waitPopupOpen("settingsMenu") || !tap("menuLogout"))
            return false;
        return waitUntil([this] { return !settingsShown(); }, 3000);
    }

    bool settingsShown() const
    {
        QQuickItem* main = item("settingsMain");
        return main && main->isVisible() && m_manager->screen() == QLatin1String("Settings");
    }

    // A file of the host the controller reads: the USB device folders
    // ("usb/1-1.7"), the SD card ("mmcblk1p1"), the time zone ("zone").
    QString hostPath(const QString& name) const { return m_store.filePath(name); }

    // A document as the service publishes it, not retained.
    bool publish(const QString& topic, const QByteArray& json) { return serviceOf(topic).publish(topic, json, 1); }

    // The last message the service received on topic, parsed.
    QJsonObject lastReceived(Service service, const QString& topic)
    {
        const auto messages = peer(service).messagesOn(topic);
        return messages.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(messages.last().payload).object();
    }

    QMap<QString, QByteArray> retained;
    // How long a maintenance session lasts without a touch.
    int sessionLengthMs = 600000;
    QStringList warnings;
    QString problem;

private:
    bool fail(const QString& why)
    {
        problem = why;
        return false;
    }

    ServicePeer& serviceOf(const QString& topic)
    {
        for (int s = 0; s < ServiceCount; ++s) {
            if (topic.startsWith(base(Service(s)) + '/'))
                return *m_peers[s];
        }
        return *m_peers[Terminal];
    }

    // Every service's documents have reached their proxy.
    bool terminalReported()
    {
        GUIManager& m = *m_manager;
        return m.terminal().status() == QLatin1String("online") && m.terminal().config()->passbackSecs() > 0
               && m.terminal().rfid()->sam() && m.board().displayBrightness() > 0 && m.board().ignition()
               && m.inspector().audioVolume() > 0 && !m.network().hostname().isEmpty()
               && !m.network().ethernet()->method().isEmpty() && !m.network().ethernet()->state().isEmpty()
               && m.update()->status() != QLatin1String("Disconnected") && !m.clock()->ntpServer().isEmpty();
    }

    void write(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

    // The serial number file, a stand-in for timedatectl that keeps the zone
    // in the file "zone", and the USB devices and SD card of the self test,
    // all in the store's folder.
    void prepareHost()
    {
        write(m_store.filePath("serialnumber"), QByteArray(DeviceId) + '\n');

        write(m_store.filePath("zones"), "Europe/Athens\nEurope/Dublin\nEurope/London\nUTC\n");
        write(m_store.filePath("zone"), "Europe/Athens");
        write(m_store.filePath("timedatectl"), "#!/bin/sh\n"
                                               "dir=$(dirname \"$0\")\n"
                                               "case \"$1\" in\n"
                                               "  --no-pager) cat \"$dir/zones\" ;;\n"
                                               "  status) printf '                Time zone: %s (UTC, +0000)\\n'"
                                               " \"$(cat \"$dir/zone\")\" ;;\n"
                                               "  set-timezone) printf '%s' \"$2\" > \"$dir/zone\" ;;\n"
                                               "esac\n");
        QFile(m_store.filePath("timedatectl")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Every device on its port but the mPCIe card, which is missing.
        for (const Diagnostics::UsbDevice& device : Diagnostics::usbDevices()) {
            if (device.path == QLatin1String("1-1.2"))
                continue;
            const QString dir = m_store.filePath("usb/" + device.path);
            const QStringList id = device.id == QLatin1String("*") ? QStringList{"1d6b", "0002"} : device.id.split(':');
            write(dir + "/idVendor", id.value(0).toLatin1() + '\n');
            write(dir + "/idProduct", id.value(1).toLatin1() + '\n');
            write(dir + "/product", device.name.toUtf8() + '\n');
        }
        // On the kiosk the card is a block device, not a regular file.
        ::mkfifo(QFile::encodeName(m_store.filePath("mmcblk1p1")).constData(), 0600);

        // Some days of history in the event store.
        {
            EventManager history(config(), m_store.dirPath());
            const QDateTime today(QDate::currentDate(), QTime(7, 30));
            const auto event = [&](const char* category, const char* name, const QDateTime& when,
                                   const QString& description = QString()) {
                history.push(new Event(category, name, description, when));
            };
            for (int day = 3; day >= 1; --day) {
                const QDateTime morning = today.addDays(-day);
                event("General", "Application started", morning);
                event("Board", "Ignition on", morning.addSecs(20));
                if (day == 2) {
                    const QDateTime in = morning.addSecs(2 * 3600);
                    const QDateTime out = in.addSecs(900);
                    event("General", "Maintenance login", in,
                          "User ID : 0\nFirst name : QUVO\nLast name : Admin\nDate : " + in.toString(Qt::TextDate));
                    event("General", "Maintenance logout", out, "Date : " + out.toString(Qt::TextDate));
                }
                event("Board", "Ignition off", morning.addSecs(11 * 3600));
            }
        }

        config().addOverrides({
            {"mqtt/host", m_broker.host()},
            {"mqtt/port", m_broker.port()},
            {"gui/deviceId", m_store.filePath("serialnumber")},
            {"gui/locale", "en_US"},
            {"log/syslog", false},
        });
    }

    GUIManager::Options options()
    {
        GUIManager::Options o;
        o.eventStoreDir = m_store.dirPath();
        o.sessionLengthMs = sessionLengthMs;
        o.qmlUrl = QUrl::fromLocalFile(QStringLiteral(TEST_SOURCE_DIR "/SettingsWindow.qml")).toString();
        o.diagnosticsPaths.usbDevices = m_store.filePath("usb");
        o.diagnosticsPaths.sdCard = m_store.filePath("mmcblk1p1");
        o.diagnosticsPaths.reportDir = m_store.dirPath();
        o.timedatectl = m_store.filePath("timedatectl");
        o.createCamera = false;
        return o;
    }

    // Declared in the order they are needed, so that the controller goes
    // first and the broker last.
    MqttBroker m_broker;
    TempConfig m_store;
    std::array<std::unique_ptr<ServicePeer>, ServiceCount> m_peers;
    std::unique_ptr<GUIManager> m_manager;
    QQuickWindow* m_window = nullptr;
};
