// Pictures of every maintenance page over a working terminal's data, for a
// person to look at: <test dir>/screenshots/settings/*.png. Each case also
// checks that nothing went wrong while the page was built.
#include "SettingsScreen.h"

#include <qrcodegen.hpp>

namespace {

// A report code as the diagnostics would hand it out.
QString reportQr(const QString& text)
{
    // Encodes the text with medium error correction. n adds one module of white border on each
    // side, so every dark module at (x, y) becomes a 1×1 square at (x+1, y+1) inside one path. For
    // example, a 25-module code gives the view box "0 0 27 27", and module (0,0) is drawn as
    // "M1,1h1v1h-1z". The result is a plain, unencoded SVG data URL.
    const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(text.toUtf8().constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int n = qr.getSize() + 2;
    QString svg = QString("<?xml version=\"1.0\" encoding=\"UTF-8\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
                          "version=\"1.1\" viewBox=\"0 0 %1 %1\" stroke=\"none\"><rect width=\"100%\" height=\"100%\" "
                          "fill=\"#FFFFFF\"/><path d=\"")
                      .arg(n);
    for (int y = 0; y < qr.getSize(); ++y) {
        for (int x = 0; x < qr.getSize(); ++x) {
            if (qr.getModule(x, y))
                svg += QString(" M%1,%2h1v1h-1z").arg(x + 1).arg(y + 1);
        }
    }
    return "data:image/svg," + svg + "\" fill=\"#000000\"/></svg>";
}

} // namespace

class tst_SettingsScreenshots : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsScreen> screen;
    QString folder;

    // A failure inside this helper returns only from shoot, but still fails the case. It fails on
    // a grab that could not be saved, and on any warning the screen collected while the page was
    // built, listing them all.
    void shoot(const QString& name)
    {
        // Let transitions and the keyboard's slide finish.
        QTest::qWait(400);
        const QString file = folder + "/" + name + ".png";
        QVERIFY2(screen->grab(file), qPrintable("could not save " + file));
        QVERIFY2(screen->warnings.isEmpty(), qPrintable(screen->warnings.join("\n")));
    }

private slots:
    // The folder is emptied once per run, so it holds only pictures from this run; the numbered
    // file names give their order when sorted.
    void initTestCase()
    {
        SettingsScreen::prepareLook();
        folder = QCoreApplication::applicationDirPath() + "/screenshots/settings";
        QDir(folder).removeRecursively();
    }

    // Each case gets a newly loaded working terminal, so what one case taps or sets does not show
    // in the next picture; cleanup destroys the screen again.
    void init()
    {
        screen.reset(new SettingsScreen);
        QVERIFY2(screen->loadWorkingTerminal(), "the maintenance screen did not load");
    }

    void cleanup() { screen.reset(); }

    void list() { shoot("01-list"); }

    void menu()
    {
        QVERIFY(screen->tap("menuButton"));
        QTRY_VERIFY(screen->popupOpen("settingsMenu"));
        shoot("02-menu");
    }

    void confirmation()
    {
        QVERIFY(screen->tap("menuButton"));
        QTRY_VERIFY(screen->popupOpen("settingsMenu"));
        QVERIFY(screen->tap("menuReboot"));
        QVERIFY(screen->waitPopupOpen("confirmPopup"));
        shoot("03-confirm");
    }

    void barcodeApplied()
    {
        // The manager's signal is emitted directly with "label : value" lines, as applied settings
        // would be handed to the popup; the second DNS entry is left empty.
        emit screen->manager.barcodeConfigurationApplied(
            {"OBC : mqtt://obc@localhost:1883", "Method : manual", "Address : 127.0.0.20", "Netmask : 255.255.255.0",
             "Gateway : 127.0.0.1", "DNS #0 : 127.0.0.53", "DNS #1 : "});
        QVERIFY(screen->waitPopupOpen("barcodePopup"));
        shoot("04-barcode-applied");
    }

    void validator()
    {
        QVERIFY(screen->openEntry("Validator"));
        shoot("05-validator");
    }

    void validatorConfig()
    {
        QVERIFY(screen->openValidatorConfiguration());
        QVERIFY(screen->tap("obuUrlField"));
        QTRY_VERIFY(screen->item("keyboardPanel")->isVisible());
        shoot("06-validator-config-keyboard");
    }

    void diagnostics()
    {
        QVERIFY(screen->openEntry("Diagnostics"));
        shoot("07-diagnostics");
    }

    void diagnosticsSensor()
    {
        QVERIFY(screen->openEntry("Diagnostics"));
        QVERIFY(screen->tap("testSensor"));
        QVERIFY(screen->waitPopupOpen("sensorDialog"));
        shoot("08-diagnostics-sensor");
    }

    void diagnosticsCard()
    {
        QVERIFY(screen->openEntry("Diagnostics"));
        QVERIFY(screen->tap("testRfid"));
        QVERIFY(screen->waitPopupOpen("rfidPopup"));
        emit screen->terminal.cardDetected("04A2B3C4D5E6F7", "MIFARE DESFire");
        shoot("09-diagnostics-card");
    }

