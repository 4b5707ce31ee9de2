#include "MainWindowFixture.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTranslator>

// The window over a stand-in controller, for what the real one cannot easily
// be made to do: the gate page's sub-pages, the pages' own reactions, the
// keypad and the catalogue's coverage. Screen selection, the serial number
// page, the language and the keyboard are tested against the real controller
// (tst_MainWindowReal).
class tst_MainWindow : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it creates the application object, which is when the style-file
    // and input-method variables must already be set.
    static void initMain() { MainWindowFixture::prepareProcess(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failureOpensMessageThatClosesOnTap_data();
    void failureOpensMessageThatClosesOnTap();
    void gateSubPageFollowsTheControllersStep_data();
    void gateSubPageFollowsTheControllersStep();
    void faultMarkShowsTheReasonCodeOnTheGatePage();
    void tapOnGatePromptIssuesCardOnlyAtEntry_data();
    void tapOnGatePromptIssuesCardOnlyAtEntry();
    void everyGateScreenTextHasGreekTranslation();
    void holdingClockOpensMaintenanceTapDoesNot_data();
    void holdingClockOpensMaintenanceTapDoesNot();
    void loginKeypadSendsEnteredDigits();
    void refusedPinIsClearedAndMarked();
    void loginHasAWayBack();
    void invalidPageShowsDenyReasonOfLastTicket();
    void outOfOrderPageShowsControllerMessage();
    void screenSaverShowsConfiguredImage_data();
    void screenSaverShowsConfiguredImage();

private:
    void show(const QString& screenName);
    QString textOf(QQuickItem* item) const { return item ? item->property("text").toString() : QString(); }

    // Created in init() and deleted in cleanup(); null between tests.
    MainWindowFixture* m_fixture = nullptr;
    // Loaded once in initTestCase(); a test installs it only for as long as it needs Greek.
    QTranslator m_greek;
};

static const QString kCatalogue = QStringLiteral(":/qml/translations/NOVKTerminalUI_el_GR.qm");

void tst_MainWindow::initTestCase()
{
    MainWindowFixture::prepareApplication();
    // A missing catalogue fails here rather than in every translation check later.
    QVERIFY2(m_greek.load(kCatalogue), "the Greek catalogue is missing from the resources");
}

void tst_MainWindow::init()
{
    m_fixture = new MainWindowFixture;
    QVERIFY2(m_fixture->load(), "qrc:/qml/main.qml did not load into a shown window");
}

void tst_MainWindow::cleanup()
{
    // Done after every test, so a test that failed between install and remove cannot leave Greek
    // active for the next one; removing a translator that is not installed just returns false.
    QCoreApplication::removeTranslator(&m_greek);
    delete m_fixture;
    m_fixture = nullptr;
}

// A timed screen is always announced, so any name can be shown again.
void tst_MainWindow::show(const QString& screenName)
{
    m_fixture->manager.setScreen(screenName, 10000);
}

void tst_MainWindow::failureOpensMessageThatClosesOnTap_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("shown");
    QTest::newRow("identifier not saved") << "InitPage" << "errorOccured" << "Permission denied";
    QTest::newRow("shutdown not requested") << "Busy" << "powerRequestFailed"
                                            << "The terminal could not be shut down\nNot connected to the broker";
}

void tst_MainWindow::failureOpensMessageThatClosesOnTap()
{
    QFETCH(QString, screen);
    QFETCH(QString, signal);
    QFETCH(QString, shown);
    MainWindowFixture& f = *m_fixture;
    show(screen);
    QObject* popup = f.find<QObject>("errorPopup");
    QVERIFY(popup);

    // Invoking a signal by name emits it; the expected text is passed as the argument, so the
    // popup must show the argument verbatim, line break included.
    QVERIFY(QMetaObject::invokeMethod(&f.manager, qPrintable(signal), Q_ARG(QString, shown)));
    QTRY_VERIFY2(popup->property("opened").toBool(), qPrintable(signal + " did not open the message"));
    QCOMPARE(textOf(popup->findChild<QQuickItem*>("popupText")), shown);

    f.click(popup->findChild<QQuickItem*>("popupText"));
    // Checks visible rather than opened: a Popup's opened turns false as soon as its exit
    // transition starts, visible only once closing is done.
    QTRY_VERIFY2(!popup->property("visible").toBool(), "the message stayed after a tap");
}

