/*
 * Drives the real main window through its controller and through simulated mouse and touch
 * presses, then checks what the QML scene shows. Each test function gets a fresh RealWindowFixture
 * from init(); most of them start it with startRegistered() or startUnregistered() before doing
 * anything else. Pages are located by name through the fixture (screen, page, findIn, find), and
 * waits poll with waitUntil instead of fixed sleeps. The touch device is created once per process
 * and shared by every test. cleanup() reads the fixture's QML warning log before destroying it, so
 * any engine complaint fails the test that caused it.
 */
#include "FileSizeLimit.h"
#include "RealWindowFixture.h"
#include "ScreenshotWriter.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QTouchDevice>

// The two ways a test can press an item. It is a data column in the clock-hold test, and tap()
// takes it as a parameter.
enum class Press { Mouse, Touch };
// QTest::addColumn<Press> and QFETCH(Press, ...) both need Press to be a registered metatype.
Q_DECLARE_METATYPE(Press)

// The window loaded by the real controller, driven through the controller
// and through real presses: screen selection, the serial number page, the
// language, the way into the maintenance area and the one on-screen keyboard.
// Every test also checks that the QML engine logged no complaint.
class tst_MainWindowReal : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls a static initMain() before it creates the application object, so
    // process-wide preparation placed here runs before any Qt GUI setup.
    static void initMain() { WindowDriver::prepareProcess(); }

private slots:
    // Runs once for the whole run. The touch device made here is reused by every test, because
    // createTouchDevice registers a new device with the process each time it is called.
    void initTestCase();
    // A fresh fixture per test, so no window, controller or file state carries over between test
    // functions.
    void init();
    // The warnings are copied out before the fixture is destroyed, and the check comes after
    // reset(). If the check fails and returns early, the fixture has still been released.
    void cleanup();

    void eachScreenNameShowsExactlyItsPage_data();
    void eachScreenNameShowsExactlyItsPage();
    void screenNamesThePageShownGatePageIncluded();
    void screenSaverPictureIsHeldOnlyWhileShown();
    void serialNumberRule_data();
    void serialNumberRule();
    void serialNumberIsStoredOnlyAfterConfirmation_data();
    void serialNumberIsStoredOnlyAfterConfirmation();
    void serialNumberThatCannotBeSavedKeepsTheInitPage();
    void languageChoiceRetranslatesBoundTexts();
    void holdingClockOpensLoginAndPinOpensSettings_data();
    void holdingClockOpensLoginAndPinOpensSettings();
    void wrongPinsLockTheLoginAndThePageSaysSo();
    void settingsPageOpensOverRealObjects_data();
    void settingsPageOpensOverRealObjects();
    void oneKeyboardServesSerialFieldAndSettingsFields();
    void keyboardServesFieldInModalPopup();
    void everyVisibleChangeGetsItsPicture();

private:
    void tap(QQuickItem* item, Press how);
    void startRegistered();
    void startUnregistered();
    // A null item gives an empty string, so a missing item makes the comparison fail instead of
    // crashing the test.
    QString textOf(QQuickItem* item) const { return item ? item->property("text").toString() : QString(); }
    QQuickItem* keyboard() const { return f->find("keyboardPanel"); }
    bool keyboardOpen() const { return keyboard() && keyboard()->property("open").toBool(); }
    // Open and done sliding: the keyboard's top edge in window coordinates.
    bool keyboardSettled(qreal* top) const;
    int inputPanelCount() const;

    // Owned per test: created in init(), destroyed in cleanup().
    std::unique_ptr<RealWindowFixture> f;
    QTouchDevice* m_touch = nullptr;
};

// The ten page names the window has loaders for. They serve both as data rows and as the list
// every screen test checks for exactly one visible loader.
static const QStringList kPages = {"InitPage", "Busy", "EntryGate", "ExitGate", "ScreenSaver",
                                   "Settings", "Login", "OutOfOrder", "OutOfService", "Invalid"};

void tst_MainWindowReal::initTestCase()
{
    RealWindowFixture::prepareApplication();
    m_touch = QTest::createTouchDevice();
}

void tst_MainWindowReal::init()
{
    f.reset(new RealWindowFixture);
}

void tst_MainWindowReal::cleanup()
{
    const QStringList warnings = f->qmlWarnings();
    f.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable("the QML engine complained:\n" + warnings.join('\n')));
}

// A non-empty serial number plus an online terminal must end on EntryGate. Tests that need the
// gate page as their starting point call this first.
void tst_MainWindowReal::startRegistered()
{
    QVERIFY2(f->start(QStringLiteral("K00012345")), qPrintable(f->failure));
    QVERIFY2(f->bringTerminalOnline(), "the terminal service's status did not reach the controller");
    QVERIFY2(waitUntil([this] { return f->shownScreen() == QLatin1String("EntryGate"); }),
             qPrintable("a working terminal did not bring the gate page; shown: " + f->shownScreen()));
}

