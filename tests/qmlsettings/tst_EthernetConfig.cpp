// The Ethernet configuration page: which addresses it lets through to the
// network service, in which order it complains, and what "Back" leaves.
#include "SettingsScreen.h"

class tst_EthernetConfig : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsScreen> screen;

    void fill(const QString& address, const QString& mask, const QString& gateway, const QString& dns0,
              const QString& dns1)
    {
        QVERIFY(screen->typeInto("addressField", address));
        QVERIFY(screen->typeInto("netmaskField", mask));
        QVERIFY(screen->typeInto("gatewayField", gateway));
        QVERIFY(screen->typeInto("dns0Field", dns0));
        QVERIFY(screen->typeInto("dns1Field", dns1));
    }

private slots:
    void initTestCase() { SettingsScreen::prepareLook(); }

    void init()
    {
        screen.reset(new SettingsScreen);
        QVERIFY2(screen->loadWorkingTerminal(), "the maintenance screen did not load");
        QVERIFY2(screen->openEthernetConfiguration(), "the Ethernet configuration page did not open");
        screen->log.clear();
    }

    void cleanup() { screen.reset(); }

    void autoModeSavesWithoutCheckingTheFields()
    {
        QVERIFY(screen->choose("modeBox", 0));
        QCOMPARE(screen->network.ethernet.method, QString("auto"));
        fill("not an address", "", "300.1.1.1", "x", "y");
        QVERIFY(screen->tap("saveButton"));
        QTRY_VERIFY2(screen->log.has("ethernet.save()"), "auto mode must save whatever the fields hold");
        QVERIFY2(!screen->popupOpen("problemPopup"), "auto mode must not complain about the fields");
        QTRY_COMPARE(screen->depth(), 2);
    }

    void manualModeChecksInOrder_data()
    {
        QTest::addColumn<QStringList>("fields"); // address, netmask, gateway, DNS #0, DNS #1
        QTest::addColumn<QString>("complaint");  // empty: saved

        QTest::newRow("all filled in") << QStringList{"127.0.0.20", "255.255.255.0", "127.0.0.1", "127.0.0.53", "127.0.0.54"} << "";
        QTest::newRow("no gateway, no DNS") << QStringList{"127.0.0.20", "255.255.255.0", "", "", ""} << "";
        QTest::newRow("zeros are numbers") << QStringList{"127.0.0.0", "255.0.0.0", "", "", ""} << "";
        QTest::newRow("no address") << QStringList{"", "", "nonsense", "", ""}
                                    << "IPv4 address cannot be empty in 'manual' mode";
        QTest::newRow("no netmask before a bad address")
            << QStringList{"127.0.0", "", "", "", ""} << "IPv4 netmask cannot be empty in 'manual' mode";
        QTest::newRow("address part above 255") << QStringList{"127.0.0.256", "255.255.255.0", "", "", ""}
                                                << "IPv4 address is not a valid IP address";
        QTest::newRow("address with a leading zero") << QStringList{"127.0.0.01", "255.255.255.0", "", "", ""}
                                                     << "IPv4 address is not a valid IP address";
        QTest::newRow("address with five parts") << QStringList{"127.0.0.1.1", "255.255.255.0", "", "", ""}
                                                 << "IPv4 address is not a valid IP address";
        QTest::newRow("bad netmask before a bad gateway") << QStringList{"127.0.0.20", "255.255.255", "127.0.0.x", "", ""}
                                                          << "IPv4 netmask is not a valid IP address";
        QTest::newRow("bad gateway") << QStringList{"127.0.0.20", "255.255.255.0", "127.0.0.999", "", ""}
                                     << "IPv4 gateway is not a valid IP address";
        QTest::newRow("bad DNS #0 before a bad DNS #1") << QStringList{"127.0.0.20", "255.255.255.0", "", "127.0.0", "x"}
                                                        << "IPv4 DNS #0 is not a valid IP address";
        QTest::newRow("bad DNS #1") << QStringList{"127.0.0.20", "255.255.255.0", "127.0.0.1", "127.0.0.53", " 127.0.0.54"}
                                    << "IPv4 DNS #1 is not a valid IP address";
    }

    void manualModeChecksInOrder()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, complaint);

        QCOMPARE(screen->network.ethernet.method, QString("manual"));
        fill(fields[0], fields[1], fields[2], fields[3], fields[4]);
        QVERIFY(screen->tap("saveButton"));

        if (complaint.isEmpty()) {
            QTRY_VERIFY2(screen->log.has("ethernet.save()"), "valid manual addresses must be saved");
            QCOMPARE(screen->network.ethernet.savedWith, QString("manual|") + fields.join("|"));
            QTRY_COMPARE(screen->depth(), 2);
        } else {
            QVERIFY2(screen->waitPopupOpen("problemPopup"), "a bad form must be explained in a pop-up");
            QCOMPARE(screen->popupText("problemPopup"), complaint);
            QVERIFY2(!screen->log.has("ethernet.save()"), "a refused form must not be sent");
            QCOMPARE(screen->depth(), 3);
        }
    }

    void fieldTurnsRedWhenEditingEndsOnABadAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("address") << "127.0.0.1" << false;
        QTest::newRow("part above 255") << "127.0.0.256" << true;
        QTest::newRow("words") << "gateway" << true;
        QTest::newRow("three parts") << "127.0.1" << true;
    }

    void fieldTurnsRedWhenEditingEndsOnABadAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, red);
        QVERIFY(screen->typeInto("gatewayField", text));
        QCOMPARE(screen->item("gatewayField")->property("invalid").toBool(), red);
    }

    void backLeavesWithoutSavingAndPutsTheModeBack()
    {
        QVERIFY(screen->choose("modeBox", 0));
        QCOMPARE(screen->network.ethernet.method, QString("auto"));
        QVERIFY(screen->tap("backButtonPage"));
        QTRY_VERIFY(screen->depth() == 2 && screen->settled());
        QVERIFY2(!screen->log.has("ethernet.save()"), "Back must not save");
        QCOMPARE(screen->network.ethernet.method, QString("manual"));
    }
};

QTEST_MAIN(tst_EthernetConfig)
#include "tst_EthernetConfig.moc"
#include "moc_SettingsStandIns.cpp"
