/*
 * Renders the terminal's screens through a real controller and window and checks each picture.
 * rendersEveryScreen_data builds one row per scene, language and gate kind. For each row, init
 * makes a fresh fixture and rendersEveryScreen configures it, drives the controller or the QML
 * page into the scene and grabs the window. It then checks the picture is not blank, saves it and
 * runs the ScreenAudit checks on it. cleanup fails the row if the QML engine logged warnings.
 * paletteKeepsItsContrast loads the palette script into a bare JavaScript engine and checks each
 * listed colour pair against its minimum ratio.
 */
#include "RealWindowFixture.h"
#include "ScreenAudit.h"

#include <QDir>
#include <QJSEngine>

// Renders every page the driver or the technician can meet, as the real
// controller brings them up, in English and in Greek, at an entry and at an
// exit gate, to 1024x600 pictures for review. Each picture must hold more
// than a blank page, and the QML engine must not complain on the way.
//
// Pictures go to $NOVK_SCREENSHOT_DIR, or to "screenshots/window" beside the program.
enum class Scene {
    InitPageWithKeyboard,
    InitPageConfirm,
    Busy,
    GateInitial,
    GateBusy,
    GateError,
    GateFinal,
    GateRoadBusy,
    GateFaultMark,
    Login,
    OutOfOrder,
    OutOfService,
    Invalid,
    ScreenSaver,
    ErrorMessage,
    SettingsList,
    SettingsKeyboard
};
// Registers Scene with the meta-type system so that QTest::addColumn<Scene> and QFETCH can carry
// it in the data table.
Q_DECLARE_METATYPE(Scene)

class tst_ScreenRender : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls a static initMain before it creates the application object, so this process
    // setup runs first.
    static void initMain() { WindowDriver::prepareProcess(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rendersEveryScreen_data();
    void rendersEveryScreen();
    void paletteKeepsItsContrast();

private:
    bool waitShown(const QString& name) const
    {
        // True once the fixture reports the named screen; false if waitUntil gives up first.
        return waitUntil([this, name] { return f->shownScreen() == name; });
    }

    // The indicator's accent colour somewhere in its square.
    static bool spinnerDrawn(const QImage& shot, QQuickItem* spinner)
    {
        if (!spinner || !spinner->isVisible())
            return false;
        // Clipped to the picture so pixelColor never reads outside it; an indicator wholly off the
        // picture leaves an empty rectangle, the loops do not run and the result is false.
        const QRect area = spinner->mapRectToScene(spinner->boundingRect()).toRect() & shot.rect();
        const QColor accent("#009FDF");
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Sums the channel differences to tolerate anti-aliasing: (10,150,230) against the
                // accent (0,159,223) gives 10+9+7 = 26, below 60, so it counts.
                if (qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) + qAbs(c.blue() - accent.blue()) < 60)
                    return true;
            }
        }
        return false;
    }

    std::unique_ptr<RealWindowFixture> f;
    QDir m_outDir;
};

void tst_ScreenRender::initTestCase()
{
    RealWindowFixture::prepareApplication();
    // The environment variable wins when set, even if it is empty.
    const QString dir = qEnvironmentVariableIsSet("NOVK_SCREENSHOT_DIR")
                            ? qEnvironmentVariable("NOVK_SCREENSHOT_DIR")
                            : QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/window");
    // mkpath also succeeds when the folder already exists; if it fails, every test in the program
    // is skipped.
    QVERIFY2(QDir().mkpath(dir), qPrintable("cannot create " + dir));
    m_outDir.setPath(dir);
}

void tst_ScreenRender::init()
{
    f.reset(new RealWindowFixture);
    // Sixty seconds each, far longer than the few hundred milliseconds a row waits before
    // grabbing, so the screen a row reaches is still up when captured.
    f->options.invalidScreenMs = 60000;
    f->options.gateIdleDelayMs = 60000;
}

