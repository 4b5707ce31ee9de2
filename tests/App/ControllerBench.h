#pragma once

// The controller under test on the test broker, with the device services
// around it played by one peer. Shared by the controller's tests.

#include "Broadcast.h"
#include "GUIManager.h"
#include "Logger.h"
#include "MqttClient.h"
#include "ServicePeer.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// Every bench has topics of its own ("benchN/..."), so nothing retained or
// late from an earlier bench reaches it. The peer records everything the
// controller publishes under them, and the reader and barcode commands that
// go to the validator's fixed topics.
//
//     ControllerBench bench(broker.port());
//     bench.config().set("gui/isEntryGate", false);      // before start()
//     QVERIFY(bench.start());
//     QVERIFY(bench.reportTerminal(ControllerBench::online()));
//     QVERIFY(bench.flush());
//     QCOMPARE(bench.publishedOn("quvo/rfid/enable").size(), 1);
class ControllerBench {
public:
    // The validator's reader and barcode commands have fixed topics.
    static QStringList readerCommands()
    {
        return { "quvo/rfid/enable", "quvo/rfid/disable", "quvo/barcode/enable", "quvo/barcode/disable" };
    }

    // Once per test program, before any log capture: the logger installs
    // its message handler when first used.
    static void prepareProgram()
    {
        manager::Logger::instance();
        QCoreApplication::setApplicationVersion("0.0.0");
    }

    // fileSettings go into the settings file as text, before the store reads it.
    explicit ControllerBench(quint16 port, const QVariantMap& fileSettings = {})
        : m_prefix(QStringLiteral("bench%1").arg(++benches()))
        , m_services(port, m_prefix + "_services")
    {
        // Written at once: the store would write the whole file for every setting.
        {
            QSettings file(filePath("gui.conf"), QSettings::defaultFormat());
            file.setValue("mqtt/host", "127.0.0.1");
            file.setValue("mqtt/port", port);
            file.setValue("mqtt/base", topic("ui"));
            for (const char* service : { "diz", "board", "inspector", "network", "device", "rfid", "dispenser" })
                file.setValue(QStringLiteral("topics/") + service, topic(service));
            file.setValue("gui/deviceId", filePath("serialnumber"));
            file.setValue("gui/locale", "en_US");
            file.setValue("log/syslog", false);
            for (auto it = fileSettings.cbegin(); it != fileSettings.cend(); ++it)
                file.setValue(it.key(), it.value().toString());
        }
        m_config = std::make_unique<Config>(filePath("gui.conf"), Config::builtinDefaults());
        writeFile("serialnumber", "NOVK-0001\n");
        writeFile("window.qml", "import QtQml 2.15\nQtObject {}\n");

        options.eventStoreDir = m_dir.path();
        options.exitDelayMs = 50;
        options.nextCardDelayMs = 50;
        options.gateIdleDelayMs = 100;
        options.invalidScreenMs = 100;
        options.displayOffMinuteMs = 20;
        options.qmlUrl = QUrl::fromLocalFile(filePath("window.qml")).toString();
        options.diagnosticsPaths.usbDevices = filePath("usb");
        options.diagnosticsPaths.sdCard = filePath("sdcard");
        options.diagnosticsPaths.reportDir = m_dir.path();
        options.timedatectl = "/bin/true";
        options.createCamera = false;
    }

    ControllerBench(const ControllerBench&) = delete;
    ControllerBench& operator=(const ControllerBench&) = delete;

    // Changed before start(), apply from the start.
    GUIManager::Options options;
    Config& config() { return *m_config; }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    bool writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(filePath(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }

    QString topic(const QString& suffix) const { return m_prefix + "/" + suffix; }
    ServicePeer& services() { return m_services; }
    GUIManager& manager() { return *m_manager; }

    // Builds the controller and loads its window; returns once it is connected
    // with every subscription in place and its start-up publications have
    // reached the services.
    bool start(int msec = 5000)
    {
        if (!m_services.connectToBroker(msec) || !m_services.subscribe(m_prefix + "/#"))
            return false;
        for (const QString& command : readerCommands()) {
            if (!m_services.subscribe(command))
                return false;
        }
        // A client identifier of its own, so no earlier bench is taken over.
        QCoreApplication::setApplicationName(m_prefix);
        m_manager = std::make_unique<GUIManager>(config(), options);
        // Subscribed last on every connection: its echo proves the rest granted.
        m_manager->mqtt().subscribe(topic("probe"));
        m_manager->load();
        return waitUntil([this] { return connected(); }, msec) && flush(msec)
            && m_services.waitForMessages(topic("ui/config"), 1, msec);
    }

    bool connected() const { return m_manager->mqtt().isConnected(); }

    // Publishes as a service; returns once the controller has handled it.
    bool deliver(const QString& topic, const QByteArray& payload, int msec = 5000)
    {
        return sendAndWaitForBroadcast(m_manager->mqtt(), topic, payload,
                                       [&] { return m_services.publish(topic, payload); }, msec);
    }
    bool deliver(const QString& topic, const QJsonObject& payload, int msec = 5000)
    {
        return deliver(topic, QJsonDocument(payload).toJson(QJsonDocument::Compact), msec);
    }

    // Returns once everything the controller published before the call has
    // reached the services (one connection's messages keep their order).
    bool flush(int msec = 5000)
    {
        const QString probe = topic("probe");
        const int before = m_services.messagesOn(probe).size();
        return m_manager->mqtt().publish(QByteArray::number(before), probe)
            && m_services.waitForMessages(probe, before + 1, msec);
    }

    // The bodies published on topic since the services' last clear().
    QList<QJsonObject> publishedOn(const QString& topic) const
    {
        QList<QJsonObject> bodies;
        for (const ServicePeer::Message& message : m_services.messagesOn(topic))
            bodies << QJsonDocument::fromJson(message.payload).object();
        return bodies;
    }
    // The topics of the reader and barcode commands published since the last clear(), in order.
    QStringList readerCommandsSent() const
    {
        QStringList sent;
        for (const ServicePeer::Message& message : m_services.messages()) {
            if (readerCommands().contains(message.topic))
                sent << message.topic;
        }
        return sent;
    }

    // The validation service's state flags, all true unless changed.
    static QJsonObject online(const QJsonObject& changes = {})
    {
        QJsonObject state { { "init", false }, { "hasRfid", true }, { "hasObu", true }, { "hasNtp", true }, { "hasRoute", true } };
        for (auto it = changes.begin(); it != changes.end(); ++it)
            state.insert(it.key(), it.value());
        return state;
    }
    // Reports the validation service's status; readersOn says whether its
    // card reader searches and its barcode reader is enabled.
    bool reportTerminal(const QJsonObject& state, bool readersOn = false)
    {
        const QJsonObject device { { "rfid", QJsonObject { { "state", readersOn ? 2 : 1 } } },
                                   { "barcode", QJsonObject { { "enabled", readersOn } } } };
        return deliver(topic("diz/status"), QJsonObject { { "service", true }, { "device", device }, { "state", state } });
    }
    bool reportIgnition(bool on)
    {
        const QJsonObject device { { "active", true }, { "ignition", on } };
        return deliver(topic("board/status"), QJsonObject { { "service", true }, { "device", device } });
    }
    QVariantMap transaction() const
    {
        return m_manager->engine().rootContext()->contextProperty("transaction").toMap();
    }

private:
    static int& benches()
    {
        static int count = 0;
        return count;
    }

    QString m_prefix;
    QTemporaryDir m_dir;
    std::unique_ptr<Config> m_config;
    ServicePeer m_services;
    std::unique_ptr<GUIManager> m_manager;
};
