// Every control of the maintenance pages, used as a technician would, reaches
// its device service through the program's own proxy, and the pages read
// what the services report; no QML warning on the way, which would mean a
// name or type the QML and the objects disagree on.
#include "LiveSettings.h"

namespace {

// The members of expected, recursively, have the same values in actual; "*"
// stands for any value.
bool holds(const QJsonObject& actual, const QJsonObject& expected)
{
    // Each member of expected is checked in turn, and members of actual that expected does not
    // name are ignored, so an empty expected object holds for any actual object.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // A missing key fails even when expected gives "*", so the wildcard still requires the
        // member to exist.
        if (!actual.contains(it.key()))
            return false;
        const QJsonValue value = actual.value(it.key());
        // The wildcard matches only a whole value equal to the string "*"; it is checked before
        // comparing, so any type of value is accepted there.
        if (it.value() == QJsonValue("*"))
            continue;
        // Nested objects recurse, so {'internal': {'volume': '*'}} needs internal.volume present
        // while other members of internal are free; arrays and scalars must be equal as a whole.
        if (it.value().isObject() ? !holds(value.toObject(), it.value().toObject()) : value != it.value())
            return false;
    }
    return true;
}

} // namespace

// Each test function gets a new LiveSettings from init, already inside the settings, and cleanup
// ends it, so rows share no state.
class tst_SettingsRealControls : public QObject {
    Q_OBJECT
    std::unique_ptr<LiveSettings> live;

    // One step of a technician: "tap:name", "slide:name:fraction",
    // "choose:combo:index", "type:field:text", "menu:item",
    // "answer:popup:button" (a button of that open pop-up).
    bool perform(const QString& step)
    {
        // The step is split on every colon, so only the text of "type" may contain colons; it is
        // rejoined from the third part on, keeping "a:b" whole.
        const QStringList parts = step.split(':');
        // A missing part reads as an empty string, so a step without a number slides to 0 or
        // chooses index 0.
        const QString what = parts.value(0);
        const QString name = parts.value(1);
        if (what == "tap")
            return live->tap(name);
        if (what == "slide")
            return live->slideTo(name, parts.value(2).toDouble());
        if (what == "choose")
            return live->choose(name, parts.value(2).toInt());
        if (what == "type")
            return live->typeInto(name, parts.mid(2).join(':'));
        // The menu is opened and awaited before its item is tapped; && stops at the first part
        // that fails.
        if (what == "menu")
            return live->tap("menuButton") && live->waitPopupOpen("settingsMenu") && live->tap(name);
        if (what == "answer") {
            if (!live->waitPopupOpen(name))
                return false;
            // The button is looked up inside the named pop-up, so buttons with the same name in
            // different pop-ups, such as popupYes, do not clash.
            auto* button = qobject_cast<QQuickItem*>(SettingsDriver::findIn(live->object(name), parts.value(2)));
            // A button that is not shown fails the step instead of being clicked.
            if (!LiveSettings::shownOnScreen(button))
                return false;
            // The click goes to the window at the button's centre, as a finger would, rather than
            // calling the button.
            QTest::mouseClick(live->window(), Qt::LeftButton, Qt::NoModifier, live->centreOf(button));
            return true;
        }
        // An unknown verb fails the step, so a typo in a row shows as "could not …" instead of
        // passing.
        qWarning().noquote() << "Unknown step" << step;
        return false;
    }

    // The first service, in enum order, whose base followed by '/' starts the topic owns it; the
    // slash keeps a base "a/b" from matching "a/bc/set".
    ServicePeer& peerOf(const QString& topic)
    {
        for (int s = 0; s < LiveSettings::ServiceCount; ++s) {
            if (topic.startsWith(LiveSettings::base(LiveSettings::Service(s)) + '/'))
                return live->peer(LiveSettings::Service(s));
        }
        // The readers' own topics.
        return live->peer(LiveSettings::Terminal);
    }

private slots:
    void initTestCase() { LiveSettings::prepareProcess(); }

    void init()
    {
        // init runs before every test function and every data row, so each row starts from a new
        // instance.
        live.reset(new LiveSettings);
        // On failure the problem text is the message of the failed check.
        QVERIFY2(live->start(), qPrintable(live->problem));
        // The screen says "Rebooting" first; the test need not wait for it.
        live->manager().inspector().setRequestDelay(0);
        QVERIFY(live->enterSettings());
    }

    // QtTest runs cleanup after each test function even when a check in it failed and returned
    // early.
    void cleanup() { LiveSettings::finish(live); }

