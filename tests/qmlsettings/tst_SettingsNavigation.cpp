// Moving around the maintenance screen: the list, the pages it opens, the
// menu's commands, the configuration barcode pop-up, the keyboard, and what
// is switched on and off on the way in and out.
#include "SettingsScreen.h"

class tst_SettingsNavigation : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsScreen> screen;

    bool chooseFromMenu(const QString& item)
    {
        if (!screen->tap("menuButton") || !screen->waitPopupOpen("settingsMenu"))
            return false;
        return screen->tap(item);
    }

private slots:
    void initTestCase() { SettingsScreen::prepareLook(); }

    void init()
    {
        screen.reset(new SettingsScreen);
        QVERIFY2(screen->loadWorkingTerminal(), "the maintenance screen did not load");
    }

    void cleanup() { screen.reset(); }

    void listShowsTheEightEntriesInOrder()
    {
        const QStringList titles{"Validator", "Diagnostics", "Region", "Audio", "Display", "Network", "Update",
                                 "Event Log"};
        qreal lastY = -1;
        for (const QString& title : titles) {
            QQuickItem* entry = screen->item("entry:" + title);
            QVERIFY2(SettingsScreen::shownOnScreen(entry), qPrintable(title + " is not on the list"));
            const qreal y = entry->mapToScene(QPointF(0, 0)).y();
            QVERIFY2(y > lastY, qPrintable(title + " is out of order"));
            QVERIFY2(y + entry->height() <= 600, qPrintable(title + " does not fit on the screen"));
            lastY = y;
        }
        QCOMPARE(screen->title(), QString("Settings"));
        QVERIFY(!screen->item("backButton")->isVisible());
    }

    void entryOpensItsPageUnderItsTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("page");
        QTest::newRow("Validator") << "Validator" << "validatorPage";
        QTest::newRow("Diagnostics") << "Diagnostics" << "diagnosticsPage";
        QTest::newRow("Region") << "Region" << "regionPage";
        QTest::newRow("Audio") << "Audio" << "audioPage";
        QTest::newRow("Display") << "Display" << "displayPage";
        QTest::newRow("Network") << "Network" << "networkPage";
        QTest::newRow("Update") << "Update" << "updatePage";
        QTest::newRow("Event Log") << "Event Log" << "eventLogPage";
    }

    void entryOpensItsPageUnderItsTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, page);
        QVERIFY(screen->openEntry(title));
        QCOMPARE(screen->currentPage()->objectName(), page);
        QCOMPARE(screen->title(), title);
        QVERIFY2(screen->warnings.isEmpty(), qPrintable(screen->warnings.join("\n")));
        QVERIFY(screen->goBack());
        QCOMPARE(screen->title(), QString("Settings"));
    }

    void leavingTheScreenShowsTheListOnTheNextVisit()
    {
        QVERIFY(screen->openEntry("Validator"));
        QVERIFY(screen->tap("configureButton"));
        QTRY_VERIFY(screen->depth() == 3 && screen->settled());
        QVERIFY(screen->tap("obuUrlField"));
        QTRY_VERIFY(screen->item("keyboardPanel")->isVisible());

        screen->leaveAndReturn();

        QCOMPARE(screen->depth(), 1);
        QCOMPARE(screen->title(), QString("Settings"));
        QTRY_VERIFY2(!screen->item("keyboardPanel")->isVisible(), "the keyboard must be put away");
        QVERIFY(screen->openEntry("Audio"));
        QCOMPARE(screen->currentPage()->objectName(), QString("audioPage"));
    }

    void leavingTheScreenClosesItsPopups()
    {
        QVERIFY(chooseFromMenu("menuScanQr"));
        QVERIFY(screen->waitPopupOpen("barcodePopup"));
        screen->leaveAndReturn();
        QVERIFY(screen->waitPopupClosed("barcodePopup"));
        QVERIFY2(screen->log.has("validatorManager.disableBarcode()"), "the reader must be switched off again");

        QVERIFY(chooseFromMenu("menuShutdown"));
        QVERIFY(screen->waitPopupOpen("confirmPopup"));
        screen->leaveAndReturn();
        QVERIFY(screen->waitPopupClosed("confirmPopup"));
    }

    void menuCommandsWaitForConfirmation_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("action");
        QTest::newRow("Restart Application") << "menuRestart" << "manager.exitRequest()"
                                             << "Restart the application?" << "RESTART";
        QTest::newRow("Reboot") << "menuReboot" << "manager.rebootRequest()" << "Reboot the terminal?" << "REBOOT";
        QTest::newRow("Shutdown") << "menuShutdown" << "manager.shutdownRequest()" << "Shut down the terminal?"
                                  << "SHUT DOWN";
    }

    void menuCommandsWaitForConfirmation()
    {
        QFETCH(QString, item);
        QFETCH(QString, call);
        QFETCH(QString, question);
        QFETCH(QString, action);

        QVERIFY(chooseFromMenu(item));
        QVERIFY(screen->waitPopupOpen("confirmPopup"));
        // The question and its button name the action; the other button does nothing.
        QCOMPARE(screen->popupText("confirmPopup"), question);
        QObject* popup = screen->object("confirmPopup");
        QCOMPARE(SettingsScreen::findIn(SettingsScreen::findIn(popup, "popupYes"), "buttonText")->property("text").toString(),
                 action);
        QCOMPARE(SettingsScreen::findIn(SettingsScreen::findIn(popup, "popupNo"), "buttonText")->property("text").toString(),
                 QString("CANCEL"));
        QVERIFY(screen->tap("popupNo"));
        QVERIFY(screen->waitPopupClosed("confirmPopup"));
        QVERIFY2(!screen->log.has(call), "No must not run the command");

        QVERIFY(chooseFromMenu(item));
        QVERIFY(screen->waitPopupOpen("confirmPopup"));
        // Both pop-ups share the button names; the open one is on top.
        QQuickItem* yes = qobject_cast<QQuickItem*>(SettingsScreen::findIn(screen->object("confirmPopup"), "popupYes"));
        QVERIFY(yes);
        QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, screen->centreOf(yes));
        QTRY_COMPARE(screen->log.count(call), 1);
    }

    void logoutNeedsNoConfirmation()
    {
        QVERIFY(chooseFromMenu("menuLogout"));
        QTRY_VERIFY(screen->log.has("manager.settingsLogoutRequest()"));
        QVERIFY(!screen->popupOpen("confirmPopup"));
    }

    void barcodeReaderIsOnOnlyWhileThePopupIsOpen()
    {
        QVERIFY(chooseFromMenu("menuScanQr"));
        QVERIFY(screen->waitPopupOpen("barcodePopup"));
        QCOMPARE(screen->popupText("barcodePopup"), QString("Scan Configuration QR code"));
        QVERIFY(screen->log.has("validatorManager.enableBarcode()"));
        QVERIFY(!screen->log.has("validatorManager.disableBarcode()"));

        emit screen->manager.barcodeConfigurationApplied({"OBC : mqtt://localhost:1883", "Method : auto"});
        QCOMPARE(screen->popupText("barcodePopup"),
                 QString("CONFIGURATION APPLIED\nOBC : mqtt://localhost:1883\nMethod : auto"));

        QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(512, 300));
        QVERIFY(screen->waitPopupClosed("barcodePopup"));
        QCOMPARE(screen->log.count("validatorManager.disableBarcode()"), 1);

        // A configuration applied later opens the pop-up again, reader and all.
        emit screen->manager.barcodeConfigurationApplied({"Method : manual"});
        QVERIFY(screen->waitPopupOpen("barcodePopup"));
        QCOMPARE(screen->popupText("barcodePopup"), QString("CONFIGURATION APPLIED\nMethod : manual"));

        // A rejected barcode says so and why, in place of an earlier success.
        emit screen->manager.barcodeConfigurationRejected("OBC URL \"localhost:1883\": no host");
        QCOMPARE(screen->popupText("barcodePopup"), QString("CONFIGURATION REJECTED\nOBC URL \"localhost:1883\": no host"));
        emit screen->manager.barcodeConfigurationApplied({"Method : auto"});
        QCOMPARE(screen->popupText("barcodePopup"), QString("CONFIGURATION APPLIED\nMethod : auto"));
    }

    void monitoringRunsOnlyWhileThePageIsOpen_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<bool>("leaveTheScreen");
        QTest::newRow("Display, back") << "Display" << "board.monitor(1000)" << "board.monitor(0)" << false;
        QTest::newRow("Display, screen left") << "Display" << "board.monitor(1000)" << "board.monitor(0)" << true;
        QTest::newRow("Diagnostics, back") << "Diagnostics" << "diagnostics.start()" << "diagnostics.stop()" << false;
        QTest::newRow("Diagnostics, screen left")
            << "Diagnostics" << "diagnostics.start()" << "diagnostics.stop()" << true;
    }

    void monitoringRunsOnlyWhileThePageIsOpen()
    {
        QFETCH(QString, title);
        QFETCH(QString, start);
        QFETCH(QString, stop);
        QFETCH(bool, leaveTheScreen);

        QVERIFY(screen->openEntry(title));
        QCOMPARE(screen->log.count(start), 1);
        QVERIFY2(!screen->log.has(stop), "monitoring stopped while the page is open");

        if (leaveTheScreen)
            screen->leaveAndReturn();
        else
            QVERIFY(screen->goBack());
        QTRY_COMPARE(screen->log.count(stop), 1);
        QVERIFY(screen->log.indexOf(start) < screen->log.indexOf(stop));
    }

    void everyPressKeepsTheSessionAlive()
    {
        const QString reset = "manager.resetSessionTimer()";
        int before = screen->log.count(reset);
        QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 20)); // the bare header
        QVERIFY2(screen->log.count(reset) > before, "a press on the header did not count");

        before = screen->log.count(reset);
        QVERIFY(screen->openEntry("Display"));
        QVERIFY2(screen->log.count(reset) > before, "a press on the list did not count");

        QVERIFY(chooseFromMenu("menuReboot"));
        QVERIFY(screen->waitPopupOpen("confirmPopup"));
        before = screen->log.count(reset);
        QVERIFY(screen->tap("popupNo"));
        QVERIFY2(screen->log.count(reset) > before, "a press in a pop-up did not count");

        QVERIFY(screen->waitPopupClosed("confirmPopup"));
        screen->root()->setVisible(false);
        before = screen->log.count(reset);
        QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(512, 300));
        QVERIFY2(screen->log.count(reset) == before, "a press on another screen must not count");
    }

    void greekRetranslatesTheScreenInPlace()
    {
        QTranslator greek;
        if (!SettingsScreen::loadGreek(greek))
            QSKIP("no Greek catalogue could be loaded");
        QVERIFY(screen->openEntry("Update"));
        QCOMPARE(screen->item("installButton")->property("text").toString(), QString("Install"));

        QCoreApplication::installTranslator(&greek);
        screen->manager.setLanguage("el_GR");
        QCOMPARE(screen->title(), QString::fromUtf8("Ενημέρωση"));
        QCOMPARE(screen->item("installButton")->property("text").toString(), QString::fromUtf8("Εγκατάσταση"));
        QVERIFY(screen->goBack());
        QCOMPARE(screen->title(), QString::fromUtf8("Ρυθμίσεις"));
        QCOMPARE(screen->item("entry:Validator")->property("title").toString(), QString::fromUtf8("Επικυρωτής"));

        QCoreApplication::removeTranslator(&greek);
        screen->manager.setLanguage("en_US");
        QCOMPARE(screen->title(), QString("Settings"));
        QCOMPARE(screen->item("entry:Validator")->property("title").toString(), QString("Validator"));
    }

    void keyboardComesUpForAFieldAndGoesWithItsFocus()
    {
        QVERIFY(screen->openEntry("Region"));
        QQuickItem* strip = screen->item("keyboardPanel");
        QVERIFY(!strip->isVisible());

        QVERIFY(screen->tap("ntpServerField"));
        QTRY_VERIFY2(strip->isVisible() && qFuzzyCompare(strip->mapToScene(QPointF(0, 0)).y(), 350.0),
                     "the keyboard must slide up to the bottom 250 pixels");
        QQuickItem* field = screen->item("ntpServerField");
        const QPointF fieldBottom = field->mapToScene(QPointF(0, field->height()));
        QVERIFY2(fieldBottom.y() <= 350, "the field being edited must stay above the keyboard");

        field->setFocus(false);
        QTRY_VERIFY2(!strip->isVisible(), "the keyboard must go when the field loses its focus");
    }
};

QTEST_MAIN(tst_SettingsNavigation)
#include "tst_SettingsNavigation.moc"
#include "moc_SettingsStandIns.cpp"