void tst_ScreenRender::cleanup()
{
    // Warnings are taken before the fixture goes, and the check comes after reset so the fixture
    // is destroyed even when QVERIFY returns early.
    const QStringList warnings = f->qmlWarnings();
    f.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable("the QML engine complained:\n" + warnings.join('\n')));
}

void tst_ScreenRender::rendersEveryScreen_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<bool>("entryGate");
    QTest::addColumn<QString>("language");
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
        {Scene::SettingsList, "settings-list"},
        {Scene::SettingsKeyboard, "settings-keyboard"},
    };
    const QList<QPair<Scene, QString>> gate = {
        {Scene::GateInitial, "initial"},
        {Scene::GateBusy, "busy"},
        {Scene::GateError, "error"},
        {Scene::GateFinal, "final"},
        {Scene::GateRoadBusy, "roadbusy"},
        {Scene::GateFaultMark, "faultmark"},
    };
    // 11 shared scenes plus 6 gate scenes at both gate kinds gives 23 rows per language, 46 in
    // all.
    for (const QString& language : {QStringLiteral("en_US"), QStringLiteral("el_GR")}) {
        // "en_US" gives "en", so rows are named like "en-busy" and "el-exit-roadbusy"; the
        // "-entry-"/"-exit-" part keeps the gate rows' names apart from the shared ones.
        const QString prefix = language.left(2);
        for (const auto& s : shared) {
            const QString file = prefix + "-" + s.second;
            // Shared scenes always run at an entry gate.
            QTest::newRow(qPrintable(file)) << s.first << true << language << file;
        }
        for (bool entry : {true, false}) {
            for (const auto& s : gate) {
                const QString file = prefix + (entry ? "-entry-" : "-exit-") + s.second;
                QTest::newRow(qPrintable(file)) << s.first << entry << language << file;
            }
        }
    }
}