void tst_MainWindowReal::startUnregistered()
{
    // An empty string starts the device with no stored serial number, so the window must end on
    // InitPage asking for one.
    QVERIFY2(f->start(QString()), qPrintable(f->failure));
    QVERIFY2(f->bringTerminalOnline(), "the terminal service's status did not reach the controller");
    QVERIFY2(waitUntil([this] { return f->shownScreen() == QLatin1String("InitPage"); }),
             qPrintable("a device without serial number did not ask for one; shown: " + f->shownScreen()));
}

// Presses the item's centre, as the fixture maps it into window coordinates. The touch path uses
// touch point 0 for both press and release, so the release ends the same point it started.
void tst_MainWindowReal::tap(QQuickItem* item, Press how)
{
    QVERIFY(item);
    const QPoint at = f->centreOf(item);
    if (how == Press::Mouse) {
        QTest::mouseClick(f->window, Qt::LeftButton, Qt::NoModifier, at);
        return;
    }
    // Each touch sequence is sent when its temporary is destroyed at the end of the statement. The
    // press is therefore delivered in full before the release line runs.
    QTest::touchEvent(f->window, m_touch).press(0, at, f->window);
    QTest::touchEvent(f->window, m_touch).release(0, at, f->window);
}

// Returns false without writing *top when the panel is missing, closed or unparented. Otherwise it
// writes top first, then reports settled only when the panel's bottom edge meets its parent's
// bottom. Example: with a parent 530 high and a panel 250 high, only y == 280 counts as settled.
bool tst_MainWindowReal::keyboardSettled(qreal* top) const
{
    QQuickItem* panel = keyboard();
    if (!panel || !panel->property("open").toBool() || !panel->parentItem())
        return false;
    *top = panel->mapToScene(QPointF(0, 0)).y();
    return qFuzzyCompare(panel->y() + panel->height(), panel->parentItem()->height());
}

// The keyboard module works with a single panel per program; a second one
// takes the keyboard away from the first.
int tst_MainWindowReal::inputPanelCount() const
{
    // Breadth-first walk over every visual item under the window's content item. This includes the
    // pop-up overlay, which is a child of the content item.
    int count = 0;
    QList<QQuickItem*> pending{f->window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        // Climbs the superclass chain so that a QML type deriving from the panel is also counted.
        // The break stops one item from being counted twice when several levels match.
        for (const QMetaObject* m = item->metaObject(); m; m = m->superClass()) {
            // QML-defined types get generated class names that begin with the type name followed
            // by "_QML". A prefix match therefore finds the panel whatever suffix the engine
            // appended.
            if (QByteArray(m->className()).startsWith("InputPanel_QML")) {
                ++count;
                break;
            }
        }
        pending << item->childItems();
    }
    return count;
}

// Every page except Settings and ScreenSaver expects the header visible.
void tst_MainWindowReal::eachScreenNameShowsExactlyItsPage_data()
{
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<bool>("headerShown");
    for (const QString& name : kPages)
        QTest::newRow(qPrintable(name)) << name << (name != "Settings" && name != "ScreenSaver");
    // A name no page answers to: the shown screen must still report that name, every loader must
    // be hidden, and the header stays.
    QTest::newRow("name without a page") << QStringLiteral("NoSuchScreen") << true;
}

void tst_MainWindowReal::eachScreenNameShowsExactlyItsPage()
{
    QFETCH(QString, screenName);
    QFETCH(bool, headerShown);
    startRegistered();

    f->controller->setScreen(screenName, 10000);

    // Compared straight after setScreen with no wait, so the switch must happen synchronously.
    QCOMPARE(f->shownScreen(), screenName);
    for (const QString& name : kPages) {
        QQuickItem* loader = f->screen(name);
        QVERIFY2(loader, qPrintable("no page loader for " + name));
        QVERIFY2(f->page(name), qPrintable("page " + name + " failed to load"));
        // For a real page name exactly one loader is visible. For the unknown name none is.
        QVERIFY2(loader->isVisible() == (name == screenName),
                 qPrintable(QString("screen \"%1\": page %2 is %3")
                                .arg(screenName, name, loader->isVisible() ? "shown" : "hidden")));
    }
    QCOMPARE(f->find("header")->isVisible(), headerShown);
    // The header coming or going resizes the keyboard's parent; the closed
    // keyboard must not glide over the page's bottom and catch its presses.
    QVERIFY2(!f->find("keyboardPanel")->isVisible(), "the closed keyboard shows over the page");

    QQuickItem* version = f->find("versionText");
    QVERIFY(version);
    QVERIFY2(version->isVisible() && version->opacity() > 0, "the version text is hidden");
    // The UI's version, not to be taken for the system's.
    QCOMPARE(textOf(version), QStringLiteral("UI v1.4.2"));
    // The version text must sit above each of the ten page loaders in z order, whichever one is
    // shown.
    for (const QString& name : kPages)
        QVERIFY2(version->z() > f->screen(name)->z(), qPrintable("page " + name + " is drawn over the version text"));
    const QRectF inScene = version->mapRectToScene(version->boundingRect());
    // The window is 1024 by 600, so the version text's scene rectangle must lie wholly inside that
    // area.
    QVERIFY2(QRectF(0, 0, 1024, 600).contains(inScene), "the version text lies outside the window");
    // On the settings page the list's bottom must end at or above the version text's top, so the
    // text never overlaps the last row.
    if (screenName == QLatin1String("Settings")) {
        QQuickItem* list = f->findIn("Settings", "entryList");
        QVERIFY(list);
        const QRectF rows = list->mapRectToScene(list->boundingRect());
        QVERIFY2(rows.bottom() <= inScene.top(), "the version text covers the last row of the settings list");
    }
}

