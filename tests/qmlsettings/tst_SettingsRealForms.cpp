// The maintenance forms over the program's own proxies: what the Ethernet
// and validator configurations send to their services, and when the update
// can be installed, with peers playing the services on a real broker.
#include "LiveSettings.h"
#include "LogCapture.h"

namespace {

const QString EthernetSet = QStringLiteral("quvo/network/config/set");
const QString TerminalSet = QStringLiteral("quvo/diz/config/set");

QJsonObject ethernetBody(const QString& method, const QStringList& addresses)
{
    return {{"interface", "enp1s0"},         {"method", method},          {"address", addresses.value(0)},
            {"netmask", addresses.value(1)}, {"gateway", addresses.value(2)}, {"dns0", addresses.value(3)},
            {"dns1", addresses.value(4)}};
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

class tst_SettingsRealForms : public QObject {
    Q_OBJECT
    std::unique_ptr<LiveSettings> live;

    bool startIn(const std::function<void(LiveSettings&)>& stage = {})
    {
        live.reset(new LiveSettings);
        if (stage)
            stage(*live);
        return live->startInSettings();
    }

    QJsonObject sentToEthernet() { return live->lastReceived(LiveSettings::Network, EthernetSet); }

private slots:
    void initTestCase() { LiveSettings::prepareProcess(); }

    void cleanup() { LiveSettings::finish(live); }

    // --- Ethernet configuration ---------------------------------------------------------

    void ethernetSaveInAutoModeSendsNoAddresses_data()
    {
        QTest::addColumn<bool>("reportedAuto");
        QTest::newRow("reported in auto mode, nothing filled in") << true;
        QTest::newRow("switched to auto over a bad address") << false;
    }

    void ethernetSaveInAutoModeSendsNoAddresses()
    {
        QFETCH(bool, reportedAuto);
        QVERIFY(startIn([reportedAuto](LiveSettings& l) {
            if (reportedAuto)
                l.retained["quvo/network/config"] = LiveSettings::json(
                    "{'interface': 'enp1s0', 'method': 'auto', 'address': '', 'netmask': '', 'gateway': '',"
                    " 'dns0': '', 'dns1': ''}");
        }));
        QVERIFY(live->openEthernetConfiguration());
        if (reportedAuto) {
            QVERIFY2(!live->item("addressField")->isEnabled(), "address fields are for manual mode only");
        } else {
            QVERIFY(live->typeInto("addressField", "127.0.0.300"));
            QVERIFY(live->choose("modeBox", 0));
            QCOMPARE(live->manager().network().ethernet()->method(), QString("auto"));
        }

        QVERIFY(live->tap("saveButton"));
        QVERIFY2(live->peer(LiveSettings::Network).waitForMessages(EthernetSet),
                 "auto mode must save without address checks");
        QCOMPARE(compact(sentToEthernet()), compact(ethernetBody("auto", {})));
        QVERIFY(live->waitForDepth(2));
        QVERIFY(!live->popupOpen("problemPopup"));
    }

    void ethernetManualModeChecksAddressesInOrder_data()
    {
        QTest::addColumn<QStringList>("addresses"); // address, netmask, gateway, DNS #0, DNS #1
        QTest::addColumn<QString>("problem");       // empty: saved

        const QString mask = "255.255.255.0";
        QTest::newRow("empty gateway and DNS pass") << QStringList{"127.0.0.20", mask, "", "", ""} << "";
        QTest::newRow("all five pass")
            << QStringList{"127.0.0.20", mask, "127.0.0.1", "127.0.0.53", "127.0.0.54"} << "";
        QTest::newRow("address part above 255")
            << QStringList{"127.0.0.256", mask, "", "", ""} << "IPv4 address is not a valid IP address";
        QTest::newRow("address with a leading zero")
            << QStringList{"127.0.0.020", mask, "", "", ""} << "IPv4 address is not a valid IP address";
        QTest::newRow("empty address before an empty netmask")
            << QStringList{"", "", "", "", ""} << "IPv4 address cannot be empty in 'manual' mode";
        QTest::newRow("empty address before a bad netmask")
            << QStringList{"", "255.255.300.0", "", "", ""} << "IPv4 address cannot be empty in 'manual' mode";
        QTest::newRow("empty netmask before a bad address")
            << QStringList{"127.0.0.300", "", "", "", ""} << "IPv4 netmask cannot be empty in 'manual' mode";
        QTest::newRow("bad address before a bad netmask")
            << QStringList{"127.0.0", "255.255.300.0", "", "", ""} << "IPv4 address is not a valid IP address";
        QTest::newRow("bad netmask before a bad gateway")
            << QStringList{"127.0.0.20", "255.255.300.0", "127.0.0.300", "", ""}
            << "IPv4 netmask is not a valid IP address";
        QTest::newRow("bad gateway before a bad DNS #0")
            << QStringList{"127.0.0.20", mask, "127.0.0.300", "localhost", ""}
            << "IPv4 gateway is not a valid IP address";
        QTest::newRow("bad DNS #0 before a bad DNS #1")
            << QStringList{"127.0.0.20", mask, "127.0.0.1", "localhost", "127.0.0.1.5"}
            << "IPv4 DNS #0 is not a valid IP address";
        QTest::newRow("bad DNS #1") << QStringList{"127.0.0.20", mask, "127.0.0.1", "127.0.0.53", "127.0.0.1.5"}
                                    << "IPv4 DNS #1 is not a valid IP address";
    }

    void ethernetManualModeChecksAddressesInOrder()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, problem);
        QVERIFY(startIn());
        LogCapture log;
        QVERIFY(live->openEthernetConfiguration());
        const QStringList fields{"addressField", "netmaskField", "gatewayField", "dns0Field", "dns1Field"};
        for (int i = 0; i < fields.size(); ++i)
            QVERIFY(live->typeInto(fields[i], addresses[i]));

        QVERIFY(live->tap("saveButton"));
        if (problem.isEmpty()) {
            QVERIFY2(live->peer(LiveSettings::Network).waitForMessages(EthernetSet), "the checks refused a good form");
            QCOMPARE(compact(sentToEthernet()), compact(ethernetBody("manual", addresses)));
            QVERIFY(live->waitForDepth(2));
            return;
        }
        QVERIFY(live->waitPopupOpen("problemPopup"));
        QCOMPARE(live->popupText("problemPopup"), problem);
        QVERIFY2(!log.contains("[Network][Ethernet] Saving configuration"), "a refused form must not be saved");
        QCOMPARE(live->depth(), 3);
    }

