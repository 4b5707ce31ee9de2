#include "MainWindowFixture.h"

#include <QDir>
#include <QTranslator>

// Renders every page the driver or the technician can meet, in English and
// in Greek, to 1024x600 pictures for review, and checks that each picture
// holds more than a blank page.
//
// Pictures go to $NOVK_SCREENSHOT_DIR, or to "screenshots" beside the program.
class tst_ScreenRender : public QObject {
    Q_OBJECT

public:
    static void initMain() { MainWindowFixture::prepareProcess(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rendersEveryScreen_data();
    void rendersEveryScreen();

private:
    MainWindowFixture* m_fixture = nullptr;
    QTranslator m_greek;
    QDir m_outDir;
};

enum class Scene {
    InitPageWithKeyboard,
    InitPageConfirm,
    Busy,
    GateInitial,
    GateBusy,
    GateError,
    GateFinal,
    GateRoadBusy,
    Login,
    OutOfOrder,
    OutOfService,
    Invalid,
    ScreenSaver,
    ErrorMessage
};
Q_DECLARE_METATYPE(Scene)

void tst_ScreenRender::initTestCase()
{
    MainWindowFixture::prepareApplication();
    QVERIFY(m_greek.load(QStringLiteral(":/qml/translations/NOVKTerminalUI_el_GR.qm")));
    const QString dir = qEnvironmentVariableIsSet("NOVK_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("NOVK_SCREENSHOT_DIR")
                            : QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QVERIFY2(QDir().mkpath(dir), qPrintable("cannot create " + dir));
    m_outDir.setPath(dir);
}

void tst_ScreenRender::init()
{
    m_fixture = new MainWindowFixture;
    QVERIFY(m_fixture->load());
}

void tst_ScreenRender::cleanup()
{
    QCoreApplication::removeTranslator(&m_greek);
    delete m_fixture;
    m_fixture = nullptr;
}

void tst_ScreenRender::rendersEveryScreen_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<bool>("entryGate");
    QTest::addColumn<QString>("file");

    const QList<QPair<Scene, QString>> shared = {
        {Scene::InitPageWithKeyboard, "initpage-keyboard"},
        {Scene::InitPageConfirm, "initpage-confirm"},
        {Scene::Busy, "busy"},
        {Scene::Login, "login"},
        {Scene::OutOfOrder, "outoforder"},
        {Scene::OutOfService, "outofservice"},
        {Scene::Invalid, "invalid"},
        {Scene::ScreenSaver, "screensaver"},
        {Scene::ErrorMessage, "error-message"},
    };
    const QList<QPair<Scene, QString>> gate = {
        {Scene::GateInitial, "initial"},
        {Scene::GateBusy, "busy"},
        {Scene::GateError, "error"},
        {Scene::GateFinal, "final"},
        {Scene::GateRoadBusy, "roadbusy"},
    };
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("el")}) {
        for (const auto& s : shared) {
            const QString file = language + "-" + s.second;
            QTest::newRow(qPrintable(file)) << s.first << true << file;
        }
        for (bool entry : {true, false}) {
            for (const auto& s : gate) {
                const QString file = language + (entry ? "-entry-" : "-exit-") + s.second;
                QTest::newRow(qPrintable(file)) << s.first << entry << file;
            }
        }
    }
}

void tst_ScreenRender::rendersEveryScreen()
{
    QFETCH(Scene, scene);
    QFETCH(bool, entryGate);
    QFETCH(QString, file);
    MainWindowFixture& f = *m_fixture;
    StandInManager& m = f.manager;

    if (file.startsWith(QLatin1String("el-"))) {
        QVERIFY(QCoreApplication::installTranslator(&m_greek));
        m.setLanguage(QStringLiteral("el_GR"));
    }
    m.setIsEntryGate(entryGate);
    m.setErrorMessageScreen(QCoreApplication::translate(
        "GUIManager", "There are no cards available \n Please wait for assistance"));
    QQuickItem* gate = f.page("EntryGate");
    QVERIFY(gate);

    switch (scene) {
    case Scene::InitPageWithKeyboard: {
        m.setScreen(QStringLiteral("InitPage"));
        QQuickItem* field = f.findIn("InitPage", "serialField");
        field->setProperty("text", "K1234");
        field->forceActiveFocus();
        QGuiApplication::inputMethod()->show();
        QQuickItem* keyboard = f.find("keyboardPanel");
        QTRY_VERIFY(keyboard->property("open").toBool());
        QTRY_COMPARE(keyboard->y(), keyboard->parentItem()->height() - keyboard->height());
        break;
    }
    case Scene::InitPageConfirm:
        m.setScreen(QStringLiteral("InitPage"));
        f.findIn("InitPage", "serialField")->setProperty("text", "K12345678");
        f.click(f.findIn("InitPage", "saveButton"));
        QTRY_VERIFY(f.findIn<QObject>("InitPage", "confirmPopup")->property("opened").toBool());
        break;
    case Scene::Busy:
        m.setMessage(QCoreApplication::translate("GUIManager", "Initializing"));
        m.setScreen(QStringLiteral("Busy"), 10000);
        break;
    case Scene::GateInitial:
        emit m.resetInitialScreen();
        break;
    case Scene::GateBusy:
        m.setMessage(entryGate ? QStringLiteral("Issuing card") : QStringLiteral("Validating"));
        emit m.resetInitialScreen();
        emit m.processStarted();
        break;
    case Scene::GateError:
    case Scene::GateFinal:
    case Scene::GateRoadBusy:
        emit m.resetInitialScreen();
        emit m.processStarted();
        m.setErrorOccured(scene == Scene::GateError);
        emit m.processFinished();
        if (scene == Scene::GateRoadBusy) {
            gate->setProperty("roadBusy", true);
            emit m.resetInitialScreen();
        }
        break;
    case Scene::Login:
        m.setScreen(QStringLiteral("Login"), 15000);
        for (const char* key : {"key8", "key2"})
            f.click(f.findIn("Login", key));
        break;
    case Scene::OutOfOrder:
        m.setMessage(QStringLiteral("Disconnected"));
        m.setScreen(QStringLiteral("OutOfOrder"));
        break;
    case Scene::OutOfService:
        m.setScreen(QStringLiteral("OutOfService"));
        break;
    case Scene::Invalid:
        f.engine.rootContext()->setContextProperty(
            "transaction", standInTransaction(false, "The card does not have sufficient balance"));
        m.setScreen(QStringLiteral("Invalid"), 3000);
        break;
    case Scene::ScreenSaver:
        m.setScreen(QStringLiteral("ScreenSaver"));
        break;
    case Scene::ErrorMessage:
        m.setScreen(QStringLiteral("InitPage"));
        emit m.errorOccured(QStringLiteral("Permission denied"));
        QTRY_VERIFY(f.find<QObject>("errorPopup")->property("opened").toBool());
        break;
    }
    // Lets the pages settle: sub-page switches, pop-up and press animations.
    QTest::qWait(400);

    const QImage shot = f.grab();
    QCOMPARE(shot.size(), QSize(1024, 600));
    const QImage small = shot.scaled(64, 40);
    QSet<QRgb> colours;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            colours.insert(small.pixel(x, y));
    QVERIFY2(colours.size() > 4, "the picture is all but blank");
    const QString path = m_outDir.filePath(file + ".png");
    QVERIFY2(shot.save(path), qPrintable("cannot write " + path));
    qInfo().noquote() << "wrote" << path;
}

QTEST_MAIN(tst_ScreenRender)
#include "tst_ScreenRender.moc"
#include "moc_StandInManager.cpp"