// The screen saver's picture is decoded when the page comes up and let go
// when it leaves: a hidden page holds no picture in memory.
void tst_MainWindowReal::screenSaverPictureIsHeldOnlyWhileShown()
{
    // Before the first visit the hidden page must not have loaded its picture at all.
    startRegistered();
    QQuickItem* picture = f->findIn("ScreenSaver", "picture");
    QVERIFY(picture);
    QCOMPARE(picture->property("status").toInt(), 0); // Image.Null

    // Two visits show that a picture released on leaving is decoded again on the next visit, not
    // only the first time.
    for (int visit = 0; visit < 2; ++visit) {
        f->controller->setScreen(QStringLiteral("ScreenSaver"), 60000);
        QVERIFY(waitUntil([&] { return f->shownScreen() == QLatin1String("ScreenSaver"); }));
        QVERIFY2(waitUntil([&] { return picture->property("status").toInt() == 1; }), // Image.Ready
                 qPrintable("the shown screen saver has no picture: status " + picture->property("status").toString()));
        QVERIFY(picture->isVisible());
        QVERIFY(picture->property("paintedWidth").toReal() > 0);

        f->controller->setScreen(QStringLiteral("Busy"), 60000);
        QVERIFY(waitUntil([&] { return f->shownScreen() == QLatin1String("Busy"); }));
        // Checked as soon as Busy is shown, with no further wait, so the release must happen
        // together with the page switch.
        QCOMPARE(picture->property("status").toInt(), 0);
    }
}

// The controller's screen names the page the window shows, the gate page
// included, so that asking for a page it left shows that page again.
void tst_MainWindowReal::screenNamesThePageShownGatePageIncluded()
{
    // Starts without startRegistered() so the Busy page shown before the terminal comes online can
    // be observed.
    QVERIFY2(f->start(QStringLiteral("K00012345")), qPrintable(f->failure));
    QCOMPARE(f->shownScreen(), QStringLiteral("Busy"));
    // The spy must exist before bringTerminalOnline(), or the resetInitialScreen emission could
    // happen before anything listens for it.
    QSignalSpy reset(f->controller.get(), &GUIManager::resetInitialScreen);

    QVERIFY(f->bringTerminalOnline());
    QVERIFY2(waitUntil([&] { return reset.count() > 0; }), "the controller did not select the gate page");
    QVERIFY2(f->screen("EntryGate")->isVisible(), "resetInitialScreen did not show the gate page");
    QVERIFY(!f->screen("Busy")->isVisible());
    QCOMPARE(f->controller->screen(), QStringLiteral("EntryGate"));

    // After the gate page, the controller's screen must name the page actually shown, so asking
    // for Busy switches away from EntryGate.
    f->controller->setScreen(QStringLiteral("Busy"), 3000);
    QVERIFY2(f->screen("Busy")->isVisible(), "a timed Busy screen did not bring the busy page back");
    QVERIFY(!f->screen("EntryGate")->isVisible());
    QCOMPARE(f->controller->screen(), QStringLiteral("Busy"));

    // Idle brings EntryGate back. Busy asked for again without a timeout must still show, even
    // though it was the screen before.
    f->controller->setIdleScreen();
    QVERIFY2(f->screen("EntryGate")->isVisible(), "the idle screen did not bring the gate page back");
    f->controller->setScreen(QStringLiteral("Busy"));
    QVERIFY2(f->screen("Busy")->isVisible(), "the busy page asked for again did not show");
}