void tst_MainWindow::gateSubPageFollowsTheControllersStep_data()
{
    QTest::addColumn<bool>("entryGate");
    QTest::addColumn<QString>("step");
    // Index into the names list in the test: 0 gateInitial, 1 gateBusy, 2 gateError, 3 gateFinal.
    QTest::addColumn<int>("subPage");
    QTest::addColumn<QString>("text"); // of the sub-page's message; empty: not checked
    QTest::addColumn<int>("errorScreen");
    QTest::addColumn<QString>("icon"); // of the sub-page; empty: not checked
    // The test sets the controller's message with blanks around the line break; the page should
    // show it in this trimmed form.
    const QString noCards = "There are no cards available\nPlease wait for assistance";
    QTest::newRow("entry, initial") << true << "Initial" << 0 << "Press button for entry" << 0 << "chevron-left.svg";
    QTest::newRow("entry, issuing") << true << "Busy" << 1 << "" << 0 << "";
    // Failures get marks and a colour of their own, never the invitation's chevron.
    QTest::newRow("entry, no cards") << true << "Error" << 2 << noCards << 1 << "error.svg";
    // Same step and text as the row before, and only the error screen differs, so the icon alone
    // tells these failures apart.
    QTest::newRow("entry, out of order") << true << "Error" << 2 << noCards << 7 << "out-of-order.svg";
    QTest::newRow("entry, out of service") << true << "Error" << 2 << noCards << 3 << "out-of-service.svg";
    // The card waits a minute in the mouth; the driver sees the seconds left.
    QTest::newRow("entry, card in the mouth")
        << true << "Final" << 3 << "Please collect your card\nSeconds left: 60" << 0 << "chevron-left.svg";
    QTest::newRow("exit, initial") << false << "Initial" << 0 << "Please insert your card" << 0 << "chevron-right.svg";
    // At the exit no countdown is checked; the final text is fixed.
    QTest::newRow("exit, ticket valid") << false << "Final" << 3 << "Have a nice trip" << 0 << "chevron-right.svg";
}

void tst_MainWindow::gateSubPageFollowsTheControllersStep()
{
    QFETCH(bool, entryGate);
    QFETCH(QString, step);
    QFETCH(int, subPage);
    QFETCH(QString, text);
    QFETCH(int, errorScreen);
    QFETCH(QString, icon);
    MainWindowFixture& f = *m_fixture;
    StandInManager& m = f.manager;
    m.setIsEntryGate(entryGate);
    // The gate side, error kind and message go in before the screen switches, so the page is
    // checked against them from its first showing.
    m.setCurrentErrorScreen(errorScreen);
    m.setErrorMessageScreen(QStringLiteral("There are no cards available \n Please wait for assistance"));
    m.setScreen(QStringLiteral("EntryGate"));
    QQuickItem* gate = f.page("EntryGate");
    QVERIFY(gate);
    QVERIFY(f.screen("EntryGate")->isVisible());

    m.setGateStep(step);
    // Polls, since the sub-page may follow the step only after setGateStep returns.
    QTRY_COMPARE(gate->property("subPage").toInt(), subPage);
    static const QStringList names { "gateInitial", "gateBusy", "gateError", "gateFinal" };
    // Searches only inside the expected sub-page, so a messageText of the same name in another
    // sub-page cannot match.
    QQuickItem* message = f.find("messageText", f.find(names[subPage], gate));
    if (!text.isEmpty())
        QCOMPARE(textOf(message), text);
    if (!icon.isEmpty()) {
        const QString shownIcon = f.find("messageIcon", f.find(names[subPage], gate))->property("source").toString();
        // Only the file name is compared, so the folder the icons live in may change.
        QVERIFY2(shownIcon.endsWith("/" + icon), qPrintable("icon: " + shownIcon));
    }
    if (step == QLatin1String("Error"))
        QVERIFY2(message->property("color").value<QColor>() != QColor("#112D63"), "a failure is written like the invitation");
    if (step == QLatin1String("Final") && entryGate)
        QVERIFY2(waitUntil([&] { return textOf(message).endsWith("Seconds left: 59"); }, 3000),
                 qPrintable("counted down after a second: " + textOf(message)));

    // Signals alone move nothing: the controller's step is the one source.
    emit m.processStarted();
    emit m.resetInitialScreen();
    // Checked at once, without polling, so a sub-page that had moved on either signal would
    // already differ here.
    QCOMPARE(gate->property("subPage").toInt(), subPage);
    m.setGateStep(QStringLiteral("Initial"));
    // Only the step brings the page back to its first sub-page.
    QTRY_COMPARE(gate->property("subPage").toInt(), 0);
}