void tst_ScreenRender::rendersEveryScreen()
{
    QFETCH(Scene, scene);
    QFETCH(bool, entryGate);
    QFETCH(QString, language);
    QFETCH(QString, file);

    // These scenes need the controller without a device id so that it opens InitPage; every other
    // scene starts with "K00012345" and lands on EntryGate.
    const bool unregistered = scene == Scene::InitPageWithKeyboard || scene == Scene::InitPageConfirm
                              || scene == Scene::ErrorMessage;
    f->config.config().set(QStringLiteral("gui/isEntryGate"), entryGate);
    f->config.config().set(QStringLiteral("gui/showErrorDesc"), true);
    QVERIFY2(f->start(unregistered ? QString() : QStringLiteral("K00012345"), language), qPrintable(f->failure));
    GUIManager& m = *f->controller;
    QVERIFY(f->bringTerminalOnline());
    QVERIFY(waitShown(unregistered ? "InitPage" : "EntryGate"));
    QQuickItem* gate = f->page("EntryGate");
    QVERIFY(gate);
    // Captures gate by reference; gate stays valid for the whole row.
    auto waitSubPage = [&](int index) {
        return waitUntil([&] { return gate->property("subPage").toInt() == index; });
    };

    switch (scene) {
    case Scene::InitPageWithKeyboard: {
        QQuickItem* field = f->findIn("InitPage", "serialField");
        // A partial serial, so the field shows text under the open keyboard.
        field->setProperty("text", "K1234");
        f->click(field);
        QQuickItem* keyboard = f->find("keyboardPanel");
        QVERIFY(waitUntil([&] {
            // The panel must be open and its bottom edge flush with its parent's bottom, meaning
            // the slide-in has finished before the grab.
            return keyboard->property("open").toBool()
                   && qFuzzyCompare(keyboard->y() + keyboard->height(), keyboard->parentItem()->height());
        }));
        break;
    }
    case Scene::InitPageConfirm:
        // A full-length serial, so that save opens the confirmation pop-up instead of stopping at
        // the field.
        f->findIn("InitPage", "serialField")->setProperty("text", "K12345678");
        f->click(f->findIn("InitPage", "saveButton"));
        QVERIFY(waitUntil([&] { return f->findIn<QObject>("InitPage", "confirmPopup")->property("opened").toBool(); }));
        break;
    case Scene::Busy:
        m.setScreen(QStringLiteral("Busy"), 60000);
        m.setMessage(QCoreApplication::translate("GUIManager", "Please Wait"));
        break;
    case Scene::GateInitial:
        break;
    // The gate page shows the controller's step; sub-pages that the gate's
    // flows do not reach at this kind of gate are set on the page itself.
    case Scene::GateBusy:
        // The message differs by gate kind, so entry and exit pictures show different text.
        m.setMessage(entryGate ? QStringLiteral("Issuing card") : QStringLiteral("Validating"));
        // Each step string should switch the page to the sub-page index waited on below: Busy 1,
        // Error 2, Final 3, RoadBusy 4.
        gate->setProperty("step", "Busy");
        QVERIFY(waitSubPage(1));
        break;
    case Scene::GateError:
        m.setErrorMessageScreen(QCoreApplication::translate(
            "GUIManager", "There are no cards available \n Please wait for assistance"));
        gate->setProperty("step", "Error");
        QVERIFY(waitSubPage(2));
        break;
    case Scene::GateFinal:
        gate->setProperty("step", "Final");
        QVERIFY(waitSubPage(3));
        break;
    case Scene::GateRoadBusy:
        gate->setProperty("step", "RoadBusy");
        QVERIFY(waitSubPage(4));
        break;
    case Scene::GateFaultMark: {
        // The validator works without its on-board computer.
        const QByteArray fault = R"({"service": true, "state": {"init": false, "hasRfid": true, "hasObu": false,
            "hasNtp": true, "hasRoute": true}})";
        // Published retained at QoS 1 as the validator's status with hasObu false; the row then
        // waits for the gate page's fault mark to appear.
        QVERIFY(f->terminal->publish(QStringLiteral("quvo/diz/status"), fault, 1, true));
        QQuickItem* mark = f->findIn("EntryGate", "faultMark");
        QVERIFY(waitUntil([&] { return mark && mark->isVisible(); }));
        break;
    }
    case Scene::Login:
        m.setMaintenanceScreen();
        QVERIFY(waitShown("Login"));
        // Two digits pressed so the PIN field shows input in the picture.
        for (const char* key : {"key8", "key2"})
            f->click(f->findIn("Login", key));
        break;
    case Scene::OutOfOrder:
        m.setScreen(QStringLiteral("OutOfOrder"), 60000);
        m.setMessage(QStringLiteral("#0004\nRFID is not operational"));
        break;
    case Scene::OutOfService:
        QVERIFY(f->reportTerminalState(false));
        QVERIFY(waitShown("OutOfService"));
        break;
    case Scene::Invalid:
        QVERIFY(f->reportTicket(false, 101));
        QVERIFY(waitShown("Invalid"));
        break;
    case Scene::ScreenSaver:
        m.setScreen(QStringLiteral("ScreenSaver"), 60000);
        break;
    case Scene::ErrorMessage:
        // Emits the controller's signal directly, as if an error had happened, to open the error
        // pop-up.
        emit m.errorOccured(QStringLiteral("Permission denied"));
        QVERIFY(waitUntil([&] { return f->find<QObject>("errorPopup")->property("opened").toBool(); }));
        break;
    case Scene::SettingsList:
        m.setScreen(QStringLiteral("Settings"), 60000);
        break;
    case Scene::SettingsKeyboard: {
        m.setScreen(QStringLiteral("Settings"), 60000);
        f->click(f->findIn("Settings", "entry:Region"));
        QQuickItem* field = nullptr;
        // The assignment inside the condition keeps the found field for the click below.
        QVERIFY(waitUntil([&] { return (field = f->findIn("Settings", "ntpServerField")) != nullptr; }));
        QTest::qWait(400); // the page's push transition
        f->click(field);
        QVERIFY(waitUntil([&] { return f->find("keyboardPanel")->property("open").toBool(); }));
        break;
    }
    }
    // Lets the pages settle: sub-page switches, pop-up and press animations.
    QTest::qWait(400);

    // Checked at the window's fixed 1024x600 size so every picture is comparable.
    const QImage shot = f->grab();
    QCOMPARE(shot.size(), QSize(1024, 600));
    // Default scaling samples one pixel from about every 16x15 block; five or more distinct
    // colours among the 2560 samples counts as more than a blank page.
    const QImage small = shot.scaled(64, 40);
    QSet<QRgb> colours;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x)
            colours.insert(small.pixel(x, y));
    QVERIFY2(colours.size() > 4, "the picture is all but blank");
    // Only the busy scenes are checked for the spinner, in the Busy page or in the gate page.
    if (scene == Scene::Busy || scene == Scene::GateBusy)
        QVERIFY2(spinnerDrawn(shot, f->find("busyIndicator", f->page(scene == Scene::Busy ? "Busy" : "EntryGate"))),
                 "the busy indicator is missing from the picture");
    // Saved before the audits so the picture exists for review even when an audit fails the row.
    const QString path = m_outDir.filePath(file + ".png");
    QVERIFY2(shot.save(path), qPrintable("cannot write " + path));
    qInfo().noquote() << "wrote" << path;

    // Read and touched by people: every text legible on its ground, every
    // control big enough for a finger.
    const QStringList stacked = ScreenAudit::overlapFaults(f->window);
    QVERIFY2(stacked.isEmpty(), qPrintable(file + ": texts drawn over each other:\n" + stacked.join('\n')));
    const QStringList faint = ScreenAudit::contrastFaults(f->window, shot);
    QVERIFY2(faint.isEmpty(), qPrintable(file + ": texts too faint to read:\n" + faint.join('\n')));
    const QStringList tiny = ScreenAudit::touchFaults(f->window);
    QVERIFY2(tiny.isEmpty(), qPrintable(file + ": controls too small for a finger:\n" + tiny.join('\n')));
}