    // --- validator configuration -------------------------------------------------------------

    void validatorSaveWaitsForAChange_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("sentKey"); // "group/name" in the service's document, or "gui/..." setting
        QTest::addColumn<QVariant>("sentValue");

        QTest::newRow("OBC URL") << "obuUrlField" << QVariant("mqtt://obu:pass@localhost:1884") << "diz/obu_port"
                                 << QVariant(1884);
        QTest::newRow("passback time") << "passbackBox" << QVariant(900) << "validator/passbackTime" << QVariant(900);
        QTest::newRow("QR passback") << "qrPassbackSwitch" << QVariant(false) << "validator/qr_passback"
                                     << QVariant(false);
        QTest::newRow("shutdown delay") << "shutdownDelayBox" << QVariant(120) << "gui/shutdownDelaySec"
                                        << QVariant(120);
        QTest::newRow("error description") << "errorDescSwitch" << QVariant(true) << "gui/showErrorDesc"
                                           << QVariant(true);
    }

    void validatorSaveWaitsForAChange()
    {
        QFETCH(QString, editor);
        QFETCH(QVariant, value);
        QFETCH(QString, sentKey);
        QFETCH(QVariant, sentValue);
        QVERIFY(startIn());
        QVERIFY(live->openValidatorConfiguration());
        QQuickItem* save = live->item("saveButton");
        QVERIFY2(!save->isEnabled(), "nothing changed yet, Save must be disabled");

        QQuickItem* field = live->item(editor);
        const char* property = editor.endsWith("Field") ? "text" : editor.endsWith("Box") ? "value" : "checked";
        const QVariant shown = field->property(property);
        field->setProperty(property, value);
        QVERIFY2(save->isEnabled(), "a changed value must enable Save");
        field->setProperty(property, shown);
        QVERIFY2(!save->isEnabled(), "the value put back must disable Save again");
        field->setProperty(property, value);

        QVERIFY(live->tap("saveButton"));
        QVERIFY2(live->peer(LiveSettings::Terminal).waitForMessages(TerminalSet), "Save sent nothing to the terminal");
        QVERIFY(live->waitForDepth(2));
        const QJsonObject sent = live->lastReceived(LiveSettings::Terminal, TerminalSet);
        const QString group = sentKey.section('/', 0, 0);
        if (group == "gui") {
            QCOMPARE(live->config().get(sentKey), sentValue);
        } else {
            const QJsonValue actual = sent.value(group).toObject().value(sentKey.section('/', 1));
            QCOMPARE(actual.toVariant(), sentValue);
        }
        // The values not edited go out as the service reported them.
        const QJsonObject diz = sent.value("diz").toObject();
        QCOMPARE(diz.value("obu_host").toString(), QString("localhost"));
        QCOMPARE(diz.value("obu_username").toString(), editor == "obuUrlField" ? QString("obu") : QString("obc"));
        if (editor != "passbackBox")
            QCOMPARE(sent.value("validator").toObject().value("passbackTime").toInt(), 600);
    }

    void validatorNeverSendsAnAddressWithoutAHost_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("scheme left out") << "localhost:1883" << false;
        QTest::newRow("no host") << "mqtt://:1883" << false;
        QTest::newRow("port beyond range") << "mqtt://localhost:65536" << false;
        QTest::newRow("user without host") << "mqtt://obc:secret@" << false;
        QTest::newRow("host alone, no port") << "mqtt://localhost" << false;
        QTest::newRow("trailing blank") << "mqtt://127.0.0.5:1883 " << false;
        QTest::newRow("host and port") << "mqtt://127.0.0.5:1883" << true;
        QTest::newRow("loopback in brackets") << "mqtt://obc@[::1]:1883" << true;
    }

    void validatorNeverSendsAnAddressWithoutAHost()
    {
        QFETCH(QString, typed);
        QFETCH(bool, acceptable);
        QVERIFY(startIn());
        QVERIFY(live->openValidatorConfiguration());
        QVERIFY(live->typeInto("obuUrlField", typed));
        QCOMPARE(live->item("obuUrlField")->property("invalid").toBool(), !acceptable);
        QCOMPARE(live->item("saveButton")->isEnabled(), acceptable);
        if (!acceptable) {
            // Other settings may still be saved once the address is put right.
            live->item("passbackBox")->setProperty("value", 900);
            QVERIFY(!live->item("saveButton")->isEnabled());
            QVERIFY(live->typeInto("obuUrlField", "mqtt://obc:secret@localhost:1883"));
            QVERIFY(live->item("saveButton")->isEnabled());
        }
    }

    // A page must offer exactly what the settings store takes: the largest
    // value a box offers is stored, and the store refuses one more.
    void pagesOfferWhatTheStoreTakes_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key");
        QTest::newRow("display off") << "Display" << "displayOffBox" << "gui/displayOffMin";
        QTest::newRow("shutdown delay") << "Validator" << "shutdownDelayBox" << "gui/shutdownDelaySec";
    }

    void pagesOfferWhatTheStoreTakes()
    {
        QFETCH(QString, entry);
        QFETCH(QString, box);
        QFETCH(QString, key);
        QVERIFY(startIn());
        QVERIFY(entry == "Validator" ? live->openValidatorConfiguration() : live->openEntry(entry));
        QQuickItem* editor = live->item(box);
        QVERIFY(editor);
        const int from = editor->property("from").toInt();
        const int to = editor->property("to").toInt();
        QVERIFY(live->config().set(key, from));
        QVERIFY(live->config().set(key, to));
        QCOMPARE(live->config().get(key).toInt(), to);
        QVERIFY2(!live->config().set(key, to + 1), "the box stops short of what the store takes");
        QVERIFY2(!live->config().set(key, from - 1), "the box stops short of what the store takes");
    }

    void regionOffersTheLanguagesTheStoreTakes()
    {
        QVERIFY(startIn());
        QVERIFY(live->openEntry("Region"));
        const QStringList offered = live->item("localeBox")->property("model").toStringList();
        QCOMPARE(offered, QStringList({ "en_US", "en_IE", "el_GR" }));
        for (const QString& locale : offered)
            QVERIFY2(live->config().set("gui/locale", locale), qPrintable(locale));
    }

    void validatorBackAsksForTheStoredConfiguration()
    {
        QVERIFY(startIn());
        QVERIFY(live->openValidatorConfiguration());
        QVERIFY(live->typeInto("obuUrlField", "mqtt://localhost:1999"));
        QVERIFY(live->tap("backButtonPage"));
        QVERIFY(live->waitForDepth(2));
        QVERIFY(live->peer(LiveSettings::Terminal).waitForMessages("quvo/diz/config/get"));
        QVERIFY2(live->peer(LiveSettings::Terminal).messagesOn(TerminalSet).isEmpty(), "Back must not save");

        QVERIFY(live->tap("configureButton"));
        QVERIFY(live->waitForDepth(3));
        QCOMPARE(live->item("obuUrlField")->property("text").toString(), QString("mqtt://obc:secret@localhost:1883"));
        QVERIFY(!live->item("saveButton")->isEnabled());
    }

    // --- update ----------------------------------------------------------------------------

    void installOnlyWhenReadyToInstall_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("installable");

        QTest::newRow("pending version") << "quvo/device/status"
                                         << LiveSettings::json("{'update': {'software': {'current': '1.6.2',"
                                                               " 'pending': '1.8.0'}}}")
                                         << "Ready to install" << "#81c784" << true;
        QTest::newRow("nothing pending") << "quvo/device/status"
                                         << LiveSettings::json("{'update': {'software': {'current': '1.7.0',"
                                                               " 'pending': ''}}}")
                                         << "No pending updates" << "#ffffff" << false;
        QTest::newRow("downloading") << "quvo/device/update/software/progress"
                                     << LiveSettings::json("{'message': 'novk-1.7.0.swu 3.1 MB / 27.6 MB',"
                                                           " 'progress': 11, 'version': '1.7.0'}")
                                     << "Downloading" << "#ffb300" << false;
        QTest::newRow("installing") << "quvo/device/update/software/progress"
                                    << LiveSettings::json("{'message': 'Writing root file system',"
                                                          " 'progress': 80, 'version': '1.7.0'}")
                                    << "Installing" << "#ffb300" << false;
    }

    void installOnlyWhenReadyToInstall()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, document);
        QFETCH(QString, status);
        QFETCH(QString, colour);
        QFETCH(bool, installable);
        QVERIFY(startIn());
        QVERIFY(live->openEntry("Update"));
        QQuickItem* install = live->item("installButton");
        QVERIFY2(install->isEnabled(), "the retained status offers 1.7.0 for installation");

        QVERIFY(live->publish(topic, document));
        QQuickItem* statusRow = live->item("updateStatus");
        QVERIFY2(waitUntil([&] { return statusRow->property("value").toString() == status; }),
                 qPrintable("the page shows " + statusRow->property("value").toString()));
        QCOMPARE(statusRow->property("valueColor").value<QColor>().name(), colour);
        QCOMPARE(install->isEnabled(), installable);
        if (!installable)
            return;
        QVERIFY(live->tap("installButton"));
        QVERIFY(live->waitPopupOpen("installConfirm"));
        QCOMPARE(live->popupText("installConfirm"), QString("Install version 1.8.0?"));
        auto* yes = qobject_cast<QQuickItem*>(SettingsDriver::findIn(live->object("installConfirm"), "popupYes"));
        QVERIFY(yes);
        QTest::mouseClick(live->window(), Qt::LeftButton, Qt::NoModifier, live->centreOf(yes));
        QVERIFY(live->peer(LiveSettings::Device).waitForMessages("quvo/device/update/software/install"));
    }
};

QTEST_MAIN(tst_SettingsRealForms)
#include "tst_SettingsRealForms.moc"
