// Pictures of every maintenance page over the program's own controller and
// proxies, fed by peers that report a working terminal, for a person to look
// at: <test dir>/screenshots/settings-real/*.png. Each case also checks that
// the page was built and run without a QML warning, which here means a name
// the QML reads that the objects do not have, or a value of the wrong type.
#include "LiveSettings.h"
#include "ScreenAudit.h"

class tst_SettingsRealScreenshots : public QObject {
    Q_OBJECT
    std::unique_ptr<LiveSettings> live;
    QString folder;

    void shoot(const QString& name)
    {
        QVERIFY(waitUntil([this] { return live->settled(); }, 3000));
        const QString file = folder + "/" + name + ".png";
        QVERIFY2(live->grab(file), qPrintable("could not save " + file));
        QVERIFY2(live->warnings.isEmpty(), qPrintable(live->warnings.join("\n")));
        // A collapsed event row shows the first line of its message only.
        const QStringList clipped = live->clippedTexts({"eventMessage"});
        QVERIFY2(clipped.isEmpty(), qPrintable(name + " cuts texts short: " + clipped.join(", ")));
        // Read and touched by people: every text legible on its ground,
        // every control big enough for a finger.
        const QStringList stacked = ScreenAudit::overlapFaults(live->window());
        QVERIFY2(stacked.isEmpty(), qPrintable(name + ": texts drawn over each other:\n" + stacked.join('\n')));
        const QStringList faint = ScreenAudit::contrastFaults(live->window(), live->grabImage());
        QVERIFY2(faint.isEmpty(), qPrintable(name + ": texts too faint to read:\n" + faint.join('\n')));
        const QStringList small = ScreenAudit::touchFaults(live->window());
        QVERIFY2(small.isEmpty(), qPrintable(name + ": controls too small for a finger:\n" + small.join('\n')));
    }

private slots:
    void initTestCase()
    {
        LiveSettings::prepareProcess();
        folder = QCoreApplication::applicationDirPath() + "/screenshots/settings-real";
        QDir(folder).removeRecursively();
        live.reset(new LiveSettings);
        QVERIFY2(live->start(), qPrintable(live->problem));
        QVERIFY(live->enterSettings());
    }

    void cleanupTestCase() { live.reset(); }

    // Every picture starts from the list, with no pop-up open; a warning is
    // reported once, by the picture it came up in.
    void init()
    {
        QVERIFY(live->settingsShown());
        while (live->depth() > 1)
            QVERIFY(live->goBack());
        live->warnings.clear();
    }

    void list() { shoot("01-list"); }

    void menu()
    {
        QVERIFY(live->tap("menuButton"));
        QVERIFY(live->waitPopupOpen("settingsMenu"));
        shoot("02-menu");
        QTest::keyClick(live->window(), Qt::Key_Escape);
        QVERIFY(live->waitPopupClosed("settingsMenu"));
    }

    void validator()
    {
        QVERIFY(live->openEntry("Validator"));
        shoot("03-validator");
    }

    void validatorConfig()
    {
        QVERIFY(live->openValidatorConfiguration());
        shoot("04-validator-config");
        QVERIFY(live->tap("backButtonPage"));
        QVERIFY(live->waitForDepth(2));
    }

    void diagnostics()
    {
        QVERIFY(live->openEntry("Diagnostics"));
        shoot("05-diagnostics");
    }

    void diagnosticsSensor()
    {
        QVERIFY(live->openEntry("Diagnostics"));
        QVERIFY(live->tap("testSensor"));
        QVERIFY(live->waitPopupOpen("sensorDialog"));
        shoot("06-diagnostics-sensor");
        QVERIFY(live->tap("popupYes"));
        QVERIFY(live->waitPopupClosed("sensorDialog"));
    }

    void diagnosticsCard()
    {
        QVERIFY(live->openEntry("Diagnostics"));
        QVERIFY(live->tap("testRfid"));
        QVERIFY(live->waitPopupOpen("rfidPopup"));
        QVERIFY(live->peer(LiveSettings::Terminal).waitForMessages("quvo/rfid/enable"));
        // The reader reports that it is searching, which lights the button.
        QByteArray searching = live->retained.value("quvo/diz/status");
        searching.replace("\"state\": 1", "\"state\": 2");
        QVERIFY(live->publish("quvo/diz/status", searching));
        QVERIFY(live->publish("quvo/rfid/card/found", LiveSettings::json("{'uid': '04A2B3C4D5E6F7', 'type': 1}")));
        QVERIFY(waitUntil([this] { return live->popupText("rfidPopup").startsWith("CARD DETECTED"); }));
        shoot("07-diagnostics-card");
        QTest::mouseClick(live->window(), Qt::LeftButton, Qt::NoModifier, QPoint(512, 300));
        QVERIFY(live->waitPopupClosed("rfidPopup"));
    }

    void diagnosticsReport()
    {
        QVERIFY(live->openEntry("Diagnostics"));
        QVERIFY(live->tap("finishButton"));
        QVERIFY(live->waitPopupOpen("reportPopup"));
        shoot("08-diagnostics-report");
        QTest::mouseClick(live->window(), Qt::LeftButton, Qt::NoModifier, QPoint(512, 300));
        QVERIFY(live->waitForDepth(1));
    }

    void region()
    {
        QVERIFY(live->openEntry("Region"));
        shoot("09-region");
    }