void tst_MainWindowReal::serialNumberRule_data()
{
    // The rows accept K or C followed by exactly eight digits. They refuse seven digits, two
    // letters, a leading comma and a lower-case letter.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("K and eight digits") << "K12345678" << true;
    QTest::newRow("C and eight zeros") << "C00000000" << true;
    QTest::newRow("seven digits") << "K1234567" << false;
    QTest::newRow("two letters") << "KC12345678" << false;
    QTest::newRow("leading comma") << ",K12345678" << false;
    QTest::newRow("lower-case k") << "k12345678" << false;
}

void tst_MainWindowReal::serialNumberRule()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    startUnregistered();
    QQuickItem* field = f->findIn("InitPage", "serialField");
    QVERIFY(field);

    // Key clicks go to the focused item, so the field must hold focus before typing.
    field->forceActiveFocus();
    // Every test string is plain ASCII, so toLatin1() keeps each character.
    for (const QChar c : typed)
        QTest::keyClick(f->window, c.toLatin1());

    // The field must keep exactly what was typed. Acceptance is judged only by the save button and
    // the hint, not by the field filtering characters.
    QCOMPARE(textOf(field), typed);
    QVERIFY2(f->findIn("InitPage", "saveButton")->isEnabled() == accepted,
             qPrintable(QString("\"%1\" was %2").arg(typed, accepted ? "refused" : "accepted")));
    // The hint is visible exactly when the number is refused.
    QCOMPARE(f->findIn("InitPage", "serialHint")->isVisible(), !accepted);
}

void tst_MainWindowReal::serialNumberIsStoredOnlyAfterConfirmation_data()
{
    // answer is the objectName of the pop-up button to press.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("stored");
    QTest::newRow("yes") << "popupYes" << true;
    QTest::newRow("no") << "popupNo" << false;
}

