// What the setting pages read, colour, write and call: the validator
// configuration, the update page, the diagnostics tests, region, audio,
// display and the event log.
#include "SettingsScreen.h"

#include <ctime>

namespace {

QString colourOf(QQuickItem* row)
{
    QObject* value = SettingsScreen::findIn(row, "value");
    return value ? value->property("color").value<QColor>().name() : QString("<no value>");
}

} // namespace

class tst_SettingsPages : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsScreen> screen;

    bool saveEnabled() const { return screen->item("saveButton")->isEnabled(); }

private slots:
    void initTestCase() { SettingsScreen::prepareLook(); }

    void init()
    {
        screen.reset(new SettingsScreen);
        QVERIFY2(screen->loadWorkingTerminal(), "the maintenance screen did not load");
    }

    void cleanup()
    {
        if (screen)
            QVERIFY2(screen->warnings.isEmpty(), qPrintable(screen->warnings.join("\n")));
        screen.reset();
    }

    void validatorShowsTheSamDateAsStoredInAnyZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("west of Greenwich") << QByteArray("America/New_York");
        QTest::newRow("east of Greenwich") << QByteArray("Pacific/Auckland");
    }

    void validatorShowsTheSamDateAsStoredInAnyZone()
    {
        QFETCH(QByteArray, zone);
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        QVERIFY(screen->openEntry("Validator"));
        const QString shown = screen->item("samProduction")->property("value").toString();
        qputenv("TZ", before);
        tzset();
        QCOMPARE(shown, QString("2023-05-17"));
    }

    void validatorShowsNothingForAMissingSam()
    {
        screen->terminal.rfid.set_sam(nullptr);
        QVERIFY(screen->openEntry("Validator"));
        QCOMPARE(screen->item("samProduction")->property("value").toString(), QString());
    }

    void validatorConfigurationSavesOnlyAChange_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("OBC URL") << "obuUrlField" << QVariant("mqtt://obc:secret@localhost:1884");
        QTest::newRow("passback time") << "passbackBox" << QVariant(900);
        QTest::newRow("shutdown delay") << "shutdownDelayBox" << QVariant(120);
        QTest::newRow("QR passback") << "qrPassbackSwitch" << QVariant(false);
        QTest::newRow("error description") << "errorDescSwitch" << QVariant(false);
    }

    void validatorConfigurationSavesOnlyAChange()
    {
        QFETCH(QString, editor);
        QFETCH(QVariant, value);
        QVERIFY(screen->openValidatorConfiguration());
        QVERIFY2(!saveEnabled(), "Save must wait until a value is changed");

        QQuickItem* item = screen->item(editor);
        const char* property = editor.endsWith("Field") ? "text" : editor.endsWith("Box") ? "value" : "checked";
        const QVariant original = item->property(property);
        item->setProperty(property, value);
        QVERIFY2(saveEnabled(), "a changed value must allow saving");
        item->setProperty(property, original);
        QVERIFY2(!saveEnabled(), "a value changed back leaves nothing to save");
        item->setProperty(property, value);

        screen->log.clear();
        QVERIFY(screen->tap("saveButton"));
        QTRY_VERIFY(screen->depth() == 2 && screen->settled());
        QCOMPARE(screen->log.count("validatorManager.saveConfig()"), 1);

        const TerminalConfigStandIn& config = screen->terminal.config;
        QCOMPARE(config.obuUrl.toString(), editor == "obuUrlField" ? value.toString() : QString("mqtt://obc:secret@localhost:1883"));
        QCOMPARE(config.passbackSecs, editor == "passbackBox" ? value.toInt() : 600);
        QCOMPARE(config.passbackQrEnabled, editor == "qrPassbackSwitch" ? value.toBool() : true);
        QCOMPARE(screen->manager.shutdownDelaySec, editor == "shutdownDelayBox" ? value.toInt() : 300);
        QCOMPARE(screen->manager.showErrorDesc, editor == "errorDescSwitch" ? value.toBool() : true);
    }

    void validatorConfigurationBackAsksForTheServiceConfiguration()
    {
        QVERIFY(screen->openValidatorConfiguration());
        screen->item("passbackBox")->setProperty("value", 5);
        QVERIFY(screen->tap("backButtonPage"));
        QTRY_VERIFY(screen->depth() == 2 && screen->settled());
        QVERIFY(screen->log.has("validatorManager.refreshConfig()"));
        QVERIFY2(!screen->log.has("validatorManager.saveConfig()"), "Back must not save");
        QCOMPARE(screen->terminal.config.passbackSecs, 600);
    }

    void validatorConfigurationExplainsTwoSettings()
    {
        QVERIFY(screen->openValidatorConfiguration());
        QQuickItem* label = screen->item("shutdownDelayLabel");
        QObject* tip = SettingsScreen::findIn(label, "toolTip");
        QVERIFY(tip);
        QVERIFY(!tip->property("visible").toBool());
        QTest::mouseMove(screen->view.get(), screen->centreOf(label));
        QTRY_VERIFY2(tip->property("visible").toBool(), "hovering the label must show its tool tip");
        QVERIFY(tip->property("text").toString().startsWith("The delay, in seconds, after which the system\n"));

        // On the touch screen there is no hovering: a tap shows the tip until the next tap.
        QTest::mouseMove(screen->view.get(), QPoint(1000, 590));
        QTRY_VERIFY(!tip->property("visible").toBool());
        QVERIFY(screen->tap("shutdownDelayLabel"));
        QTest::mouseMove(screen->view.get(), QPoint(1000, 590));
        QVERIFY2(tip->property("visible").toBool(), "a tap must leave the tip shown");
        QVERIFY(screen->tap("shutdownDelayLabel"));
        QTest::mouseMove(screen->view.get(), QPoint(1000, 590));
        QTRY_VERIFY2(!tip->property("visible").toBool(), "a second tap must hide the tip");
    }

    void installIsOfferedOnlyWhenReady_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("installing");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("colour");
        QTest::newRow("Disconnected") << "Disconnected" << false << false << "#ff8a80";
        QTest::newRow("Checking for updates") << "Checking for updates" << false << false << "#ffffff";
        QTest::newRow("No pending updates") << "No pending updates" << false << false << "#ffffff";
        QTest::newRow("No answer") << "No answer from the update service" << false << false << "#ff8a80";
        QTest::newRow("Ready to install") << "Ready to install" << false << true << "#81c784";
        QTest::newRow("Installation failed") << "Installation failed" << false << true << "#ff8a80";
        QTest::newRow("Downloading") << "Downloading" << true << false << "#ffb300";
        QTest::newRow("Installing") << "Installing" << true << false << "#ffb300";
    }

    void installIsOfferedOnlyWhenReady()
    {
        QFETCH(QString, status);
        QFETCH(bool, installing);
        QFETCH(bool, offered);
        QFETCH(QString, colour);
        screen->manager.update.set_status(status);
        screen->manager.update.set_installing(installing);
        QVERIFY(screen->openEntry("Update"));
        QCOMPARE(screen->item("installButton")->isEnabled(), offered);
        QCOMPARE(colourOf(screen->item("updateStatus")), colour);
        QVERIFY(screen->tap("installButton"));
        if (offered) {
            // Installing asks first, naming the version.
            QVERIFY(screen->waitPopupOpen("installConfirm"));
            QCOMPARE(screen->popupText("installConfirm"), QString("Install version 1.7.0?"));
            QVERIFY2(!screen->log.has("update.install()"), "installing started before the confirmation");
            auto* yes = qobject_cast<QQuickItem*>(SettingsScreen::findIn(screen->object("installConfirm"), "popupYes"));
            QVERIFY(yes);
            QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, screen->centreOf(yes));
            QVERIFY(screen->waitPopupClosed("installConfirm"));
        }
        QCOMPARE(screen->log.has("update.install()"), offered);
        // No check while an installation runs.
        QCOMPARE(screen->item("checkButton")->isEnabled(), !installing);
        QVERIFY(screen->tap("checkButton"));
        QCOMPARE(screen->log.has("update.check()"), !installing);
    }

    void failureIsShownUntilTheNextAttempt()
    {
        screen->manager.update.set_status("Installation failed");
        screen->manager.update.set_progressMessage("Disk full");
        screen->manager.update.set_error("Disk full");
        QVERIFY(screen->openEntry("Update"));
        QQuickItem* error = screen->item("updateError");
        QVERIFY(error && error->isVisible());
        QCOMPARE(error->property("value").toString(), QString("Disk full"));
        QCOMPARE(screen->item("progressText")->property("text").toString(), QString("Disk full"));
        screen->manager.update.set_error("");
        QVERIFY(!error->isVisible());
    }

    void updateShowsNoneForAMissingVersion()
    {
        screen->manager.update.set_pending("");
        QVERIFY(screen->openEntry("Update"));
        QCOMPARE(screen->item("pendingVersion")->property("value").toString(), QString("None"));
    }

    // The version the update service reports is the system's, not the UI's.
    void updateNamesTheVersionAsTheSystems()
    {
        screen->manager.update.set_current("1.4.2");
        QVERIFY(screen->openEntry("Update"));
        QCOMPARE(screen->item("systemVersion")->property("label").toString(), QString("System Version"));
        QCOMPARE(screen->item("systemVersion")->property("value").toString(), QString("1.4.2"));
    }

    void statesAreColouredByTheirMeaning_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("colour");
        QTest::newRow("connection Connected") << "connectionState" << "Connected" << "#81c784";
        QTest::newRow("connection Disconnected") << "connectionState" << "Disconnected" << "#ff8a80";
        QTest::newRow("connection Connecting") << "connectionState" << "Connecting" << "#ffb300";
        QTest::newRow("connectivity Full") << "connectivity" << "Full" << "#81c784";
        QTest::newRow("connectivity Portal") << "connectivity" << "Portal" << "#ffb300";
        QTest::newRow("connectivity Limited") << "connectivity" << "Limited" << "#ffb300";
        QTest::newRow("connectivity None") << "connectivity" << "None" << "#ff8a80";
        // A service's words in other letters mean the same.
        QTest::newRow("connection connected") << "connectionState" << "connected" << "#81c784";
        QTest::newRow("connection DISCONNECTED") << "connectionState" << "DISCONNECTED" << "#ff8a80";
        QTest::newRow("connectivity full") << "connectivity" << "full" << "#81c784";
        QTest::newRow("connectivity limited") << "connectivity" << "limited" << "#ffb300";
        QTest::newRow("validator Offline") << "validatorStatus" << "Offline" << "#ff8a80";
        QTest::newRow("validator offline") << "validatorStatus" << "offline" << "#ff8a80";
        QTest::newRow("validator out-of-service") << "validatorStatus" << "out-of-service" << "#ffb300";
        QTest::newRow("validator online") << "validatorStatus" << "online" << "#81c784";
        QTest::newRow("self test untested") << "selfTest:rtc" << "" << "#bdbdbd";
        QTest::newRow("self test OK") << "selfTest:rtc" << "OK" << "#81c784";
        QTest::newRow("self test ERROR") << "selfTest:rtc" << "ERROR" << "#ff8a80";
        QTest::newRow("self test MISSING") << "selfTest:rtc" << "MISSING" << "#ffb300";
        QTest::newRow("manual test untested") << "testBuzzer" << "" << "#505050";
        QTest::newRow("manual test OK") << "testBuzzer" << "OK" << "#2e7d32";
        QTest::newRow("manual test ERROR") << "testBuzzer" << "ERROR" << "#c62828";
    }

    void statesAreColouredByTheirMeaning()
    {
        QFETCH(QString, what);
        QFETCH(QString, value);
        QFETCH(QString, colour);
        if (what == "connectionState") {
            screen->network.set_connectionState(value);
            QVERIFY(screen->openEntry("Network"));
        } else if (what == "connectivity") {
            screen->network.set_connectivity(value);
            QVERIFY(screen->openEntry("Network"));
        } else if (what == "validatorStatus") {
            screen->terminal.set_status(value);
            QVERIFY(screen->openEntry("Validator"));
        } else if (what == "testBuzzer") {
            screen->manager.diagnostics.set_buzzer(value);
            QVERIFY(screen->openEntry("Diagnostics"));
            QCOMPARE(screen->item(what)->property("fillColor").value<QColor>().name(), colour);
            return;
        } else {
            screen->manager.diagnostics.set_rtc(value);
            QVERIFY(screen->openEntry("Diagnostics"));
        }
        QCOMPARE(colourOf(screen->item(what)), colour);
    }

    void diagnosticsDialogsRecordTheAnswer_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("onOpening");
        QTest::addColumn<QString>("onClosing"); // empty: nothing
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("answer");

        QTest::newRow("buzzer heard") << "testBuzzer" << "buzzerDialog" << "board.playBuzzer(100,200,3)" << ""
                                      << "buzzer" << "Yes";
        QTest::newRow("LEDs not seen") << "testLeds" << "ledDialog" << "board.setLedTestPattern()"
                                       << "board.setLedOff()" << "leds" << "No";
        QTest::newRow("LEDs seen") << "testLeds" << "ledDialog" << "board.setLedTestPattern()" << "board.setLedOff()"
                                   << "leds" << "Yes";
        QTest::newRow("speaker heard")
            << "testSpeaker" << "speakerDialog" << "inspector.audioPlay(/opt/quvo/novkterminalui/Valid.wav)" << ""
            << "speaker" << "Yes";
        QTest::newRow("sensor not adjusting") << "testSensor" << "sensorDialog" << "board.monitor(2000)"
                                              << "board.monitor(0)" << "lightSensor" << "No";
    }

    void diagnosticsDialogsRecordTheAnswer()
    {
        QFETCH(QString, button);
        QFETCH(QString, dialog);
        QFETCH(QString, onOpening);
        QFETCH(QString, onClosing);
        QFETCH(QString, verdict);
        QFETCH(QString, answer);

        screen->manager.diagnostics.setProperty(qPrintable(verdict), "");
        QVERIFY(screen->openEntry("Diagnostics"));
        screen->log.clear();
        QVERIFY(screen->tap(button));
        QVERIFY(screen->waitPopupOpen(dialog));
        QCOMPARE(screen->log.count(onOpening), 1);
        if (!onClosing.isEmpty())
            QVERIFY2(!screen->log.has(onClosing), "the test stopped while its dialog is open");

        QQuickItem* reply = qobject_cast<QQuickItem*>(
            SettingsScreen::findIn(screen->object(dialog), answer == "Yes" ? "popupYes" : "popupNo"));
        QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, screen->centreOf(reply));
        QVERIFY(screen->waitPopupClosed(dialog));
        QCOMPARE(screen->manager.diagnostics.property(qPrintable(verdict)).toString(),
                 QString(answer == "Yes" ? "OK" : "ERROR"));
        if (!onClosing.isEmpty())
            QCOMPARE(screen->log.count(onClosing), 1);
    }

    // Only a confirmed reset resets; the question names what it does.
    void cardIssuerResetAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("resets");

        QTest::newRow("confirmed") << "popupYes" << 1;
        QTest::newRow("cancelled") << "popupNo" << 0;
    }

    void cardIssuerResetAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(int, resets);

        QVERIFY(screen->openEntry("Diagnostics"));
        QVERIFY(screen->tap("resetCardIssuer"));
        QVERIFY(screen->waitPopupOpen("resetIssuerDialog"));
        QVERIFY2(screen->object("resetIssuerDialog")->property("text").toString().startsWith("Reset card issuer?"),
                 "the question must name the action");
        QVERIFY2(!screen->log.has("manager.resetCardIssuer()"), "no reset before the answer");

        auto* reply = qobject_cast<QQuickItem*>(SettingsScreen::findIn(screen->object("resetIssuerDialog"), answer));
        QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, screen->centreOf(reply));
        QVERIFY(screen->waitPopupClosed("resetIssuerDialog"));
        QCOMPARE(screen->log.count("manager.resetCardIssuer()"), resets);
    }

    void sensorDialogShowsTheLiveReadings()
    {
        QVERIFY(screen->openEntry("Diagnostics"));
        QVERIFY(screen->tap("testSensor"));
        QVERIFY(screen->waitPopupOpen("sensorDialog"));
        screen->board.set_displayBrightness(55);
        screen->board.set_ambientLightSensor(12);
        QCOMPARE(screen->popupText("sensorDialog"),
                 QString("Is LCD brightness adjusting?\n\nBrightness : 55%\nLight Sensor : 12"));
    }

    void cardTestReadsWhileItsPopupIsOpen()
    {
        // The lane keeps its reader on; that is no test running.
        screen->terminal.rfid.set_enabled(true);
        QVERIFY(screen->openEntry("Diagnostics"));
        QVERIFY2(!screen->item("testRfid")->property("lit").toBool(), "the button is lit before any test");
        emit screen->terminal.cardDetected("04000000000000", "EMV");
        QVERIFY2(screen->manager.diagnostics.cardScan.isEmpty(), "a card before the test must not count");

        QVERIFY(screen->tap("testRfid"));
        QVERIFY(screen->waitPopupOpen("rfidPopup"));
        QVERIFY(screen->log.has("validatorManager.enableRfid()"));
        QVERIFY2(screen->item("testRfid")->property("lit").toBool(), "the button must show the reader is on");
        QCOMPARE(screen->popupText("rfidPopup"), QString("Tap a card"));

        emit screen->terminal.cardDetected("04A2B3C4D5E6F7", "MIFARE DESFire");
        QCOMPARE(screen->popupText("rfidPopup"), QString("CARD DETECTED\n04A2B3C4D5E6F7\nMIFARE DESFire"));
        QCOMPARE(screen->manager.diagnostics.cardScan, QString("OK"));
        emit screen->terminal.cardRemoved();
        QCOMPARE(screen->popupText("rfidPopup"), QString("Tap a card"));

        QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(512, 300));
        QVERIFY(screen->waitPopupClosed("rfidPopup"));
        QCOMPARE(screen->log.count("validatorManager.disableRfid()"), 1);
        QVERIFY(!screen->item("testRfid")->property("lit").toBool());
    }

    void barcodeTestPassesOnAValidatedTicket()
    {
        QVERIFY(screen->openEntry("Diagnostics"));
        QVERIFY(screen->tap("testBarcode"));
        QVERIFY(screen->waitPopupOpen("barcodeTestPopup"));
        QCOMPARE(screen->popupText("barcodeTestPopup"), QString("Scan a barcode"));
        QVERIFY(screen->log.has("validatorManager.enableBarcode()"));

        emit screen->terminal.ticketValidated({{"valid", true}});
        QCOMPARE(screen->manager.diagnostics.barcodeScan, QString("OK"));
        QVERIFY(screen->waitPopupClosed("barcodeTestPopup"));
        QCOMPARE(screen->log.count("validatorManager.disableBarcode()"), 1);
    }

    void leavingDuringATestSwitchesTheDeviceBack()
    {
        QVERIFY(screen->openEntry("Diagnostics"));
        QVERIFY(screen->tap("testLeds"));
        QVERIFY(screen->waitPopupOpen("ledDialog"));
        screen->leaveAndReturn();
        QTRY_COMPARE(screen->log.count("board.setLedOff()"), 1);
        QVERIFY2(screen->manager.diagnostics.leds != "OK", "leaving is not an answer");

        QVERIFY(screen->openEntry("Diagnostics"));
        QVERIFY(screen->tap("testRfid"));
        QVERIFY(screen->waitPopupOpen("rfidPopup"));
        screen->leaveAndReturn();
        QTRY_COMPARE(screen->log.count("validatorManager.disableRfid()"), 1);
        QCOMPARE(screen->log.count("diagnostics.stop()"), 2);
    }

    void colourTestFillsTheScreenRedGreenBlue()
    {
        QVERIFY(screen->openEntry("Diagnostics"));
        QQuickItem* area = screen->item("rgbTestArea");
        QQuickItem* header = screen->item("settingsHeader");
        QVERIFY(screen->tap("testRgb"));
        for (const QString colour : {"#ff0000", "#00ff00", "#0000ff"}) {
            QVERIFY2(!header->isVisible(), "the header must fold away during the colour test");
            QCOMPARE(area->mapToScene(QPointF(0, 0)), QPointF(0, 0));
            QCOMPARE(area->size(), QSizeF(1024, 600));
            QCOMPARE(area->property("color").value<QColor>().name(), colour);
            QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(512, 300));
        }
        QVERIFY(!area->isVisible());
        QVERIFY(header->isVisible());
        QVERIFY(screen->waitPopupOpen("rgbDialog"));
        QCOMPARE(screen->popupText("rgbDialog"), QString("Was the RGB test successful?"));
        QVERIFY(screen->tap("popupYes"));
        QTRY_COMPARE(screen->manager.diagnostics.rgbTest, QString("OK"));
    }

    void savedReportShowsItsCodeAndClosingLeavesThePage()
    {
        screen->manager.diagnostics.qr = "data:image/svg,<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 25 25\"/>";
        QVERIFY(screen->openEntry("Diagnostics"));
        QVERIFY(screen->tap("finishButton"));
        QVERIFY(screen->log.has("diagnostics.saveReport()"));

        emit screen->manager.diagnostics.saveReportFinished(false, "Could not save Test Report\nERROR: Disk full");
        QVERIFY(screen->waitPopupOpen("reportPopup"));
        QVERIFY2(!screen->log.has("diagnostics.generateQr()"), "a failed report has no code");
        QVERIFY(!SettingsScreen::shownOnScreen(qobject_cast<QQuickItem*>(SettingsScreen::findIn(screen->object("reportPopup"), "popupImage"))));
        QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(512, 300));
        QVERIFY(screen->waitPopupClosed("reportPopup"));
        QTest::qWait(300);
        QCOMPARE(screen->depth(), 2);

        emit screen->manager.diagnostics.saveReportFinished(true, "Test report saved successfully:\n./TestReport_20261212_1030.txt");
        QVERIFY(screen->waitPopupOpen("reportPopup"));
        QCOMPARE(screen->popupText("reportPopup"), QString("Test report saved successfully:\n./TestReport_20261212_1030.txt"));
        QObject* image = SettingsScreen::findIn(screen->object("reportPopup"), "popupImage");
        QCOMPARE(image->property("source").toUrl().toString(), QUrl(screen->manager.diagnostics.qr).toString());
        QCOMPARE(image->property("width").toInt() % 25, 0);
        QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(512, 300));
        QTRY_VERIFY(screen->depth() == 1 && screen->settled());
    }

    void regionWritesTheChosenLocaleAndZone()
    {
        screen->manager.clock.zoneReads = 0;
        QVERIFY(screen->openEntry("Region"));
        QVERIFY(screen->log.has("clock.refresh()"));
        QCOMPARE(screen->item("localeBox")->property("currentIndex").toInt(), 0);
        QCOMPARE(screen->item("timezoneBox")->property("currentText").toString(), QString("Europe/Athens"));
        QCOMPARE(screen->item("timezoneBox")->property("count").toInt(), 4); // the host's empty last line is no zone

        QVERIFY(screen->choose("localeBox", 2));
        QCOMPARE(screen->manager.language, QString("el_GR"));
        QVERIFY(screen->item("languageFlag")->property("source").toString().endsWith("flag-gr.svg"));
        QCOMPARE(screen->item("languageName")->property("text").toString(), QString::fromUtf8("Ελληνικά"));

        QVERIFY(screen->choose("timezoneBox", 1));
        QVERIFY(screen->log.has("clock.setTimezone(Europe/Dublin)"));
        QCOMPARE(screen->item("timezoneBox")->property("currentText").toString(), QString("Europe/Dublin"));
        QTest::qWait(1100); // the time line ticks
        QVERIFY2(screen->manager.clock.zoneReads <= 3, "the zone is asked of the host on every read; read it rarely");
    }

    // While the host works on the zone, the page says so and takes no other;
    // a zone the host did not take is not left on show.
    void regionShowsTheHostAtWork()
    {
        QVERIFY(screen->openEntry("Region"));
        QVERIFY(screen->log.has("clock.readTimezone()"));
        QVERIFY(!screen->item("timezoneBusy")->isVisible());
        QVERIFY(screen->item("timezoneBox")->isEnabled());

        screen->manager.clock.set_busy(true);
        QTRY_VERIFY(screen->item("timezoneBusy")->isVisible());
        QVERIFY(!screen->item("timezoneBox")->isEnabled());
        screen->manager.clock.set_busy(false);
        QTRY_VERIFY(screen->item("timezoneBox")->isEnabled());

        const QString before = screen->item("timezoneBox")->property("currentText").toString();
        screen->manager.clock.hostRefuses = true;
        QVERIFY(screen->choose("timezoneBox", 3));
        QVERIFY(screen->log.has("clock.setTimezone(UTC)"));
        screen->manager.clock.hostRefuses = false;
        screen->manager.clock.set_busy(true);
        screen->manager.clock.set_busy(false);
        QTRY_COMPARE(screen->item("timezoneBox")->property("currentText").toString(), before);
        QVERIFY(!screen->item("timezoneBusy")->isVisible());
    }

    void regionWritesTheNtpServerWhenEditingEnds()
    {
        QVERIFY(screen->openEntry("Region"));
        QVERIFY(screen->typeInto("ntpServerField", "ntp.localhost"));
        QCOMPARE(screen->manager.clock.ntpServer, QString("ntp.localhost"));
        QVERIFY(screen->tap("ntpSyncButton"));
        QVERIFY(screen->log.has("clock.ntpSync()"));
    }

    void audioSetsTheVolumeThenPlaysTheTestSound()
    {
        QVERIFY(screen->openEntry("Audio"));
        QVERIFY(screen->slideTo("volumeSlider", 0.3));
        QTRY_VERIFY(screen->log.indexOf("inspector.audioPlay(/opt/quvo/novkterminalui/Valid.wav)") >= 0);
        const int set = screen->log.calls.indexOf(QRegularExpression("inspector\\.setAudioVolume\\((2[5-9]|3[0-5])\\)"));
        QVERIFY2(set >= 0, qPrintable("no volume near 30 was set: " + screen->log.calls.join(", ")));
        QVERIFY2(set < screen->log.indexOf("inspector.audioPlay(/opt/quvo/novkterminalui/Valid.wav)"),
                 "the test sound must play at the new volume");
    }

    void slidersFollowWhetherTheyApply_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("slider");
        QTest::addColumn<bool>("applies");
        QTest::newRow("volume, audio on") << "Audio" << "volumeSlider" << true;
        QTest::newRow("volume, audio off") << "Audio" << "volumeSlider" << false;
        QTest::newRow("brightness, manual") << "Display" << "brightnessSlider" << true;
        QTest::newRow("brightness, auto") << "Display" << "brightnessSlider" << false;
    }

    void slidersFollowWhetherTheyApply()
    {
        QFETCH(QString, page);
        QFETCH(QString, slider);
        QFETCH(bool, applies);
        screen->board.set_audioEnabled(applies);
        screen->board.set_displayBrightnessMode(applies ? "manual" : "auto");
        QVERIFY(screen->openEntry(page));
        QCOMPARE(screen->item(slider)->isEnabled(), applies);
    }

    void displayWritesItsSettings()
    {
        QVERIFY(screen->openEntry("Display"));
        QVERIFY(screen->choose("brightnessModeBox", 0));
        QVERIFY(screen->log.has("board.setDisplayBrightnessMode(auto)"));
        QVERIFY(screen->choose("brightnessModeBox", 1));
        QVERIFY(screen->slideTo("brightnessSlider", 0.5));
        QTRY_VERIFY(screen->log.calls.indexOf(QRegularExpression("board\\.setDisplayBrightness\\((4[5-9]|5[0-5])\\)")) >= 0);

        QVERIFY(screen->tap("cursorSwitch"));
        QVERIFY(screen->manager.showCursor);

        QQuickItem* box = screen->item("displayOffBox");
        QMetaObject::invokeMethod(box, "increase");
        QMetaObject::invokeMethod(box, "valueModified");
        QCOMPARE(screen->manager.displayOffMin, 31);
    }

    void eventLogHandsSearchAndPeriodToTheLog()
    {
        QVERIFY(screen->openEntry("Event Log"));
        QVERIFY2(screen->log.has("eventLogManager.applyFilter()") && screen->log.has("eventLogManager.applyFilterPeriod(All history)"),
                 "the page must start unfiltered, as its controls show");
        screen->log.clear();

        QVERIFY(screen->tap("searchField"));
        for (char key : {'i', 'g', 'n'})
            QTest::keyClick(screen->view.get(), key);
        QCOMPARE(screen->log.of("eventLogManager"), QStringList({"eventLogManager.applyFilter(i)", "eventLogManager.applyFilter(ig)",
                                                 "eventLogManager.applyFilter(ign)"}));
        QVERIFY(screen->tap("clearButton"));
        QCOMPARE(screen->item("searchField")->property("text").toString(), QString());
        QCOMPARE(screen->log.of("eventLogManager").last(), QString("eventLogManager.applyFilter()"));

        QVERIFY(screen->choose("periodBox", 2));
        QCOMPARE(screen->log.of("eventLogManager").last(), QString("eventLogManager.applyFilterPeriod(Last 2 hours)"));
        const int calls = screen->log.of("eventLogManager").size();
        QVERIFY(screen->choose("severityBox", 0));
        QCOMPARE(screen->log.of("eventLogManager").size(), calls);
    }

    void eventLogGroupsRowsByDayNewestFirst()
    {
        QVERIFY(screen->openEntry("Event Log"));
        QQuickItem* list = screen->item("eventList");
        QTRY_COMPARE(list->property("count").toInt(), 7);
        QStringList sections;
        QList<QPair<qreal, QString>> found;
        for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            QObject* label = SettingsScreen::findIn(child, "daySection");
            if (label && child->isVisible())
                found << qMakePair(child->y(), label->property("text").toString());
        }
        std::sort(found.begin(), found.end());
        for (const auto& f : found)
            sections << f.second;
        const QDate twoDaysAgo = QDate::currentDate().addDays(-2);
        QCOMPARE(sections.mid(0, 2), QStringList({"Today", "Yesterday"}));
        if (sections.size() > 2)
            QCOMPARE(sections.at(2), QLocale("en_US").toString(twoDaysAgo, "dddd, d MMMM yyyy"));

        // A newer event shows at the top of its day.
        screen->eventLog.add("Board", "Ignition off", "", QDateTime::currentDateTime().addSecs(60));
        QTRY_COMPARE(list->property("count").toInt(), 8);
    }
};

QTEST_MAIN(tst_SettingsPages)
#include "tst_SettingsPages.moc"
#include "moc_SettingsStandIns.cpp"
