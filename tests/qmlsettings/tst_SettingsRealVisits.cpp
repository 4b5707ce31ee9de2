// Visits to the maintenance screen over the program's own controller: each
// visit starts on the list however the last one ended, and the pages that
// poll the board or run the self test do so only while they are open.
#include "LiveSettings.h"

class tst_SettingsRealVisits : public QObject {
    Q_OBJECT
    std::unique_ptr<LiveSettings> live;

    // Replaces any earlier LiveSettings, so each case gets a fresh controller, and sets the
    // session length before startInSettings so that it governs this visit. The default of 600000
    // ms is long enough that no session expires during a case; the result is whether the
    // maintenance screen came up.
    bool start(int sessionLengthMs = 600000)
    {
        live.reset(new LiveSettings);
        live->sessionLengthMs = sessionLengthMs;
        return live->startInSettings();
    }

    // Publishes an IgnitionChanged event on the board's event topic, as the board itself would.
    // The result is only whether the publish succeeded, not whether the program has seen the
    // change yet.
    bool ignition(bool on)
    {
        return live->publish("quvo/board/event",
                             LiveSettings::json(on ? "{'name': 'IgnitionChanged', 'data': true}"
                                                   : "{'name': 'IgnitionChanged', 'data': false}"));
    }

    // Ends the visit the way the row says; the screen is gone afterwards.
    bool leave(const QString& how)
    {
        // For "back", pages are popped until only the list remains (depth 1), so the list is still
        // showing afterwards; a failed goBack stops the loop early with false.
        if (how == "back") {
            while (live->depth() > 1) {
                if (!live->goBack())
                    return false;
            }
            return true;
        }
        if (how == "logout")
            return live->logOut();
        // Only ignition off publishes anything first; "expiry" and any other value simply wait,
        // which covers the 1500 ms session of the expiry row within the 5000 ms limit.
        if (how == "ignition off" && !ignition(false))
            return false;
        // Ignition off and an expired session both take the screen away by themselves.
        return waitUntil([this] { return !live->settingsShown(); }, 5000);
    }

    // After "back" the list is already open, so nothing is done. After ignition off, ignition is
    // turned on again and the test waits until the manager's own board model reports it before
    // enterSettings is tried. Logout and expiry simply enter again.
    bool comeBack(const QString& how)
    {
        if (how == "back")
            return true;
        if (how == "ignition off"
            && (!ignition(true) || !waitUntil([this] { return live->manager().board().ignition(); })))
            return false;
        return live->enterSettings();
    }

private slots:
    void initTestCase() { LiveSettings::prepareProcess(); }

    // Runs after every case, including failed ones, so no controller outlives its case; start()
    // then builds a new one.
    void cleanup() { LiveSettings::finish(live); }

    // The expiry row uses a 1500 ms session so that it ends well inside the 5000 ms that leave()
    // waits for the screen to go.
    void nextVisitStartsOnTheList_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("sessionLengthMs");
        QTest::newRow("logout from the menu") << "logout" << 600000;
        QTest::newRow("ignition off") << "ignition off" << 600000;
        QTest::newRow("session expired") << "expiry" << 1500;
    }

    void nextVisitStartsOnTheList()
    {
        QFETCH(QString, how);
        QFETCH(int, sessionLengthMs);
        QVERIFY(start(sessionLengthMs));
        // A mode and an address are changed on the Ethernet page but never saved. After the next
        // visit, the stored method must still be "manual", so these edits must be dropped with the
        // page.
        QVERIFY(live->openEthernetConfiguration());
        QVERIFY(live->choose("modeBox", 0));
        QVERIFY(live->typeInto("addressField", "127.0.0.21"));
        QCOMPARE(live->title(), QString("Network"));

        QVERIFY2(leave(how), "the maintenance screen did not go away");
        QVERIFY(comeBack(how));
        // The next visit must start on the list: depth 1, title "Settings" and no back button,
        // whatever page the last visit ended on.
        QCOMPARE(live->depth(), 1);
        QCOMPARE(live->title(), QString("Settings"));
        QVERIFY(!live->item("backButton")->isVisible());
        QVERIFY2(live->manager().network().ethernet()->method() == "manual",
                 "a mode chosen but never saved must not outlive the page");
        // Opening Audio afterwards checks that the list still opens entries normally after the
        // re-entry.
        QVERIFY(live->openEntry("Audio"));
        QCOMPARE(live->currentPage()->objectName(), QString("audioPage"));
    }

    void monitoringOnlyWhileThePageIsOpen_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("how");
        QTest::newRow("Display, back") << "Display" << "back";
        QTest::newRow("Display, logout") << "Display" << "logout";
        QTest::newRow("Diagnostics, back") << "Diagnostics" << "back";
        QTest::newRow("Diagnostics, logout") << "Diagnostics" << "logout";
    }

    void monitoringOnlyWhileThePageIsOpen()
    {
        QFETCH(QString, entry);
        QFETCH(QString, how);
        QVERIFY(start());
        GUIManager& manager = live->manager();
        // Before any page is opened, nothing polls: the monitor interval is 0 and the self test is
        // stopped.
        QCOMPARE(manager.board().monitorInterval(), 0);
        QVERIFY(!manager.diagnostics()->isRunning());

        QVERIFY(live->openEntry(entry));
        if (entry == "Display") {
            // While Display is open the board is polled every 1000 ms. Counting the display/get
            // messages seen so far and waiting up to 3000 ms for one more proves that a poll
            // happens after opening, not only at opening.
            QCOMPARE(manager.board().monitorInterval(), 1000);
            // The board is asked for its state again while the page is open.
            ServicePeer& board = live->peer(LiveSettings::Board);
            const int asked = board.messagesOn("quvo/board/display/get").size();
            QVERIFY2(board.waitForMessages("quvo/board/display/get", asked + 1, 3000), "the board was not polled");
        } else {
            QVERIFY(manager.diagnostics()->isRunning());
            // The touch screen is unplugged while the page is open.
            QVERIFY(QDir(live->hostPath("usb/1-1.7")).removeRecursively());
            // The touch row reading "MISSING" within 3000 ms can only come from a self test run
            // after the device directory was removed, so it shows that the test repeats while the
            // page is open.
            QQuickItem* touch = live->item("selfTest:touch");
            QVERIFY2(waitUntil([touch] { return touch->property("value").toString() == "MISSING"; }, 3000),
                     "the self test did not run again");
        }

        QVERIFY(leave(how));
        // The interval may drop back to 0 only after the page is torn down, so it is awaited; the
        // self test is expected to be stopped by then.
        QVERIFY2(waitUntil([&] { return manager.board().monitorInterval() == 0; }), "the board is still polled");
        QVERIFY2(!manager.diagnostics()->isRunning(), "the self test still runs");
    }
};

QTEST_MAIN(tst_SettingsRealVisits)
#include "tst_SettingsRealVisits.moc"
