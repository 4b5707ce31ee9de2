#include "MainWindowFixture.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTranslator>

// The window over a stand-in controller: which page each screen name shows,
// the gate page's sub-pages, the entry forms and the translation.
class tst_MainWindow : public QObject {
    Q_OBJECT

public:
    static void initMain() { MainWindowFixture::prepareProcess(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void eachScreenNameShowsExactlyItsPage_data();
    void eachScreenNameShowsExactlyItsPage();
    void resetInitialScreenShowsGatePageWithoutChangingScreen();
    void serialNumberRule_data();
    void serialNumberRule();
    void serialNumberIsSavedOnlyAfterConfirmation_data();
    void serialNumberIsSavedOnlyAfterConfirmation();
    void keyboardKeepsSerialFieldInViewAndHidesWithFocus();
    void savingErrorOpensMessageThatClosesOnTap();
    void gateSubPageFollowsProcessSignals_data();
    void gateSubPageFollowsProcessSignals();
    void tapOnGatePromptIssuesCardOnlyAtEntry_data();
    void tapOnGatePromptIssuesCardOnlyAtEntry();
    void languageChangeRetranslatesShownTexts();
    void everyGateScreenTextHasGreekTranslation();
    void holdingClockOpensMaintenanceTapDoesNot_data();
    void holdingClockOpensMaintenanceTapDoesNot();
    void loginKeypadSendsEnteredDigits();
    void refusedPinIsClearedAndMarked();
    void invalidPageShowsDenyReasonOfLastTicket();
    void outOfOrderPageShowsControllerMessage();
    void screenSaverShowsConfiguredImage_data();
    void screenSaverShowsConfiguredImage();

private:
    void show(const QString& screenName);
    QString textOf(QQuickItem* item) const { return item ? item->property("text").toString() : QString(); }

    MainWindowFixture* m_fixture = nullptr;
    QTranslator m_greek;
};

static const QStringList kPages = {"InitPage", "Busy", "EntryGate", "ExitGate", "ScreenSaver",
                                   "Settings", "Login", "OutOfOrder", "OutOfService", "Invalid"};
static const QString kCatalogue = QStringLiteral(":/qml/translations/NOVKTerminalUI_el_GR.qm");

void tst_MainWindow::initTestCase()
{
    MainWindowFixture::prepareApplication();
    QVERIFY2(m_greek.load(kCatalogue), "the Greek catalogue is missing from the resources");
}

void tst_MainWindow::init()
{
    m_fixture = new MainWindowFixture;
    QVERIFY2(m_fixture->load(), "qrc:/qml/main.qml did not load into a shown window");
}

void tst_MainWindow::cleanup()
{
    QCoreApplication::removeTranslator(&m_greek);
    delete m_fixture;
    m_fixture = nullptr;
}

// A timed screen is always announced, so any name can be shown again.
void tst_MainWindow::show(const QString& screenName)
{
    m_fixture->manager.setScreen(screenName, 10000);
}

void tst_MainWindow::eachScreenNameShowsExactlyItsPage_data()
{
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<bool>("headerShown");
    for (const QString& name : kPages)
        QTest::newRow(qPrintable(name)) << name << (name != "Settings" && name != "ScreenSaver");
    QTest::newRow("name without a page") << QStringLiteral("NoSuchScreen") << true;
}

void tst_MainWindow::eachScreenNameShowsExactlyItsPage()
{
    QFETCH(QString, screenName);
    QFETCH(bool, headerShown);
    MainWindowFixture& f = *m_fixture;

    show(screenName);

    for (const QString& name : kPages) {
        QQuickItem* loader = f.screen(name);
        QVERIFY2(loader, qPrintable("no page loader for " + name));
        QVERIFY2(loader->isVisible() == (name == screenName),
                 qPrintable(QString("screen \"%1\": page %2 is %3").arg(screenName, name,
                                                                      loader->isVisible() ? "shown" : "hidden")));
        // Settings comes from elsewhere; every other page must have loaded.
        if (name != "Settings")
            QVERIFY2(f.page(name), qPrintable("page " + name + " failed to load"));
    }
    QCOMPARE(f.find("header")->isVisible(), headerShown);

    QQuickItem* version = f.find("versionText");
    QVERIFY(version);
    QVERIFY2(version->isVisible() && version->opacity() > 0, "version text hidden");
    QCOMPARE(textOf(version), QStringLiteral("v1.4.2"));
    for (const QString& name : kPages)
        QVERIFY2(version->z() > f.screen(name)->z(), qPrintable("page " + name + " is drawn over the version text"));
    const QRectF inScene = version->mapRectToScene(version->boundingRect());
    QVERIFY2(QRectF(0, 0, 1024, 600).contains(inScene), "version text lies outside the window");
}

void tst_MainWindow::resetInitialScreenShowsGatePageWithoutChangingScreen()
{
    MainWindowFixture& f = *m_fixture;
    show("Busy");
    QVERIFY(f.screen("Busy")->isVisible());

    emit f.manager.resetInitialScreen();
    QVERIFY2(f.screen("EntryGate")->isVisible(), "gate page not shown after resetInitialScreen");
    QVERIFY(!f.screen("Busy")->isVisible());
    QCOMPARE(f.manager.screen(), QStringLiteral("Busy"));

    f.manager.setScreen(QStringLiteral("Busy"));
    QVERIFY2(f.screen("EntryGate")->isVisible(), "an unchanged screen name without time-out left the gate page");

    f.manager.setScreen(QStringLiteral("Busy"), 3000);
    QVERIFY2(f.screen("Busy")->isVisible(), "a timed Busy screen did not bring the busy page back");
    QVERIFY(!f.screen("EntryGate")->isVisible());
}

void tst_MainWindow::serialNumberRule_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("K and eight digits") << "K12345678" << true;
    QTest::newRow("C and eight zeros") << "C00000000" << true;
    QTest::newRow("seven digits") << "K1234567" << false;
    QTest::newRow("nine digits") << "K123456789" << false;
    QTest::newRow("two letters") << "KC12345678" << false;
    QTest::newRow("leading comma") << ",K12345678" << false;
    QTest::newRow("lower-case k") << "k12345678" << false;
    QTest::newRow("other letter") << "A12345678" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_MainWindow::serialNumberRule()
{
    QFETCH(QString, input);
    QFETCH(bool, accepted);
    MainWindowFixture& f = *m_fixture;
    show("InitPage");

    QQuickItem* field = f.findIn("InitPage", "serialField");
    QVERIFY(field);
    field->setProperty("text", input);

    QCOMPARE(f.findIn("InitPage", "saveButton")->isEnabled(), accepted);
    QCOMPARE(f.findIn("InitPage", "serialHint")->isVisible(), !accepted);
}

void tst_MainWindow::serialNumberIsSavedOnlyAfterConfirmation_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::newRow("yes") << "popupYes" << QStringList{"saveDeviceIdRequest:K12345678"};
    QTest::newRow("no") << "popupNo" << QStringList{};
}

void tst_MainWindow::serialNumberIsSavedOnlyAfterConfirmation()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, expectedCalls);
    MainWindowFixture& f = *m_fixture;
    show("InitPage");
    f.findIn("InitPage", "serialField")->setProperty("text", "K12345678");

    f.click(f.findIn("InitPage", "saveButton"));
    QObject* confirm = f.findIn<QObject>("InitPage", "confirmPopup");
    QVERIFY(confirm);
    QTRY_VERIFY2(confirm->property("opened").toBool(), "SAVE did not ask for confirmation");
    QVERIFY2(f.manager.calls.isEmpty(), "saved before the confirmation");
    QVERIFY2(textOf(confirm->findChild<QQuickItem*>("popupText")).contains("K12345678"),
             "the confirmation does not show the entered number");

    f.click(confirm->findChild<QQuickItem*>(answer));
    QTRY_VERIFY(!confirm->property("visible").toBool());
    QCOMPARE(f.manager.calls, expectedCalls);
}