void tst_MainWindowReal::serialNumberIsStoredOnlyAfterConfirmation()
{
    QFETCH(QString, answer);
    QFETCH(bool, stored);
    startUnregistered();
    // The text is set directly rather than typed; the typing path is covered by serialNumberRule.
    f->findIn("InitPage", "serialField")->setProperty("text", "K12345678");

    f->click(f->findIn("InitPage", "saveButton"));
    QObject* confirm = f->findIn<QObject>("InitPage", "confirmPopup");
    QVERIFY(confirm);
    QVERIFY2(waitUntil([&] { return confirm->property("opened").toBool(); }), "SAVE did not ask for confirmation");
    QVERIFY2(textOf(confirm->findChild<QQuickItem*>("popupText")).contains("K12345678"),
             "the confirmation does not show the entered number");
    // At this point the pop-up is open but unanswered, so no file may exist yet.
    QVERIFY2(!QFile::exists(f->serialFile()), "the serial number was stored before the confirmation");

    f->click(confirm->findChild<QQuickItem*>(answer));
    QVERIFY(waitUntil([&] { return !confirm->property("visible").toBool(); }));
    if (!stored) {
        QVERIFY2(!QFile::exists(f->serialFile()), "the serial number was stored after \"No\"");
        QCOMPARE(f->shownScreen(), QStringLiteral("InitPage"));
        return;
    }
    QVERIFY2(waitUntil([this] { return f->shownScreen() == QLatin1String("EntryGate"); }),
             qPrintable("the gate page did not follow the saved serial number; shown: " + f->shownScreen()));
    QCOMPARE(f->controller->deviceId(), QStringLiteral("K12345678"));
    QFile file(f->serialFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed() allows a trailing newline in the stored file.
    QCOMPARE(file.readAll().trimmed(), QByteArray("K12345678"));
}

void tst_MainWindowReal::serialNumberThatCannotBeSavedKeepsTheInitPage()
{
    startUnregistered();
    QQuickItem* field = f->findIn("InitPage", "serialField");
    QQuickItem* error = f->findIn("InitPage", "saveError");
    QVERIFY(field && error);
    QVERIFY2(!error->isVisible(), "a save error is shown before any save");
    field->setProperty("text", "K12345678");
    f->click(f->findIn("InitPage", "saveButton"));
    QObject* confirm = f->findIn<QObject>("InitPage", "confirmPopup");
    QVERIFY(waitUntil([&] { return confirm->property("opened").toBool(); }));
    {
        // The limit is held only for the first "Yes". Leaving the block lifts it, so the later
        // retry in this test can succeed.
        FileSizeLimit diskFull(4);
        QVERIFY(diskFull.active());
        f->click(confirm->findChild<QQuickItem*>("popupYes"));
        QVERIFY2(waitUntil([&] { return error->isVisible(); }), "a failed save shows nothing on the page");
    }
    // The message must start with the fixed heading line and be longer than 40 characters, so that
    // a reason follows the heading.
    QVERIFY2(textOf(error).startsWith("The serial number could not be saved\n") && textOf(error).size() > 40,
             qPrintable("the page does not say what failed and why: " + textOf(error)));
    QCOMPARE(f->shownScreen(), QStringLiteral("InitPage"));
    QCOMPARE(f->controller->deviceId(), QString());
    // After the failed write no file may exist at all, not even a truncated one.
    QVERIFY2(!QFile::exists(f->serialFile()), "a half-written serial number file was left behind");

    // Once there is room again, the same number is saved and the message goes.
    QVERIFY(waitUntil([&] { return !confirm->property("visible").toBool(); }));
    // The failure also opens the window's error pop-up, which must be dismissed before the save
    // button can be pressed again.
    QObject* popup = f->find<QObject>("errorPopup");
    QVERIFY(popup && waitUntil([&] { return popup->property("opened").toBool(); }));
    f->click(popup->findChild<QQuickItem*>("popupText"));
    QVERIFY(waitUntil([&] { return !popup->property("visible").toBool(); }));
    f->click(f->findIn("InitPage", "saveButton"));
    QVERIFY(waitUntil([&] { return confirm->property("opened").toBool(); }));
    f->click(confirm->findChild<QQuickItem*>("popupYes"));
    QVERIFY2(waitUntil([this] { return f->shownScreen() == QLatin1String("EntryGate"); }),
             qPrintable("the retried save did not bring the gate page; shown: " + f->shownScreen()));
    QVERIFY(!error->isVisible());
}

void tst_MainWindowReal::languageChoiceRetranslatesBoundTexts()
{
    startRegistered();
    // The prompt is searched for inside the gate page's gateInitial item, not across the whole
    // window.
    QQuickItem* prompt = f->find("messageText", f->findIn("EntryGate", "gateInitial"));
    QQuickItem* login = f->findIn("Login", "pinText");
    QQuickItem* reason = f->findIn("Invalid", "denyReason");
    QVERIFY(prompt && login && reason);
    // A refused ticket report fills the Invalid page's deny reason, giving a text produced at run
    // time to retranslate alongside the static ones.
    QVERIFY(f->reportTicket(false, 101));
    QVERIFY(waitUntil([&] { return textOf(reason) == QLatin1String("The ticket has expired"); }));
    QCOMPARE(textOf(prompt), QStringLiteral("Press button for entry"));

    // Each text is compared right after setLanguage with no wait, so bindings must re-evaluate
    // synchronously.
    f->controller->setLanguage(QStringLiteral("el_GR"));
    QCOMPARE(textOf(prompt), QStringLiteral("Πατήστε το κουμπί για είσοδο"));
    QCOMPARE(textOf(login), QStringLiteral("Κωδικός PIN"));
    QCOMPARE(textOf(reason), QStringLiteral("Το εισιτήριο έχει λήξει"));
    QCOMPARE(QQmlProperty::read(f->window, "locale").toLocale().name(), QStringLiteral("el_GR"));

    f->controller->setLanguage(QStringLiteral("en_US"));
    QCOMPARE(textOf(prompt), QStringLiteral("Press button for entry"));
    QCOMPARE(textOf(login), QStringLiteral("Pin"));
    QCOMPARE(textOf(reason), QStringLiteral("The ticket has expired"));
    // translate() returns the source text only when no installed catalogue supplies a translation,
    // so this shows the Greek translator was removed, not merely overridden.
    QVERIFY2(QCoreApplication::translate("EntryGate", "Press button for entry")
                 == QLatin1String("Press button for entry"),
             "the Greek catalogue is still installed after choosing en_US");
    QCOMPARE(QQmlProperty::read(f->window, "locale").toLocale().name(), QStringLiteral("en_US"));
}

void tst_MainWindowReal::holdingClockOpensLoginAndPinOpensSettings_data()
{
    QTest::addColumn<Press>("how");
    QTest::newRow("mouse") << Press::Mouse;
    QTest::newRow("touch") << Press::Touch;
}

// The terminal's own limits: 15 s on the login page counted again from every
// touch, and 5 wrong PINs in a row lock the login for 60 s.
void tst_MainWindowReal::wrongPinsLockTheLoginAndThePageSaysSo()
{
    startRegistered();
    f->controller->setMaintenanceScreen();
    QVERIFY(waitUntil([this] { return f->shownScreen() == QLatin1String("Login"); }));
    // A reference to the controller's own timer, read directly so the test sees the real interval
    // and remaining time.
    const QTimer& pageTimer = f->controller->loginTimer();
    QCOMPARE(pageTimer.interval(), 15000);
    QQuickItem* lockout = f->findIn("Login", "lockoutText");
    QVERIFY(lockout);
    QVERIFY(!lockout->isVisible());

    // Well into the page's time, so that a restart shows however slow the machine.
    QVERIFY(waitUntil([&] { return pageTimer.remainingTime() < 13500; }));
    const int before = pageTimer.remainingTime();
    // A touch on a keypad key must restart the timer, so more time remains than was read just
    // before.
    tap(f->findIn("Login", "key1"), Press::Touch);
    QVERIFY2(pageTimer.isActive() && pageTimer.remainingTime() > before,
             qPrintable(QString("a touch on the keypad did not restart the page's time: %1 ms left, %2 before")
                            .arg(pageTimer.remainingTime()).arg(before)));
    tap(f->findIn("Login", "keyLeft"), Press::Mouse);

    // Five entries of the same wrong PIN, each ended with keyRight. The lockout must stay hidden
    // before each attempt and appear only after the fifth.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        QVERIFY2(!lockout->isVisible(), qPrintable(QString("locked after %1 wrong PINs").arg(attempt - 1)));
        for (const char* key : { "key1", "key2", "key3", "key4", "keyRight" })
            tap(f->findIn("Login", key), Press::Mouse);
    }
    QVERIFY2(lockout->isVisible(), "five wrong PINs did not lock the login");
    QCOMPARE(textOf(lockout), QStringLiteral("Too many wrong PINs. Try again in 60 s"));

    // 8264 is the PIN that opens the settings in holdingClockOpensLoginAndPinOpensSettings. While
    // locked it must be refused and the login page must stay.
    for (const char* key : { "key8", "key2", "key6", "key4", "keyRight" })
        tap(f->findIn("Login", key), Press::Mouse);
    QVERIFY2(!f->controller->session().sessionActive(), "the right PIN opened a locked login");
    QCOMPARE(f->shownScreen(), QStringLiteral("Login"));

    int failures = 0;
    for (const QObject* event : f->controller->eventLog().property("data").value<QList<QObject*>>()) {
        if (event && event->property("name").toString() == QLatin1String("Maintenance login failed")) {
            ++failures;
            QVERIFY2(!event->property("description").toString().contains("1234"), "the PIN reached the event log");
        }
    }
    // Six failures: five wrong PINs plus the refused entry of the right PIN during the lockout.
    // None may carry the typed digits in its description.
    QCOMPARE(failures, 6);
}