void tst_MainWindow::faultMarkShowsTheReasonCodeOnTheGatePage()
{
    MainWindowFixture& f = *m_fixture;
    f.manager.setScreen(QStringLiteral("EntryGate"));
    QQuickItem* mark = f.findIn("EntryGate", "faultMark");
    QVERIFY(mark);
    QVERIFY2(!mark->isVisible(), "a fault mark without a fault");

    f.manager.setFaultMark(QStringLiteral("#0005"));
    // Checked without waiting, so visibility must follow the property within the same call.
    QVERIFY(mark->isVisible());
    QCOMPARE(textOf(f.findIn("EntryGate", "faultMarkText")), QStringLiteral("#0005"));
    const QRectF inScene = mark->mapRectToScene(mark->boundingRect());
    // The mark must lie wholly inside a 1024×600 scene and stay clear of the version text's scene
    // rectangle.
    QVERIFY2(QRectF(0, 0, 1024, 600).contains(inScene), "the fault mark lies outside the window");
    QVERIFY2(!inScene.intersects(f.find("versionText")->mapRectToScene(f.find("versionText")->boundingRect())),
             "the fault mark covers the version text");

    // An empty string hides the mark again.
    f.manager.setFaultMark(QString());
    QVERIFY(!mark->isVisible());
}

void tst_MainWindow::tapOnGatePromptIssuesCardOnlyAtEntry_data()
{
    QTest::addColumn<bool>("entryGate");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::newRow("entry") << true << "Press button for entry" << QStringList{"issueCard"};
    QTest::newRow("exit") << false << "Please insert your card" << QStringList{};
}

void tst_MainWindow::tapOnGatePromptIssuesCardOnlyAtEntry()
{
    QFETCH(bool, entryGate);
    QFETCH(QString, prompt);
    QFETCH(QStringList, expectedCalls);
    MainWindowFixture& f = *m_fixture;
    f.manager.setIsEntryGate(entryGate);
    emit f.manager.resetInitialScreen();

    QQuickItem* initial = f.findIn("EntryGate", "gateInitial");
    QVERIFY(initial);
    QCOMPARE(textOf(f.find("messageText", initial)), prompt);
    // The tap lands on the centre of the whole initial sub-page; at the exit it must record
    // nothing.
    f.click(initial);
    // calls starts empty with each fixture, so an exact compare also rules out extra calls.
    QCOMPARE(f.manager.calls, expectedCalls);
}

// Catches a text added to a screen but forgotten in the catalogue. The
// maintenance screens are not translated and are left out.
void tst_MainWindow::everyGateScreenTextHasGreekTranslation()
{
    // Captures the literal inside qsTr("…"), escaped characters included; only a double-quoted
    // literal written in one piece is caught.
    static const QRegularExpression call(QStringLiteral("qsTr\\(\"((?:[^\"\\\\]|\\\\.)*)\"\\)"));
    // Texts of another context, marked where they are shown (the controller's words).
    static const QRegularExpression marked(
        QStringLiteral("QT_TRANSLATE_NOOP\\(\"(\\w+)\", \"((?:[^\"\\\\]|\\\\.)*)\"\\)"));
    QStringList missing;
    int seen = 0;
    QDirIterator it(QStringLiteral(":/qml"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(QLatin1String(":/qml/screens/settings/")))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString source = QString::fromUtf8(file.readAll());
        // The context is the file's base name, so texts in Foo.qml are looked up under Foo.
        const QString context = QFileInfo(path).baseName();
        for (auto match = call.globalMatch(source); match.hasNext();) {
            // Only backslash-n is unescaped before lookup: the source holds it as two characters,
            // while the catalogue key holds a real line break.
            const QString text = match.next().captured(1).replace(QLatin1String("\\n"), QLatin1String("\n"));
            ++seen;
            // QTranslator::translate returns an empty string when it has no entry, and that is
            // what marks a text as missing.
            if (m_greek.translate(qPrintable(context), qPrintable(text)).isEmpty())
                missing << context + ": " + text;
        }
        for (auto match = marked.globalMatch(source); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            const QString text = m.captured(2).replace(QLatin1String("\\n"), QLatin1String("\n"));
            ++seen;
            // Looked up under the context named in the macro, not under the file's own name.
            if (m_greek.translate(qPrintable(m.captured(1)), qPrintable(text)).isEmpty())
                missing << m.captured(1) + ": " + text;
        }
    }
    // Requiring more than ten texts keeps a pattern or resource path that matches nothing from
    // passing the empty-missing check.
    QVERIFY2(seen > 10, "found hardly any qsTr texts; did the resources move?");
    QVERIFY2(missing.isEmpty(), qPrintable("no Greek for:\n" + missing.join('\n')));
}