    void controlReachesItsService_data()
    {
        QTest::addColumn<QString>("entry"); // empty: the list
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("body"); // members the body must hold; empty: no body at all

        // Each row names the page entry to open, the steps separated by ';', the topic that must
        // get a new message, and the members its payload must hold.
        const auto row = [](const char* name, const char* entry, const char* steps, const char* topic,
                            const char* body) {
            QTest::newRow(name) << entry << steps << topic << LiveSettings::json(body);
        };
        row("audio off", "Audio", "tap:audioSwitch", "quvo/board/audio/set", "{'mute': true}");
        // This row and the next use the same slide, so one slide must send both the setting and a
        // test sound, each checked on its own topic.
        row("volume", "Audio", "slide:volumeSlider:0.4", "quvo/inspector/audio/set", "{'internal': {'volume': '*'}}");
        row("volume test sound", "Audio", "slide:volumeSlider:0.4", "quvo/inspector/audio/play",
            "{'device': 'internal', 'filepath': '/opt/quvo/novkterminalui/Valid.wav'}");
        row("brightness mode", "Display", "choose:brightnessModeBox:0", "quvo/board/display/set", "{'mode': 'auto'}");
        row("brightness", "Display", "slide:brightnessSlider:0.3", "quvo/board/display/set", "{'brightness': '*'}");
        row("NTP server", "Region", "type:ntpServerField:time.localdomain", "quvo/device/clock/ntp/config/set",
            "{'enabled': true, 'server': 'time.localdomain'}");
        row("NTP off", "Region", "tap:ntpActiveSwitch", "quvo/device/clock/ntp/config/set",
            "{'enabled': false, 'server': 'pool.ntp.org'}");
        // An empty body requires the message to arrive with an empty payload.
        row("NTP sync", "Region", "tap:ntpSyncButton", "quvo/device/clock/ntp/sync", "");
        // No steps: opening the Region page alone must send this request.
        row("clock refresh", "Region", "", "quvo/device/clock/ntp/status/get", "");
        row("buzzer", "Diagnostics", "tap:testBuzzer", "quvo/board/buzzer/play/request/1",
            "{'onMsec': 100, 'offMsec': 200, 'repeat': 3}");
        row("LEDs on", "Diagnostics", "tap:testLeds", "quvo/board/led/play/request/1", "{'repeat': 30}");
        // After the LED test starts, answering popupNo in ledDialog must send the off request.
        row("LEDs off", "Diagnostics", "tap:testLeds;answer:ledDialog:popupNo", "quvo/board/led/off/request/1", "");
        row("speaker", "Diagnostics", "tap:testSpeaker", "quvo/inspector/audio/play",
            "{'device': 'internal', 'filepath': '/opt/quvo/novkterminalui/Valid.wav'}");
        // "{}" holds for any payload, since a payload that is not a JSON object parses to an empty
        // object and holds needs no member.
        row("sensor", "Diagnostics", "tap:testSensor", "quvo/board/display/get", "{}");
        row("card reader", "Diagnostics", "tap:testRfid", "quvo/rfid/enable", "{'autoread': true}");
        row("barcode reader", "Diagnostics", "tap:testBarcode", "quvo/barcode/enable", "");
        row("update check", "Update", "tap:checkButton", "quvo/device/software/check", "");
        // An empty entry leaves the list shown, and the step uses the menu from there.
        row("configuration barcode", "", "menu:menuScanQr", "quvo/barcode/enable", "");
        row("reboot", "", "menu:menuReboot;answer:confirmPopup:popupYes", "quvo/inspector/power/reboot/request/1", "");
        row("shutdown", "", "menu:menuShutdown;answer:confirmPopup:popupYes",
            "quvo/inspector/power/shutdown/request/1", "");
    }

    void controlReachesItsService()
    {
        QFETCH(QString, entry);
        QFETCH(QString, steps);
        QFETCH(QString, topic);
        QFETCH(QByteArray, body);

        // The peer and its message count are taken before any step, so a message sent earlier on
        // the same topic does not count; a new one must arrive.
        ServicePeer& peer = peerOf(topic);
        const int before = peer.messagesOn(topic).size();
        if (!entry.isEmpty())
            QVERIFY(live->openEntry(entry));
        // SkipEmptyParts turns an empty steps string into no steps at all.
        for (const QString& step : steps.split(';', Qt::SkipEmptyParts))
            QVERIFY2(perform(step), qPrintable("could not " + step));

        QVERIFY2(peer.waitForMessages(topic, before + 1), qPrintable("nothing arrived on " + topic));
        // Only the latest message is checked, so if several arrive the last one decides.
        const QByteArray sent = peer.messagesOn(topic).last().payload;
        if (body.isEmpty()) {
            // On failure the payload that came is shown as the message.
            QVERIFY2(sent.isEmpty(), sent.constData());
        } else {
            // A payload that is not a JSON object parses to an empty object and fails any
            // expectation that names a member.
            QVERIFY2(holds(QJsonDocument::fromJson(sent).object(), QJsonDocument::fromJson(body).object()),
                     sent.constData());
        }
    }