void tst_MainWindowReal::holdingClockOpensLoginAndPinOpensSettings()
{
    QFETCH(Press, how);
    startRegistered();
    QQuickItem* clock = f->find("headerClock");
    QVERIFY(clock);
    const QPoint at = f->centreOf(clock);

    // Press without releasing, so that only holding the clock can open the login page.
    if (how == Press::Mouse)
        QTest::mousePress(f->window, Qt::LeftButton, Qt::NoModifier, at);
    else
        QTest::touchEvent(f->window, m_touch).press(0, at, f->window);
    QElapsedTimer held;
    held.start();
    // Waits at most 3000 ms for the hold to take effect.
    const bool opened = waitUntil([this] { return f->controller->screen() == QLatin1String("Login"); }, 3000);
    const qint64 after = held.elapsed();
    // The release is sent before the checks below, so a failed check never leaves the press held
    // into cleanup.
    if (how == Press::Mouse)
        QTest::mouseRelease(f->window, Qt::LeftButton, Qt::NoModifier, at);
    else
        QTest::touchEvent(f->window, m_touch).release(0, at, f->window);
    QVERIFY2(opened, "holding the clock did not open the login page");
    // A login page that opens in less than 700 ms would mean a short press was enough.
    QVERIFY2(after >= 700, qPrintable(QString("the login page opened after a %1 ms hold").arg(after)));
    QVERIFY(f->screen("Login")->isVisible());

    // The PIN is entered with the same press kind as the hold.
    for (const char* key : {"key8", "key2", "key6", "key4", "keyRight"})
        tap(f->findIn("Login", key), how);
    QVERIFY2(waitUntil([this] { return f->controller->screen() == QLatin1String("Settings"); }),
             qPrintable("the PIN did not open the settings; screen: " + f->controller->screen()));
    QVERIFY(f->screen("Settings")->isVisible());
    QVERIFY(f->controller->session().sessionActive());
}

void tst_MainWindowReal::settingsPageOpensOverRealObjects_data()
{
    QTest::addColumn<QString>("entry");
    // The row name is the entry's label, and the entry's objectName is "entry:" followed by that
    // label.
    for (const char* entry : {"Validator", "Diagnostics", "Region", "Audio", "Display", "Network", "Update", "Event Log"})
        QTest::newRow(entry) << QString::fromLatin1(entry);
}