void tst_MainWindow::keyboardKeepsSerialFieldInViewAndHidesWithFocus()
{
    MainWindowFixture& f = *m_fixture;
    show("InitPage");
    QQuickItem* field = f.findIn("InitPage", "serialField");
    QQuickItem* keyboard = f.find("keyboardPanel");
    QVERIFY(field && keyboard);

    field->forceActiveFocus();
    QGuiApplication::inputMethod()->show();
    QTRY_VERIFY2(keyboard->property("open").toBool(), "the keyboard did not open for the field");
    const qreal keyboardTop = keyboard->parentItem()->height() - keyboard->height();
    QTRY_COMPARE(keyboard->y(), keyboardTop);
    QVERIFY2(keyboard->height() >= 200 && keyboard->height() <= 300,
             qPrintable(QString("keyboard is %1 pixels high").arg(keyboard->height())));

    const QRectF fieldInScene = field->mapRectToScene(field->boundingRect());
    const qreal keyboardTopInScene = keyboard->mapToScene(QPointF(0, 0)).y();
    QVERIFY2(fieldInScene.bottom() <= keyboardTopInScene,
             qPrintable(QString("field bottom %1 is under the keyboard top %2")
                            .arg(fieldInScene.bottom()).arg(keyboardTopInScene)));
    QVERIFY2(fieldInScene.top() >= f.find("header")->height(), "field scrolled under the header");

    field->setFocus(false);
    QTRY_VERIFY2(!keyboard->property("open").toBool(), "the keyboard stayed up after the field lost focus");
}