void tst_MainWindow::holdingClockOpensMaintenanceTapDoesNot_data()
{
    QTest::addColumn<int>("holdMsec");
    QTest::addColumn<QStringList>("expectedCalls");
    // 400 ms is well past the 150 ms threshold set in the test; a hold of 0 still goes through
    // press, a zero wait and release, not a plain click.
    QTest::newRow("hold") << 400 << QStringList{"setMaintenanceScreen"};
    QTest::newRow("tap") << 0 << QStringList{};
}

void tst_MainWindow::holdingClockOpensMaintenanceTapDoesNot()
{
    QFETCH(int, holdMsec);
    QFETCH(QStringList, expectedCalls);
    MainWindowFixture& f = *m_fixture;
    emit f.manager.resetInitialScreen();
    QQuickItem* clock = f.find("headerClock");
    QVERIFY(clock);
    // Shortens the clock's long-press threshold so the hold row finishes quickly.
    clock->setProperty("longPressMsec", 150);

    f.click(clock, holdMsec);
    QCOMPARE(f.manager.calls, expectedCalls);
}

void tst_MainWindow::loginKeypadSendsEnteredDigits()
{
    MainWindowFixture& f = *m_fixture;
    show("Login");
    auto key = [&](const QString& name) { f.click(f.findIn("Login", "key" + name)); };

    for (const char* digit : {"8", "2", "6", "4"})
        key(digit);
    // Each entered digit shows as a dot.
    QCOMPARE(textOf(f.findIn("Login", "pinText")), QStringLiteral("●●●●"));
    // The right arrow submits the PIN.
    key("Right");
    QCOMPARE(f.manager.calls, QStringList{"settingsLoginRequest:8264"});

    // The key that looks like a backspace takes back one digit.
    f.manager.calls.clear();
    // QObject::setProperty returns false when the page declares no pin property, which the QVERIFY
    // catches.
    QVERIFY(f.page("Login")->setProperty("pin", QString()));
    for (const char* digit : {"1", "2", "3"})
        key(digit);
    key("Left");
    key("Left");
    key("5");
    key("0");
    // Worked through: 123, two backspaces leave 1, then 5 and 0 give 150.
    key("Right");
    QCOMPARE(f.manager.calls, QStringList{"settingsLoginRequest:150"});

    // Held, it clears the whole PIN.
    f.manager.calls.clear();
    for (const char* digit : {"7", "7", "7"})
        key(digit);
    // A 50 ms threshold makes the 600 ms press surely count as a hold.
    f.findIn("Login", "pinPad")->setProperty("holdMsec", 50);
    f.click(f.findIn("Login", "keyLeft"), 600);
    // An emptied field shows the placeholder Pin instead of dots.
    QCOMPARE(textOf(f.findIn("Login", "pinText")), QStringLiteral("Pin"));
    key("4");
    key("Right");
    // Only the digit typed after the clear is sent, so the three sevens are gone.
    QCOMPARE(f.manager.calls, QStringList{"settingsLoginRequest:4"});

    f.manager.calls.clear();
    QVERIFY(f.page("Login")->setProperty("pin", QString()));
    key("Right");
    QVERIFY2(f.manager.calls.isEmpty(), "an empty PIN was sent");
}

