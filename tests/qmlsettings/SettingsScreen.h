// The maintenance screen in a 1024x600 window over the stand-ins, with the
// look of the program (Material style, dark theme, the terminal's colours
// and font).
#pragma once

#include "SettingsDriver.h"
#include "SettingsStandIns.h"
#include "WaitUntil.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QTranslator>
#include <QtTest>
#include <memory>

class SettingsScreen : public SettingsDriver {
public:
    // Main.qml under the window's keyboard.
    static QUrl source() { return QUrl::fromLocalFile(TEST_SOURCE_DIR "/SettingsHost.qml"); }

    // Once per test program, before the first QML engine exists.
    static void prepareLook()
    {
        qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "Dark");
        qputenv("QT_QUICK_CONTROLS_MATERIAL_PRIMARY", "#00ADD7");
        qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", "#00ADD7");
        QQuickStyle::setStyle("Material");
        if (QFontDatabase::addApplicationFont(":/qml/fonts/DejaVuSans.ttf") >= 0)
            QGuiApplication::setFont(QFont("DejaVu Sans"));
    }

    // The Greek catalogue compiled into the program.
    static bool loadGreek(QTranslator& translator)
    {
        return translator.load(":/qml/translations/NOVKTerminalUI_el_GR.qm");
    }

    CallLog log;
    ManagerStandIn manager{log};
    BoardStandIn board{log};
    InspectorStandIn inspector{log};
    EventLogStandIn eventLog{log};
    NetworkStandIn network{log};
    TerminalStandIn terminal{log};
    std::unique_ptr<QQuickView> view;
    QStringList warnings;

    bool loadWorkingTerminal()
    {
        stageWorkingTerminal();
        return load();
    }

    bool load()
    {
        view.reset(new QQuickView);
        QQmlContext* context = view->rootContext();
        context->setContextProperty("manager", &manager);
        context->setContextProperty("board", &board);
        context->setContextProperty("inspector", &inspector);
        context->setContextProperty("eventLogManager", &eventLog);
        context->setContextProperty("network", &network);
        context->setContextProperty("validatorManager", &terminal);
        QObject::connect(view->engine(), &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& e : list)
                warnings << e.toString();
        });
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1024, 600);
        view->setSource(source());
        if (view->status() != QQuickView::Ready) {
            for (const QQmlError& e : view->errors())
                qWarning().noquote() << e.toString();
            return false;
        }
        view->show();
        return QTest::qWaitForWindowExposed(view.get());
    }

    // What a working terminal reports, for pictures that look like one.
    void stageWorkingTerminal()
    {
        manager.set_deviceId("K00012345");
        manager.set_shutdownDelaySec(300);
        manager.set_displayOffMin(30);
        manager.set_showCursor(false);
        manager.set_showErrorDesc(true);

        terminal.set_status("online");
        terminal.set_version("2.4.1");
        terminal.set_vehicle("BUS-1042");
        terminal.config.set_obuUrl(QUrl("mqtt://obc:secret@localhost:1883"));
        terminal.config.set_passbackSecs(600);
        terminal.config.set_passbackQrEnabled(true);
        terminal.rfid.set_active(true);
        terminal.rfid.set_state("Idle");
        terminal.rfid.set_firmware("1.8.3");
        terminal.rfid.set_model("RD-500");
        terminal.rfid.set_manufacturer("Cardtek");
        terminal.rfid.set_deviceUid("04A1B2C3D4");
        terminal.barcode.set_active(true);
        terminal.barcode.set_firmware("3.1.0");
        terminal.barcode.set_model("QR-2D");
        terminal.barcode.set_manufacturer("Scanlab");
        auto* sam = new SamStandIn(&terminal.rfid);
        sam->set_slot(1);
        sam->set_name("SAM AV3");
        sam->set_version("3.0");
        sam->set_uid("04112233445566");
        sam->set_mode("AV3");
        sam->set_unlocked(true);
        sam->set_production(QDate(2023, 5, 17));
        sam->set_atr("3B DF 18 FF 81");
        terminal.rfid.set_sam(sam);

        board.set_displayBrightness(70);
        board.set_displayBrightnessMode("manual");
        board.set_ambientLightSensor(42);
        board.set_audioEnabled(true);
        inspector.set_audioVolume(65);

        network.set_connectionState("Connected");
        network.set_connectivity("Full");
        network.set_hostname("novk-k00012345");
        network.primary.set_type("ethernet");
        network.primary.set_interface("eth0");
        network.primary.ipv4.fill("127.0.0.20", "255.255.255.0", "127.0.0.1", "127.0.0.53", "");
        network.ethernet.set_interface("eth0");
        network.ethernet.set_type("ethernet");
        network.ethernet.set_state("Connected");
        network.ethernet.set_reason("No reason given");
        network.ethernet.set_mac("02:42:7F:00:00:14");
        network.ethernet.method = "manual";
        network.ethernet.ipv4.fill("127.0.0.20", "255.255.255.0", "127.0.0.1", "127.0.0.53", "127.0.0.54");
        network.ethernet.config.fill("127.0.0.20", "255.255.255.0", "127.0.0.1", "127.0.0.53", "127.0.0.54");

        manager.update.set_status("Ready to install");
        manager.update.set_current("1.6.2");
        manager.update.set_pending("1.7.0");
        manager.update.set_progressMessage("Idle");

        manager.clock.set_timezones({"Europe/Athens", "Europe/Dublin", "Europe/London", "UTC", ""});
        manager.clock.zone = "Europe/Athens";
        manager.clock.set_ntpServer("pool.ntp.org");
        manager.clock.set_ntpEnabled(true);
        manager.clock.set_ntpSynced(true);

        DiagnosticsStandIn& d = manager.diagnostics;
        for (const char* ok : {"rtc", "ethernet", "usbHub", "usbHost", "ftdi", "touch", "ignition", "temperature",
                               "voltage", "rfidUsb", "rfidService", "barcodeUsb", "barcodeService", "sam",
                               "boardService"})
            d.setProperty(ok, "OK");
        d.set_mPCIe1("MISSING");
        d.set_sdCard("ERROR");
        d.set_buzzer("OK");
        d.set_leds("ERROR");

        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime today(now.date(), QTime(9, 15));
        eventLog.add("General", "Application started", "", today.addDays(-2));
        eventLog.add("Board", "Ignition on", "", today.addDays(-2).addSecs(60));
        eventLog.add("Board", "Ignition off", "", today.addDays(-1).addSecs(8 * 3600));
        eventLog.add("General", "Application started", "", today);
        eventLog.add("Board", "Ignition on", "", today.addSecs(30));
        eventLog.add("General", "Maintenance login",
                     "User ID : 0\nFirst name : QUVO\nLast name : Admin\nDate : " + today.addSecs(600).toString(Qt::TextDate),
                     today.addSecs(600));
        eventLog.add("General", "Maintenance logout", "Date : " + today.addSecs(1500).toString(Qt::TextDate),
                     today.addSecs(1500));
    }

    // The maintenance screen itself, without the keyboard's host.
    QQuickItem* root() const { return item("settingsMain"); }
    QQuickWindow* window() const override { return view.get(); }

    // Hides and shows the screen as the window does when it changes screens.
    void leaveAndReturn()
    {
        root()->setVisible(false);
        QTest::qWait(20);
        root()->setVisible(true);
        QTest::qWait(20);
    }
};