// The palette's own promise: each colour meant to be read keeps its
// contrast against the ground it is drawn on.
void tst_ScreenRender::paletteKeepsItsContrast()
{
    QFile file(QStringLiteral(":/qml/controls/Palette.js"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString source = QString::fromUtf8(file.readAll());
    // That directive belongs to QML's script imports and is not plain JavaScript, so evaluate
    // would reject the file with it.
    source.remove(QStringLiteral(".pragma library"));
    QJSEngine engine;
    const QJSValue loaded = engine.evaluate(source, file.fileName());
    QVERIFY2(!loaded.isError(), qPrintable(loaded.toString()));
    // The script must define a global function pairs returning an array of objects with fg, bg,
    // least and name.
    const QJSValue pairs = engine.globalObject().property("pairs").call();
    QVERIFY2(!pairs.isError(), qPrintable(pairs.toString()));
    const int count = pairs.property("length").toInt();
    // Guards against a script that loads but lists next to nothing, which would pass the loop
    // vacuously.
    QVERIFY2(count > 20, "the palette lists hardly any pairs");
    QStringList faults;
    for (int i = 0; i < count; ++i) {
        const QJSValue pair = pairs.property(quint32(i));
        const QColor fg(pair.property("fg").toString());
        const QColor bg(pair.property("bg").toString());
        const qreal least = pair.property("least").toNumber();
        const qreal ratio = ScreenAudit::contrast(fg, bg);
        // An unparsable colour is a fault as well; the message gives the ratio to two decimals,
        // for instance "2.87:1, below 4.5:1".
        if (!fg.isValid() || !bg.isValid() || ratio < least)
            faults << QStringLiteral("%1: %2 on %3 is %4:1, below %5:1")
                          .arg(pair.property("name").toString(), fg.name(), bg.name())
                          .arg(ratio, 0, 'f', 2)
                          .arg(least);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

// Expands to main, which calls initMain, creates the application and runs every private slot in
// declaration order.
QTEST_MAIN(tst_ScreenRender)
#include "tst_ScreenRender.moc"