    void audio()
    {
        QVERIFY(live->openEntry("Audio"));
        shoot("10-audio");
    }

    void display()
    {
        QVERIFY(live->openEntry("Display"));
        shoot("11-display");
    }

    void networkGeneral()
    {
        QVERIFY(live->openEntry("Network"));
        shoot("12-network-general");
    }

    void networkEthernet()
    {
        QVERIFY(live->openEntry("Network"));
        QVERIFY(live->showEthernetTab());
        shoot("13-network-ethernet");
    }

    void ethernetConfig()
    {
        QVERIFY(live->openEthernetConfiguration());
        QVERIFY(live->typeInto("gatewayField", "127.0.0.256"));
        shoot("14-ethernet-config");
        QVERIFY(live->tap("saveButton"));
        QVERIFY(live->waitPopupOpen("problemPopup"));
        shoot("15-ethernet-config-problem");
        QTest::mouseClick(live->window(), Qt::LeftButton, Qt::NoModifier, QPoint(512, 300));
        QVERIFY(live->waitPopupClosed("problemPopup"));
        QVERIFY(live->tap("backButtonPage"));
        QVERIFY(live->waitForDepth(2));
    }

    void updateReady()
    {
        QVERIFY(live->openEntry("Update"));
        shoot("16-update-ready");
    }

    void updateDownloading()
    {
        const QByteArray progress = LiveSettings::json(
            "{'message': 'novk-1.7.0.swu 12.4 MB / 27.6 MB', 'progress': 45, 'version': '1.7.0'}");
        QVERIFY(live->publish("quvo/device/update/software/progress", progress));
        QVERIFY(waitUntil([this] { return live->manager().update()->progressPercent() == 45; }));
        QVERIFY(live->openEntry("Update"));
        shoot("17-update-downloading");
    }

    void eventLog()
    {
        QVERIFY(live->openEntry("Event Log"));
        // Today's login row, expanded to its whole message.
        QQuickItem* list = live->item("eventList");
        QVERIFY(list);
        QQuickItem* login = nullptr;
        QVERIFY(waitUntil([&] {
            for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
                QObject* message = SettingsDriver::findIn(row, "eventMessage");
                if (row->objectName() == "eventRow" && message
                    && message->property("text").toString().startsWith("User ID")
                    && (!login || row->y() < login->y()))
                    login = row;
            }
            return login != nullptr;
        }));
        QTest::mouseClick(live->window(), Qt::LeftButton, Qt::NoModifier, live->centreOf(login));
        shoot("18-event-log");
    }

    void regionInGreek()
    {
        QVERIFY(live->openEntry("Region"));
        QVERIFY(live->choose("localeBox", 2));
        QCOMPARE(live->manager().language(), QString("el_GR"));
        shoot("19-region-el");
        QVERIFY(live->choose("localeBox", 0));
        QCOMPARE(live->title(), QString("Region"));
    }

    // The Greek texts are longer: every page again, in Greek.
    void inGreek_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("picture");
        QTest::newRow("list") << "" << "21-list-el";
        QTest::newRow("validator") << "Validator" << "22-validator-el";
        QTest::newRow("validator configuration") << "Validator configuration" << "23-validator-config-el";
        QTest::newRow("diagnostics") << "Diagnostics" << "24-diagnostics-el";
        QTest::newRow("audio") << "Audio" << "25-audio-el";
        QTest::newRow("display") << "Display" << "26-display-el";
        QTest::newRow("network") << "Network" << "27-network-general-el";
        QTest::newRow("ethernet") << "Ethernet" << "28-network-ethernet-el";
        QTest::newRow("ethernet configuration") << "Ethernet configuration" << "29-ethernet-config-el";
        QTest::newRow("update") << "Update" << "30-update-el";
        QTest::newRow("event log") << "Event Log" << "31-event-log-el";
    }

    void inGreek()
    {
        QFETCH(QString, entry);
        QFETCH(QString, picture);
        live->manager().setLanguage("el_GR");
        if (entry == "Validator configuration")
            QVERIFY(live->openValidatorConfiguration());
        else if (entry == "Ethernet configuration")
            QVERIFY(live->openEthernetConfiguration());
        else if (entry == "Ethernet")
            QVERIFY(live->openEntry("Network") && live->showEthernetTab());
        else if (!entry.isEmpty())
            QVERIFY(live->openEntry(entry));
        shoot(picture);
    }

    void backToEnglish() { live->manager().setLanguage("en_US"); }

    void maintenanceBarcode()
    {
        const QByteArray scanned = LiveSettings::json(
            "{'validator': {'obc': 'mqtt://obc:secret@localhost:1883'},"
            " 'network': {'eth0': {'method': 'manual', 'address': '127.0.0.20', 'netmask': '255.255.255.0',"
            "                      'gateway': '127.0.0.1', 'dns0': '127.0.0.53', 'dns1': ''}}}");
        QVERIFY(live->publish("quvo/diz/barcode/maintenance/scanned", scanned));
        QVERIFY(live->waitPopupOpen("barcodePopup"));
        shoot("32-barcode-applied");
        QTest::mouseClick(live->window(), Qt::LeftButton, Qt::NoModifier, QPoint(512, 40));
        QVERIFY(live->waitPopupClosed("barcodePopup"));
    }
};

QTEST_MAIN(tst_SettingsRealScreenshots)
#include "tst_SettingsRealScreenshots.moc"