// The settings pages bind to the controller's own objects (clock, update,
// diagnostics, the proxies); the QML engine must find every property there.
// cleanup() checks the log.
void tst_MainWindowReal::settingsPageOpensOverRealObjects()
{
    QFETCH(QString, entry);
    startRegistered();
    f->controller->setScreen(QStringLiteral("Settings"), 60000);
    QQuickItem* stack = f->findIn("Settings", "settingsStack");
    QVERIFY(stack);

    f->click(f->findIn("Settings", "entry:" + entry));
    // Depth 2 and not busy means the push onto the settings stack has finished.
    QVERIFY2(waitUntil([&] { return stack->property("depth").toInt() == 2 && !stack->property("busy").toBool(); }),
             qPrintable("the page " + entry + " did not open"));
    QTest::qWait(200); // the page's first refreshes and timers
    f->click(f->findIn("Settings", "backButton"));
    // Back returns the stack to depth 1 only once its pop transition is over.
    QVERIFY2(waitUntil([&] { return stack->property("depth").toInt() == 1 && !stack->property("busy").toBool(); }),
             qPrintable("the page " + entry + " did not close"));
}

void tst_MainWindowReal::oneKeyboardServesSerialFieldAndSettingsFields()
{
    startRegistered();
    // Exactly one panel must exist before and after the settings page loads, and after a settings
    // field opens the keyboard.
    QCOMPARE(inputPanelCount(), 1);

    f->controller->setScreen(QStringLiteral("Settings"), 60000);
    QCOMPARE(inputPanelCount(), 1);
    f->click(f->findIn("Settings", "entry:Region"));
    QQuickItem* ntp = nullptr;
    // The Region page's field only exists once the page has been pushed, so the lookup is repeated
    // until it succeeds.
    QVERIFY2(waitUntil([&] { return (ntp = f->findIn("Settings", "ntpServerField")) != nullptr; }),
             "the Region page did not open");
    QTest::qWait(400); // the page's push transition

    f->click(ntp);
    qreal top = 0;
    QVERIFY2(waitUntil([&] { return keyboardSettled(&top); }), "the keyboard did not come up for a settings field");
    QCOMPARE(inputPanelCount(), 1);
    // The window is 600 high, so a keyboard resting on the window's bottom edge has its top at 600
    // minus its height. Example: a height of 250 puts the top at 350.
    QVERIFY2(qFuzzyCompare(top, 600 - keyboard()->height()), "the keyboard is not at the bottom of the window");
    const QRectF field = ntp->mapRectToScene(ntp->boundingRect());
    QVERIFY2(field.bottom() <= top && field.top() >= 70,
             qPrintable(QString("the field (%1 to %2) is not between the header and the keyboard top %3")
                            .arg(field.top()).arg(field.bottom()).arg(top)));
    // Removing focus must close the keyboard and hide it, not only mark it closed.
    ntp->setFocus(false);
    QVERIFY2(waitUntil([this] { return !keyboardOpen() && !keyboard()->isVisible(); }),
             "the keyboard stayed after the settings field lost its focus");

    // Back on a page of the window: the same keyboard still serves.
    f->controller->setScreen(QStringLiteral("InitPage"), 60000);
    QQuickItem* serial = f->findIn("InitPage", "serialField");
    f->click(serial);
    QVERIFY2(waitUntil([&] { return keyboardSettled(&top); }),
             "after the settings the keyboard no longer came up for the serial number");
    const QRectF serialRect = serial->mapRectToScene(serial->boundingRect());
    // The field must end above the keyboard's top and start below the header.
    QVERIFY2(serialRect.bottom() <= top && serialRect.top() >= f->find("header")->height(),
             qPrintable(QString("the serial field (%1 to %2) is not between the header and the keyboard top %3")
                            .arg(serialRect.top()).arg(serialRect.bottom()).arg(top)));
    QCOMPARE(inputPanelCount(), 1);
}