void tst_MainWindow::refusedPinIsClearedAndMarked()
{
    MainWindowFixture& f = *m_fixture;
    show("Login");
    QQuickItem* login = f.page("Login");
    QQuickItem* box = f.findIn("Login", "pinBox");
    // The border's normal colour is read before any refusal, to compare against later.
    const QColor normal = box->property("border").value<QObject*>()->property("color").value<QColor>();
    for (const char* digit : {"1", "1", "1", "1"})
        f.click(f.findIn("Login", QStringLiteral("key") + digit));

    emit f.manager.settingsAccessDenied();
    // The refusal empties the PIN at once, with no waiting.
    QCOMPARE(login->property("pin").toString(), QString());
    QCOMPARE(textOf(f.findIn("Login", "pinText")), QStringLiteral("Wrong PIN"));
    QCoreApplication::installTranslator(&m_greek);
    f.manager.setLanguage(QStringLiteral("el_GR"));
    QCOMPARE(textOf(f.findIn("Login", "pinText")), QStringLiteral("Λάθος PIN"));
    // Switched back before going on, so the later texts compare in English.
    QCoreApplication::removeTranslator(&m_greek);
    f.manager.setLanguage(QStringLiteral("en_US"));
    // The next digit starts afresh.
    f.click(f.findIn("Login", "key5"));
    // One dot after one digit: typing replaces the refusal text rather than adding to it.
    QCOMPARE(textOf(f.findIn("Login", "pinText")), QStringLiteral("●"));
    // The refused colour stays on the border while the next PIN is being typed.
    QVERIFY2(box->property("border").value<QObject*>()->property("color").value<QColor>() != normal,
             "a refused PIN left the field looking as before");

    emit f.manager.settingsAccessDenied();
    // Both switches use the timed setter, so each is announced; leaving the page must drop the
    // refusal mark.
    show("Busy");
    show("Login");
    QVERIFY2(!login->property("refused").toBool(), "the refusal mark outlived the page");
    QCOMPARE(textOf(f.findIn("Login", "pinText")), QStringLiteral("Pin"));
}

// The technician who opened the login by mistake leaves it without a PIN:
// the maintenance gesture again, which the controller answers with the lane.
void tst_MainWindow::loginHasAWayBack()
{
    MainWindowFixture& f = *m_fixture;
    show("Login");
    f.click(f.findIn("Login", "key1"));
    f.click(f.findIn("Login", "loginBack"));
    // The digit typed first is never sent; only the way-back call appears.
    QCOMPARE(f.manager.calls, QStringList{"setMaintenanceScreen"});
}

void tst_MainWindow::invalidPageShowsDenyReasonOfLastTicket()
{
    MainWindowFixture& f = *m_fixture;
    // Replaces the whole context property; the page must follow the new map without being shown
    // again.
    f.engine.rootContext()->setContextProperty("transaction",
                                               standInTransaction(false, "The card is blocked"));
    show("Invalid");
    QCOMPARE(textOf(f.findIn("Invalid", "denyReason")), QStringLiteral("The card is blocked"));

    f.engine.rootContext()->setContextProperty("transaction",
                                               standInTransaction(false, "The ticket has expired"));
    QCOMPARE(textOf(f.findIn("Invalid", "denyReason")), QStringLiteral("The ticket has expired"));
}

void tst_MainWindow::outOfOrderPageShowsControllerMessage()
{
    MainWindowFixture& f = *m_fixture;
    // Set once before the screen shows and once while it shows, so both the first value and a
    // later update are checked.
    f.manager.setMessage(QStringLiteral("Disconnected"));
    show("OutOfOrder");
    QCOMPARE(textOf(f.findIn("OutOfOrder", "outOfOrderMessage")), QStringLiteral("Disconnected"));
    f.manager.setMessage(QStringLiteral("E-RFID-02"));
    QCOMPARE(textOf(f.findIn("OutOfOrder", "outOfOrderMessage")), QStringLiteral("E-RFID-02"));
}

void tst_MainWindow::screenSaverShowsConfiguredImage_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("resource") << "qrc:/qml/images/Icons/orvo-logo-top-gr.svg";
    // The same file the test writes, as an absolute path in the working directory.
    QTest::newRow("file path") << QDir::current().filePath("saver.png");
}

void tst_MainWindow::screenSaverShowsConfiguredImage()
{
    QFETCH(QString, setting);
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Written for every row, though only the file-path row reads it; the resource row checks that
    // a qrc URL loads.
    QVERIFY(picture.save("saver.png"));
    MainWindowFixture& f = *m_fixture;

    f.manager.setScreenSaver(QColor("navy"), setting);
    show("ScreenSaver");
    QQuickItem* image = f.findIn("ScreenSaver", "picture");
    QVERIFY(image);
    // Polls, since the image's status may change only after the screen switch returns.
    QTRY_COMPARE(image->property("status").toInt(), 1 /* Image.Ready */);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
#include "moc_StandInManager.cpp"