    void pagesFollowWhatTheServicesReport_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");

        // Each row names the page to open, the topic to publish to, the document published, and
        // which property of which item must reach which value.
        const auto row = [](const char* name, const char* entry, const char* topic, const char* document,
                            const char* item, const char* property, const QVariant& expected) {
            QTest::newRow(name) << entry << topic << LiveSettings::json(document) << item << property << expected;
        };
        row("volume", "Audio", "quvo/inspector/audio", "{'internal': {'volume': 30}}", "volumeSlider", "value",
            30.0);
        // A report of mute true must show the switch unchecked.
        row("audio muted", "Audio", "quvo/board/audio", "{'mute': true}", "audioSwitch", "checked", false);
        row("muted audio disables the volume", "Audio", "quvo/board/audio", "{'mute': true}", "volumeSlider",
            "enabled", false);
        row("ambient light", "Display", "quvo/board/display", "{'brightness': 70, 'sensor': 17, 'mode': 'manual'}",
            "ambientLight", "text", "17");
        row("automatic brightness", "Display", "quvo/board/display",
            "{'brightness': 70, 'sensor': 42, 'mode': 'auto'}", "brightnessSlider", "enabled", false);
        row("NTP lost", "Region", "quvo/device/clock/ntp/status", "{'enabled': true, 'synced': false}",
            "ntpSyncedLamp", "color", QColor(Qt::transparent));
        row("Ethernet cable out", "Network", "quvo/network/status",
            "{'stateStr': 'Disconnected', 'connectivityStr': 'None', 'hostname': 'novk-k00012345'}",
            "connectivity", "valueColor", QColor("#FF8A80"));
        row("validator out of service", "Validator", "quvo/diz/status",
            "{'service': true, 'state': {'init': false, 'hasRfid': true, 'hasObu': true, 'hasRoute': false}}",
            "validatorStatus", "valueColor", QColor("#FFB300"));
        // An empty list of SAMs must leave samProduction with an empty value.
        row("SAM gone", "Validator", "quvo/diz/status",
            "{'service': true, 'state': {'init': false, 'hasRfid': true, 'hasObu': true, 'hasRoute': true},"
            " 'device': {'rfid': {'active': true, 'state': 1, 'sams': []}}}",
            "samProduction", "value", QString());
        row("self test verdict", "Diagnostics", "quvo/board/status",
            "{'service': true, 'device': {'active': true, 'ignition': true, 'temperature': 82.0, 'voltage': 24.0}}",
            "selfTest:temperature", "value", QString("ERROR"));
    }

    void pagesFollowWhatTheServicesReport()
    {
        QFETCH(QString, entry);
        QFETCH(QString, topic);
        QFETCH(QByteArray, document);
        QFETCH(QString, item);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);

        // The page is opened before the report is published, so it must react to a report that
        // arrives while it is shown.
        QVERIFY(live->openEntry(entry));
        QVERIFY(live->publish(topic, document));
        QQuickItem* shown = live->item(item);
        QVERIFY2(shown, qPrintable(item + " is not on the page"));
        // The property is read again on every call, so both the polling and the failure message
        // see its latest value.
        const auto current = [&] { return shown->property(property.toLatin1()); };
        // The values are compared as QVariants, which is why each row gives expected in the
        // property's own type, such as QColor for colours.
        QVERIFY2(waitUntil([&] { return current() == expected; }),
                 qPrintable(QString("%1.%2 is %3").arg(item, property, current().toString())));
    }

    void displaySettingsGoToTheSettingsFile()
    {
        QVERIFY(live->openEntry("Display"));
        QVERIFY(live->tap("cursorSwitch"));
        QCOMPARE(live->config().get("gui/showCursor").toBool(), false);

        QQuickItem* box = live->item("displayOffBox");
        // The spin box's up group gives the indicator item, whose centre is clicked like a finger
        // pressing plus.
        QObject* up = box->property("up").value<QObject*>();
        QVERIFY(up);
        QQuickItem* plus = up->property("indicator").value<QQuickItem*>();
        QTest::mouseClick(live->window(), Qt::LeftButton, Qt::NoModifier, live->centreOf(plus));
        // One press of plus must leave 4 in the settings file.
        QCOMPARE(live->config().get("gui/displayOffMin").toInt(), 4);
    }

    void chosenTimeZoneIsSetOnTheHost()
    {
        QVERIFY(live->openEntry("Region"));
        QQuickItem* zones = live->item("timezoneBox");
        // The box is awaited until it shows the current zone, so choosing index 1 is not undone by
        // a late fill.
        QTRY_COMPARE(zones->property("currentText").toString(), QString("Europe/Athens"));
        QVERIFY(live->choose("timezoneBox", 1));

        // The host sets it in the background; the box shows it once the host reports it.
        const auto hostZone = [&] {
            // The host file is read afresh on each poll; a file that is missing or unreadable
            // gives an empty array, so the poll keeps going.
            QFile zone(live->hostPath("zone"));
            return zone.open(QIODevice::ReadOnly) ? zone.readAll() : QByteArray();
        };
        QTRY_COMPARE(hostZone(), QByteArray("Europe/Dublin"));
        // The busy indicator must exist and be hidden before the box is checked, so the last check
        // needs no retry.
        QTRY_VERIFY(live->item("timezoneBusy") && !live->item("timezoneBusy")->isVisible());
        QCOMPARE(zones->property("currentText").toString(), QString("Europe/Dublin"));
    }

    void eventLogFiltersTheStoredHistory()
    {
        QVERIFY(live->openEntry("Event Log"));
        QQuickItem* list = live->item("eventList");
        // Polls the row count and, on timeout, logs how many rows were shown, so a failure gives
        // the real number.
        const auto shows = [list](int rows) {
            const bool done = waitUntil([&] { return list->property("count").toInt() == rows; });
            if (!done)
                qWarning().noquote() << "The list shows" << list->property("count").toInt() << "rows, not" << rows;
            return done;
        };
        // Three days of history, and this start: started, ignition on, login.
        QVERIFY(shows(14));

        QVERIFY(live->tap("searchField"));
        // The keys go to the window and reach the field through the focus the tap gave it.
        for (char key : {'i', 'g', 'n'})
            QTest::keyClick(live->window(), key);
        QVERIFY2(shows(7), "the search must keep the six ignition events and today's");
        QVERIFY(live->choose("periodBox", 4)); // "Yesterday"
        // The search and the period act together: "ign" with Yesterday must leave 2 rows.
        QVERIFY(shows(2));
        QVERIFY(live->tap("clearButton"));
        // After clearing, 3 rows are expected.
        QVERIFY(shows(3));
    }

    void ticketEndsTheBarcodeTest()
    {
        QVERIFY(live->openEntry("Diagnostics"));
        // The test button must open barcodeTestPopup, and a scanned ticket published afterwards
        // must close it and set the result to OK.
        QVERIFY(live->tap("testBarcode"));
        QVERIFY(live->waitPopupOpen("barcodeTestPopup"));
        QVERIFY(live->publish("quvo/diz/barcode/scanned",
                              LiveSettings::json("{'transaction': {'valid': true, 'type': 'barcode',"
                                                 " 'ticket': 'QR-000123', 'timestamp': '2024-05-14T10:21:07'}}")));
        QVERIFY(live->waitPopupClosed("barcodeTestPopup"));
        QCOMPARE(live->manager().diagnostics()->barcodeScan(), QString("OK"));
    }

    void cardIssuerResetStartsTheCountAgainAndIsLogged()
    {
        manager::CardIssuer& issuer = live->manager().cardIssuer();
        // Disposing MaxFailures cards before the page opens brings the count to the maximum that
        // the reset must clear.
        for (int card = 0; card < manager::CardIssuer::MaxFailures; ++card)
            issuer.dispose();
        QCOMPARE(issuer.failCount(), manager::CardIssuer::MaxFailures);
        QVERIFY(live->openEntry("Diagnostics"));

        QVERIFY(perform("tap:resetCardIssuer"));
        // The reset is confirmed in its dialog; the count is then polled until it reads 0.
        QVERIFY(perform("answer:resetIssuerDialog:popupYes"));

        QVERIFY(waitUntil([&] { return issuer.failCount() == 0; }));
        QStringList events;
        // The event log is a QVariant holding a QList<QObject*>; each event becomes "name:
        // description" so that one string can be looked for, and on failure the whole list is
        // printed.
        for (QObject* event : live->manager().eventLog().data().value<QList<QObject*>>())
            events << event->property("name").toString() + ": " + event->property("description").toString();
        QVERIFY2(events.contains("Card issuer reset: State : Error (Dispenser error)\nFailed cards : 4"),
                 qPrintable(events.join('\n')));
    }
};

// QTEST_MAIN creates the application and runs the private slots; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_SettingsRealControls)
#include "tst_SettingsRealControls.moc"