// The keyboard lifts its panel over the modal dimmer while a pop-up is open;
// the panel must still place itself at the bottom and keep the field clear.
void tst_MainWindowReal::keyboardServesFieldInModalPopup()
{
    startRegistered();
    f->controller->setScreen(QStringLiteral("Settings"), 60000);
    // The pop-up is compiled with the controller's own engine, so it uses the same keyboard panel
    // and imports as the real pages.
    QQmlComponent component(&f->controller->engine());
    component.setData(R"(
        import QtQuick 2.15
        import QtQuick.Controls 2.15
        Popup {
            x: parent ? (parent.width - width) / 2 : 0
            y: parent ? (parent.height - height) / 2 : 0
            modal: true
            width: 420; height: 160
            TextField { objectName: "popupField"; anchors.centerIn: parent; width: 300 }
        })", QUrl(QStringLiteral("qrc:/test/ModalField.qml")));
    // The unique_ptr deletes the pop-up at the end of the test; deleting it also removes it from
    // the window's children.
    std::unique_ptr<QObject> popup(component.create(f->controller->engine().rootContext()));
    QVERIFY2(popup, qPrintable(component.errorString()));
    popup->setParent(f->window);
    // Setting the visual parent to the content item makes the pop-up open in the window's overlay
    // layer, with its modal dimmer.
    QQmlProperty::write(popup.get(), "parent", QVariant::fromValue(f->window->contentItem()));
    QMetaObject::invokeMethod(popup.get(), "open");
    QVERIFY(waitUntil([&] { return popup->property("opened").toBool(); }));
    QQuickItem* field = f->find("popupField");
    QVERIFY(field);

    f->click(field);
    qreal top = 0;
    QVERIFY2(waitUntil([&] { return keyboardSettled(&top); }), "the keyboard did not come up over the pop-up");
    QVERIFY2(qFuzzyCompare(top, 600 - keyboard()->height()), "the keyboard is not at the bottom of the window");
    const QRectF fieldRect = field->mapRectToScene(field->boundingRect());
    QVERIFY2(fieldRect.bottom() <= top,
             qPrintable(QString("the field bottom %1 is under the keyboard top %2").arg(fieldRect.bottom()).arg(top)));
    QQuickItem* overlay = nullptr;
    // Searches the content item's direct children for the overlay, keeping the last match.
    for (QQuickItem* child : f->window->contentItem()->childItems()) {
        if (child->inherits("QQuickOverlay"))
            overlay = child;
    }
    QVERIFY(overlay);
    // The keyboard must share the overlay's parent and carry a higher z, so it draws above the
    // dimmer.
    QVERIFY2(keyboard()->parentItem() == overlay->parentItem() && keyboard()->z() > overlay->z(),
             "the keyboard lies under the pop-up's dimmer");

    QMetaObject::invokeMethod(popup.get(), "close");
    // Closing the pop-up removes the focused field, which must close the keyboard.
    QVERIFY2(waitUntil([this] { return !keyboardOpen(); }), "the keyboard stayed after the pop-up closed");
}

// The demo's pictures follow what a person sees: a settings page, the
// refused PIN and the language each give a picture, named after the page
// and its state.
void tst_MainWindowReal::everyVisibleChangeGetsItsPicture()
{
    startRegistered();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScreenshotWriter writer(dir.path());
    writer.setSettleMs(50);
    QStringList pictures;
    // Records the part of each saved file's base name after the first '-'. Example:
    // "007-Login-WrongPin.png" is recorded as "Login-WrongPin".
    connect(&writer, &ScreenshotWriter::saved, this,
            [&pictures](const QString& path) { pictures << QFileInfo(path).completeBaseName().section('-', 1); });
    writer.follow(*f->controller);
    // One more picture, showing the named view.
    const auto pictured = [&pictures](const QString& view) {
        const int before = pictures.size();
        return waitUntil([&] { return pictures.size() > before && pictures.last() == view; }, 5000);
    };
    QVERIFY2(waitUntil([&] { return pictures.contains("EntryGate"); }), qPrintable(pictures.join(' ')));

    f->controller->setMaintenanceScreen();
    QVERIFY2(pictured("Login"), qPrintable(pictures.join(' ')));
    // 1111 is not the PIN that opens the settings, so the refused state is pictured.
    f->controller->settingsLoginRequest(QStringLiteral("1111"));
    QVERIFY2(pictured("Login-WrongPin"), qPrintable(pictures.join(' ')));
    // A language change alone, on the same page in the same state, must still produce another
    // picture under the same name.
    f->controller->setLanguage(QStringLiteral("el_GR"));
    QVERIFY2(pictured("Login-WrongPin"), qPrintable("no picture of the Greek page: " + pictures.join(' ')));
    f->controller->settingsLoginRequest(QStringLiteral("8264"));
    QVERIFY2(pictured("Settings"), qPrintable(pictures.join(' ')));
    QQuickItem* entry = f->findIn("Settings", "entry:Display");
    QVERIFY(entry);
    // A direct mouse click on the Display entry, so the picture follows a press rather than a
    // controller call.
    QTest::mouseClick(f->window, Qt::LeftButton, Qt::NoModifier, f->centreOf(entry));
    QVERIFY2(pictured("Settings-Display"), qPrintable(pictures.join(' ')));
    // Every picture written must have the window's 1024 by 600 size.
    for (const QString& name : QDir(dir.path()).entryList({ "*.png" }))
        QVERIFY2(QImage(dir.filePath(name)).size() == QSize(1024, 600), qPrintable(name));
}

// Creates the application and runs initMain() before it, then every private slot in declaration
// order.
QTEST_MAIN(tst_MainWindowReal)
#include "tst_MainWindowReal.moc"