void tst_MainWindow::savingErrorOpensMessageThatClosesOnTap()
{
    MainWindowFixture& f = *m_fixture;
    show("InitPage");
    QObject* popup = f.find<QObject>("errorPopup");
    QVERIFY(popup);

    emit f.manager.errorOccured(QStringLiteral("Permission denied"));
    QTRY_VERIFY2(popup->property("opened").toBool(), "errorOccured did not open the message");
    QCOMPARE(textOf(popup->findChild<QQuickItem*>("popupText")), QStringLiteral("Permission denied"));

    f.click(popup->findChild<QQuickItem*>("popupText"));
    QTRY_VERIFY2(!popup->property("visible").toBool(), "the message stayed after a tap");
}

void tst_MainWindow::gateSubPageFollowsProcessSignals_data()
{
    QTest::addColumn<bool>("entryGate");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("finishedSubPage");
    QTest::addColumn<QString>("finishedText");
    QTest::newRow("entry, card issued") << true << false << 3 << "Please collect your card";
    QTest::newRow("entry, no cards")
        << true << true << 2 << "There are no cards available\nPlease wait for assistance";
    QTest::newRow("exit, ticket valid") << false << false << 3 << "Have a nice trip";
}

void tst_MainWindow::gateSubPageFollowsProcessSignals()
{
    QFETCH(bool, entryGate);
    QFETCH(bool, failed);
    QFETCH(int, finishedSubPage);
    QFETCH(QString, finishedText);
    MainWindowFixture& f = *m_fixture;
    StandInManager& m = f.manager;
    m.setIsEntryGate(entryGate);
    m.setErrorMessageScreen(QStringLiteral("There are no cards available \n Please wait for assistance"));
    emit m.resetInitialScreen();
    QQuickItem* gate = f.page("EntryGate");
    QVERIFY(gate);
    QCOMPARE(gate->property("subPage").toInt(), 0);

    emit m.processFinished();
    QVERIFY2(gate->property("subPage").toInt() == 0, "processFinished without a process changed the page");

    emit m.processStarted();
    QTRY_COMPARE(gate->property("subPage").toInt(), 1);

    m.setErrorOccured(failed);
    emit m.processFinished();
    QTRY_COMPARE(gate->property("subPage").toInt(), finishedSubPage);
    const QString pageName = finishedSubPage == 2 ? "gateError" : "gateFinal";
    QCOMPARE(textOf(f.find("messageText", f.find(pageName, gate))),
             finishedText);

    emit m.resetInitialScreen();
    QTRY_COMPARE(gate->property("subPage").toInt(), 0);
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
    f.click(initial);
    QCOMPARE(f.manager.calls, expectedCalls);
}