    void diagnosticsColourTest()
    {
        QVERIFY(screen->openEntry("Diagnostics"));
        QVERIFY(screen->tap("testRgb"));
        shoot("10-diagnostics-rgb-red");
    }

    void diagnosticsReport()
    {
        // The report code is set before Diagnostics is opened, so the page has it when it is
        // built. The finished signal with success true then opens the report popup.
        screen->manager.diagnostics.qr = reportQr("K00012345;2026-12-12 10:30;04112233445566;3.1.0;1.8.3;2.0.7;0.1.0;;;"
                                                  "OK;OK;OK;MISSING;OK;OK;OK;OK;OK;ERROR;OK;ERROR;OK;OK;OK;OK;OK;OK;OK;OK;"
                                                  "OK;OK;OK;OK");
        QVERIFY(screen->openEntry("Diagnostics"));
        emit screen->manager.diagnostics.saveReportFinished(true, "Test report saved successfully:\n"
                                                                  "./TestReport_20261212_1030.txt");
        QVERIFY(screen->waitPopupOpen("reportPopup"));
        shoot("11-diagnostics-report");
    }

    void greek()
    {
        QTranslator greek;
        // The case is skipped, not failed, when no catalogue loads. The translator is installed
        // before the language changes so that the list is already translated for the first
        // picture.
        if (!SettingsScreen::loadGreek(greek))
            QSKIP("no Greek catalogue could be loaded");
        QCoreApplication::installTranslator(&greek);
        screen->manager.setLanguage("el_GR");
        shoot("23-list-el");
        QVERIFY(screen->openValidatorConfiguration());
        shoot("24-validator-config-el");
        QCoreApplication::removeTranslator(&greek);
    }

    void region()
    {
        QVERIFY(screen->openEntry("Region"));
        shoot("12-region");
    }

    void regionGreek()
    {
        // The language is set here without installing a translator, unlike greek().
        screen->manager.setLanguage("el_GR");
        QVERIFY(screen->openEntry("Region"));
        shoot("13-region-el");
    }

    void audio()
    {
        QVERIFY(screen->openEntry("Audio"));
        shoot("14-audio");
    }

    void display()
    {
        QVERIFY(screen->openEntry("Display"));
        shoot("15-display");
    }

    void networkGeneral()
    {
        QVERIFY(screen->openEntry("Network"));
        shoot("16-network-general");
    }

    void networkEthernet()
    {
        QVERIFY(screen->openEntry("Network"));
        QVERIFY(screen->tap("ethernetTab"));
        QTRY_COMPARE(screen->item("networkSwipe")->property("currentIndex").toInt(), 1);
        shoot("17-network-ethernet");
    }

    void ethernetConfig()
    {
        QVERIFY(screen->openEthernetConfiguration());
        // A gateway whose last octet is 256, out of range for IPv4, is typed but not saved, so the
        // picture shows the page with an invalid field.
        QVERIFY(screen->typeInto("gatewayField", "127.0.0.256"));
        shoot("18-ethernet-config");
        QVERIFY(screen->tap("dns1Field"));
        QTRY_VERIFY(screen->item("keyboardPanel")->isVisible());
        shoot("19-ethernet-config-keyboard");
    }

    void ethernetConfigProblem()
    {
        // The stored address is made out of range before the page opens, so tapping save brings up
        // the problem popup.
        screen->network.ethernet.config.set_address("127.0.0.300");
        QVERIFY(screen->openEthernetConfiguration());
        QVERIFY(screen->tap("saveButton"));
        QVERIFY(screen->waitPopupOpen("problemPopup"));
        shoot("20-ethernet-config-problem");
    }

    void update()
    {
        // The update model is given a download in progress before the page is built, so the
        // picture shows its status, percentage and message.
        screen->manager.update.set_status("Downloading");
        screen->manager.update.set_progressPercent(45);
        screen->manager.update.set_progressMessage("novk-1.7.0.swu 12.4 MB / 27.6 MB");
        QVERIFY(screen->openEntry("Update"));
        shoot("21-update");
    }

    void eventLog()
    {
        QVERIFY(screen->openEntry("Event Log"));
        // The 300 ms wait gives the list time to create its rows before they are searched.
        QTest::qWait(300);
        QQuickItem* list = screen->item("eventList");
        QVERIFY(list);
        // Expand the login row, the one with a long message.
        QQuickItem* login = nullptr;
        // Walks the list's created rows. A row counts when it is named eventRow, has an empty text
        // property and has an eventMessage whose text starts with "User ID"; if several match, the
        // last one is kept.
        for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
            if (row->objectName() == "eventRow" && row->property("text").toString().isEmpty()) {
                QObject* message = SettingsScreen::findIn(row, "eventMessage");
                if (message && message->property("text").toString().startsWith("User ID"))
                    login = row;
            }
        }
        QVERIFY(login);
        QTest::mouseClick(screen->view.get(), Qt::LeftButton, Qt::NoModifier, screen->centreOf(login));
        shoot("22-event-log");
    }
};

QTEST_MAIN(tst_SettingsScreenshots)
#include "tst_SettingsScreenshots.moc"
#include "moc_SettingsStandIns.cpp"
