#pragma once

// The program's window loaded by the real controller, against a real broker
// on which a test peer plays the terminal's validation service. The settings
// store lives in a temporary directory and the device's serial number in a
// file there, so a test can start a registered or an unregistered device.
//
//     RealWindowFixture f;
//     QVERIFY2(f.start("K00012345"), qPrintable(f.failure));
//     QVERIFY(f.bringTerminalOnline());   // the gate page shows

#include "GUIManager.h"
#include "LogCapture.h"
#include "Logger.h"
#include "MqttBroker.h"
#include "ServicePeer.h"
#include "TempConfig.h"
#include "WindowDriver.h"

#include <QDir>
#include <QFile>
#include <memory>

class RealWindowFixture : public WindowDriver {
public:
    // The program's logger must be in place before any capture, as in the
    // program, so that the capture sees every line first.
    static void prepareApplication()
    {
        manager::Logger::instance();
        WindowDriver::prepareApplication();
    }

    RealWindowFixture()
    {
        options.eventStoreDir = config.dirPath();
        options.createCamera = false;
        options.timedatectl = config.filePath(QStringLiteral("no-timedatectl"));
        options.diagnosticsPaths.usbDevices = config.filePath(QStringLiteral("usb"));
        options.diagnosticsPaths.sdCard = config.filePath(QStringLiteral("sdcard"));
        options.diagnosticsPaths.reportDir = config.dirPath();
    }

    ~RealWindowFixture()
    {
        putKeyboardAway();
        controller.reset();
    }

    QString serialFile() const { return config.filePath(QStringLiteral("serialnumber")); }

    // An empty serialNumber leaves the device unregistered (no serial file).
    bool start(const QString& serialNumber, const QString& language = QStringLiteral("en_US"))
    {
        if (!broker.start()) {
            failure = "the broker did not start: " + broker.log();
            return false;
        }
        if (!serialNumber.isEmpty()) {
            QFile file(serialFile());
            if (!file.open(QIODevice::WriteOnly) || file.write(serialNumber.toUtf8()) < 0) {
                failure = "cannot write " + serialFile();
                return false;
            }
        }
        Config& c = config.config();
        c.set(QStringLiteral("mqtt/host"), broker.host());
        c.set(QStringLiteral("mqtt/port"), broker.port());
        c.set(QStringLiteral("gui/deviceId"), serialFile());
        c.set(QStringLiteral("gui/locale"), language);
        c.set(QStringLiteral("log/syslog"), false);

        controller.reset(new GUIManager(c, options));
        controller->load();
        if (controller->engine().rootObjects().isEmpty()) {
            failure = "qrc:/qml/main.qml did not load:\n" + log.dump();
            return false;
        }
        window = qobject_cast<QQuickWindow*>(controller->engine().rootObjects().constFirst());
        if (!window || !QTest::qWaitForWindowExposed(window)) {
            failure = "the window was not shown";
            return false;
        }
        if (!waitUntil([this] { return controller->mqtt().isConnected(); })) {
            failure = "the controller did not reach the broker:\n" + log.dump();
            return false;
        }
        return true;
    }

    // The terminal service reports a working terminal; the controller then
    // selects the gate page (or the serial number page of an unregistered device).
    bool bringTerminalOnline()
    {
        return reportTerminalState(true) && waitUntil([this] {
            return controller->terminal().status() == QLatin1String("online");
        });
    }

    // What the terminal service publishes; without a route it is out of service.
    bool reportTerminalState(bool hasRoute)
    {
        if (!terminal && !connectTerminal())
            return false;
        const QByteArray state = QByteArray(R"({"service": true, "state": {"init": false, "hasRfid": true,
            "hasObu": true, "hasNtp": true, "hasRoute": )") + (hasRoute ? "true" : "false") + "}}";
        return terminal->publish(QStringLiteral("quvo/diz/status"), state, 1, true);
    }

    // A ticket as the terminal service reports it after validation.
    bool reportTicket(bool valid, int denyReasonId = 0)
    {
        if (!terminal && !connectTerminal())
            return false;
        const QByteArray ticket = QStringLiteral(R"({"transaction": {"result": %1, "type": 0,
            "denyReason": {"id": %2}}})").arg(valid ? "true" : "false").arg(denyReasonId).toUtf8();
        return terminal->publish(QStringLiteral("quvo/diz/rfid/scanned"), ticket, 1);
    }

    bool connectTerminal()
    {
        terminal.reset(new ServicePeer(broker.port(), QStringLiteral("terminal-service")));
        return terminal->connectToBroker();
    }

    // Everything the QML engine complained about: binding loops, undefined
    // properties, missing files and the like.
    QStringList qmlWarnings() const
    {
        QStringList found;
        for (const LogCapture::Line& line : log.lines()) {
            if (line.type != QtDebugMsg && line.type != QtInfoMsg
                && (line.text.contains(QLatin1String("qrc:/qml/")) || line.text.contains(QLatin1String(".qml:"))
                    || line.text.contains(QLatin1String("Binding loop"))))
                found << line.text;
        }
        return found;
    }

    LogCapture log;
    MqttBroker broker;
    TempConfig config;
    std::unique_ptr<ServicePeer> terminal;
    // Host paths in the temporary directory; a test may change them before start().
    GUIManager::Options options;
    std::unique_ptr<GUIManager> controller;
    QString failure;
};