void tst_MainWindow::languageChangeRetranslatesShownTexts()
{
    MainWindowFixture& f = *m_fixture;
    emit f.manager.resetInitialScreen();
    QQuickItem* prompt = f.find("messageText", f.findIn("EntryGate", "gateInitial"));
    QQuickItem* reason = f.findIn("Invalid", "denyReason");
    f.engine.rootContext()->setContextProperty("transaction",
                                               standInTransaction(false, "The card has expired"));
    QCOMPARE(textOf(prompt), QStringLiteral("Press button for entry"));

    QVERIFY(QCoreApplication::installTranslator(&m_greek));
    f.manager.setLanguage(QStringLiteral("el_GR"));
    QCOMPARE(textOf(prompt), QStringLiteral("Πατήστε το κουμπί για είσοδο"));
    QCOMPARE(textOf(reason), QStringLiteral("Η κάρτα έχει λήξει"));
    QCOMPARE(QQmlProperty::read(f.window, "locale").toLocale().name(), QStringLiteral("el_GR"));

    QCoreApplication::removeTranslator(&m_greek);
    f.manager.setLanguage(QStringLiteral("en_US"));
    QCOMPARE(textOf(prompt), QStringLiteral("Press button for entry"));
    QCOMPARE(textOf(reason), QStringLiteral("The card has expired"));
}

// Catches a text added to a screen but forgotten in the catalogue. The
// maintenance screens are not translated and are left out.
void tst_MainWindow::everyGateScreenTextHasGreekTranslation()
{
    static const QRegularExpression call(QStringLiteral("qsTr\\(\"((?:[^\"\\\\]|\\\\.)*)\"\\)"));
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
        const QString context = QFileInfo(path).baseName();
        for (auto match = call.globalMatch(source); match.hasNext();) {
            const QString text = match.next().captured(1).replace(QLatin1String("\\n"), QLatin1String("\n"));
            ++seen;
            if (m_greek.translate(qPrintable(context), qPrintable(text)).isEmpty())
                missing << context + ": " + text;
        }
    }
    QVERIFY2(seen > 10, "found hardly any qsTr texts; did the resources move?");
    QVERIFY2(missing.isEmpty(), qPrintable("no Greek for:\n" + missing.join('\n')));
}

void tst_MainWindow::holdingClockOpensMaintenanceTapDoesNot_data()
{
    QTest::addColumn<int>("holdMsec");
    QTest::addColumn<QStringList>("expectedCalls");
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
    QCOMPARE(textOf(f.findIn("Login", "pinText")), QStringLiteral("●●●●"));
    key("Right");
    QCOMPARE(f.manager.calls, QStringList{"settingsLoginRequest:8264"});

    f.manager.calls.clear();
    key("1");
    key("Left");
    key("5");
    key("0");
    key("Right");
    QCOMPARE(f.manager.calls, QStringList{"settingsLoginRequest:50"});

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
    const QColor normal = box->property("border").value<QObject*>()->property("color").value<QColor>();
    for (const char* digit : {"1", "1", "1", "1"})
        f.click(f.findIn("Login", QStringLiteral("key") + digit));

    emit f.manager.settingsAccessDenied();
    QCOMPARE(login->property("pin").toString(), QString());
    QCOMPARE(textOf(f.findIn("Login", "pinText")), QStringLiteral("Pin"));
    QVERIFY2(box->property("border").value<QObject*>()->property("color").value<QColor>() != normal,
             "a refused PIN left the field looking as before");

    show("Busy");
    show("Login");
    QVERIFY2(!login->property("refused").toBool(), "the refusal mark outlived the page");
}

void tst_MainWindow::invalidPageShowsDenyReasonOfLastTicket()
{
    MainWindowFixture& f = *m_fixture;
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
    QTest::newRow("file path") << QDir::current().filePath("saver.png");
}

void tst_MainWindow::screenSaverShowsConfiguredImage()
{
    QFETCH(QString, setting);
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save("saver.png"));
    MainWindowFixture& f = *m_fixture;

    f.manager.setScreenSaver(QColor("navy"), setting);
    show("ScreenSaver");
    QQuickItem* image = f.findIn("ScreenSaver", "picture");
    QVERIFY(image);
    QTRY_COMPARE(image->property("status").toInt(), 1 /* Image.Ready */);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
#include "moc_StandInManager.cpp"
