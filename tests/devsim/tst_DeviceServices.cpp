/*
 * Drives each simulated service directly through a FakeLink, with no broker or simulator around
 * it. A test builds a Rig, which constructs the link, hands it to the service, subscribes the
 * service and routes the link's received signal into its receive slot. Each step then either
 * delivers a payload on a topic, as the terminal would, or calls a setter that stands for a
 * hardware change. The test reads back the last message recorded on a state topic, or the
 * service's own accessors. Every test, and every ethernet data row, builds a fresh Rig, so no
 * state carries over between them.
 */
#include "BoardService.h"
#include "ClockService.h"
#include "FakeLink.h"
#include "InspectorService.h"
#include "NetworkService.h"
#include "TerminalService.h"
#include "UpdateService.h"

#include <QtTest>

// The services that answer changes with their new state: what they accept,
// what they refuse, and what they publish afterwards.
class tst_DeviceServices : public QObject {
    Q_OBJECT

    template <typename Service>
    struct Rig {
        // Declared before service because members are built in declaration order: the link exists
        // when the service's constructor receives it, and it outlives the service when the Rig is
        // destroyed.
        FakeLink link;
        Service service;
        // Forwards any extra constructor arguments after the link, so the terminal service can
        // take its two topic roots while the other services take one.
        template <typename... Args>
        explicit Rig(Args&&... args) : service(link, std::forward<Args>(args)...)
        {
            // Subscribing and connecting both happen before any test step, so a payload delivered
            // through the link later reaches receive.
            service.subscribe();
            QObject::connect(&link, &FakeLink::received, &service, &SimulatedService::receive);
        }
    };

private slots:
    void ignitionChangeIsAStatusAndAnEvent()
    {
        Rig<BoardService> rig("quvo/board");
        // Switching ignition off must show up twice: as the device's ignition flag in the status,
        // and as an event whose data is 0 for off and 1 for on.
        rig.service.setIgnition(false);
        QCOMPARE(rig.link.last("quvo/board/status").value("device").toObject().value("ignition").toBool(true), false);
        QCOMPARE(rig.link.last("quvo/board/event"), QJsonObject({{"name", "IgnitionChanged"}, {"data", 0}}));
        // The event goes out without the retain flag, so a late subscriber does not replay an old
        // ignition change.
        QVERIFY(!rig.link.messagesOn("quvo/board/event").last().retain);
        rig.service.setIgnition(true);
        QCOMPARE(rig.link.last("quvo/board/event").value("data").toInt(), 1);
    }

    void boardAppliesWhatItKnows()
    {
        Rig<BoardService> rig("quvo/board");
        // deliver succeeds for both values, so acceptance is judged from what is published: 30 is
        // echoed in the config, while -5 leaves the stored delay at 30.
        QVERIFY(rig.link.deliver("quvo/board/config/set", QJsonObject{{"device", QJsonObject{{"delayShutdownFor", 30}}}}));
        QCOMPARE(rig.link.last("quvo/board/config"), QJsonObject({{"device", QJsonObject{{"delayShutdownFor", 30}}}}));
        QVERIFY(rig.link.deliver("quvo/board/config/set", QJsonObject{{"device", QJsonObject{{"delayShutdownFor", -5}}}}));
        QCOMPARE(rig.service.delayShutdownFor(), 30);

        // Only peripherals the service knows are applied; toaster is dropped rather than added to
        // the published power state.
        QVERIFY(rig.link.deliver("quvo/board/power/set", QJsonObject{{"touch", false}, {"toaster", true}}));
        const QJsonObject power = rig.link.last("quvo/board/power");
        QCOMPARE(power.value("touch").toBool(true), false);
        QVERIFY2(!power.contains("toaster"), "an unknown peripheral is not invented");

        QVERIFY(rig.link.deliver("quvo/board/audio/set", QJsonObject{{"mute", true}}));
        QCOMPARE(rig.link.last("quvo/board/audio"), QJsonObject({{"mute", true}}));

        // Brightness is clamped, so a request for 250 is published as 100.
        QVERIFY(rig.link.deliver("quvo/board/display/set", QJsonObject{{"brightness", 250}}));
        QCOMPARE(rig.link.last("quvo/board/display").value("brightness").toInt(), 100);
        // An unknown mode is ignored, and the mode stays manual.
        QVERIFY(rig.link.deliver("quvo/board/display/set", QJsonObject{{"mode", "sideways"}}));
        QCOMPARE(rig.service.brightnessMode(), QString("manual"));
        // In auto mode a light reading of 900 gives full brightness 100 and a reading of 0 gives
        // less, so the sensor setter must itself republish the display.
        QVERIFY(rig.link.deliver("quvo/board/display/set", QJsonObject{{"mode", "auto"}}));
        rig.service.setLightSensor(900);
        QCOMPARE(rig.link.last("quvo/board/display").value("brightness").toInt(), 100);
        rig.service.setLightSensor(0);
        QVERIFY2(rig.link.last("quvo/board/display").value("brightness").toInt() < 100,
                 "in auto mode the brightness follows the light sensor");
    }

    void ledAndBuzzerCommandsAreTakenAndAnswered()
    {
        Rig<BoardService> rig("quvo/board");
        // Two steps, green for 100 ms then dark for 50 ms, repeated three times. The service's
        // led() text must contain the first step rendered as r,g,b/duration.
        const QJsonObject valid{{"repeat", 3},
                                {"steps", QJsonArray{QJsonObject{{"color", QJsonObject{{"r", 0}, {"g", 255}, {"b", 0}}}, {"duration", 100}},
                                                     QJsonObject{{"color", QJsonObject{{"r", 0}, {"g", 0}, {"b", 0}}}, {"duration", 50}}}}};
        QVERIFY(rig.link.deliver("quvo/board/led/play/request/1", valid));
        QVERIFY2(rig.service.led().contains("0,255,0/100ms"), qPrintable(rig.service.led()));
        QVERIFY(rig.link.last("quvo/board/led/play/response/1").value("completed").toBool());
        // An empty payload is enough for the off request.
        QVERIFY(rig.link.deliver("quvo/board/led/off/request/1", QByteArray()));
        QCOMPARE(rig.service.led(), QString("off"));
        // A repeat of 0 is accepted and shows verbatim in the buzzer description.
        QVERIFY(rig.link.deliver("quvo/board/buzzer/play/request/1",
                                 QJsonObject{{"onMsec", 100}, {"offMsec", 200}, {"repeat", 0}}));
        QCOMPARE(rig.service.buzzer(), QString("on 100 ms, off 200 ms, repeat 0"));
    }

    void inspectorPlaysSoundsAndOnlyReportsPowerRequests()
    {
        Rig<InspectorService> rig("quvo/inspector");
        // Volume 130 is clamped to 100 in the published audio state.
        QVERIFY(rig.link.deliver("quvo/inspector/audio/set", QJsonObject{{"internal", QJsonObject{{"volume", 130}}}}));
        QCOMPARE(rig.link.last("quvo/inspector/audio"), QJsonObject({{"internal", QJsonObject{{"volume", 100}}}}));
        QVERIFY(rig.link.deliver("quvo/inspector/audio/play",
                                 QJsonObject{{"device", "internal"}, {"filepath", "/opt/quvo/novkterminalui/Valid.wav"}}));
        QCOMPARE(rig.service.lastSound(), QString("/opt/quvo/novkterminalui/Valid.wav"));
        // Only the internal device plays: the hdmi request is delivered, but the played count
        // stays at 1 from the previous request.
        QVERIFY(rig.link.deliver("quvo/inspector/audio/play", QJsonObject{{"device", "hdmi"}, {"filepath", "/x.wav"}}));
        QCOMPARE(rig.service.soundsPlayed(), 1);

        // Power requests are only counted, one each; nothing else about the service is checked for
        // them.
        QVERIFY(rig.link.deliver("quvo/inspector/power/shutdown/request/1", QByteArray()));
        QVERIFY(rig.link.deliver("quvo/inspector/power/reboot/request/1", QByteArray()));
        QCOMPARE(rig.service.shutdownRequests(), 1);
        QCOMPARE(rig.service.rebootRequests(), 1);
    }

    void ethernetConfiguration_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<bool>("applied");

        // Base row for the manual method. Each refused row changes exactly one field of it through
        // with, so each row isolates one rule.
        const QJsonObject manual{{"interface", "eth0"}, {"method", "manual"}, {"address", "127.0.0.5"},
                                 {"netmask", "255.255.255.0"}, {"gateway", "127.0.0.1"}, {"dns0", "127.0.0.53"},
                                 {"dns1", ""}};
        // Captures manual by value and returns a modified copy, so the rows do not affect each
        // other.
        auto with = [manual](const QString& key, const QString& value) {
            QJsonObject o = manual;
            o.insert(key, value);
            return o;
        };
        QTest::newRow("manual") << manual << true;
        QTest::newRow("automatic") << QJsonObject{{"interface", "eth0"}, {"method", "auto"}, {"address", ""}} << true;
        QTest::newRow("address out of range") << with("address", "127.0.0.300") << false;
        QTest::newRow("address not dotted") << with("address", "localhost") << false;
        // A netmask whose set bits are not contiguous is refused.
        QTest::newRow("holes in the netmask") << with("netmask", "255.0.255.0") << false;
        // A gateway with only two dotted parts is refused.
        QTest::newRow("bad gateway") << with("gateway", "127.1") << false;
        QTest::newRow("bad second DNS") << with("dns1", "x") << false;
        QTest::newRow("another interface") << with("interface", "wlan0") << false;
        // Method matching is case-sensitive, so Manual is refused.
        QTest::newRow("unknown method") << with("method", "Manual") << false;
    }

    void ethernetConfiguration()
    {
        QFETCH(QJsonObject, request);
        QFETCH(bool, applied);
        Rig<NetworkService> rig("quvo/network");
        QVERIFY(rig.link.deliver("quvo/network/config/set", request));
        const QJsonObject config = rig.link.last("quvo/network/config");
        // A refused request still republishes the config, so an empty object here would mean
        // nothing was published at all.
        QVERIFY2(!config.isEmpty(), "the configuration in force is published either way");
        if (applied) {
            QCOMPARE(config.value("method").toString(), request.value("method").toString());
            // In auto mode the published address is empty whatever the request carried; only
            // manual echoes it.
            const QString address = request.value("method") == "manual" ? request.value("address").toString() : "";
            QCOMPARE(config.value("address").toString(), address);
            // The state must hold a non-empty IPv4 address under both methods, equal to the
            // requested one only for manual. The status's primary connection must mirror the same
            // ipv4 object.
            const QJsonObject ipv4 = rig.link.last("quvo/network/state").value("ipv4").toObject();
            QVERIFY(!ipv4.value("address").toString().isEmpty());
            if (request.value("method") == "manual")
                QCOMPARE(ipv4.value("address").toString(), address);
            QCOMPARE(rig.link.last("quvo/network/status").value("primaryConnection").toObject().value("ipv4").toObject(), ipv4);
        } else {
            // A refused request keeps the configuration in force, which for a fresh service this
            // test expects to be auto with no address.
            QCOMPARE(config.value("method").toString(), QString("auto"));
            QCOMPARE(config.value("address").toString(), QString());
        }
    }

    void pulledCableEmptiesTheConnection()
    {
        Rig<NetworkService> rig("quvo/network");
        // A pulled cable clears the IPv4 address and marks both the state and the status
        // disconnected, with connectivity None.
        rig.service.setCable(false);
        QCOMPARE(rig.link.last("quvo/network/state").value("stateStr").toString(), QString("Disconnected"));
        QCOMPARE(rig.link.last("quvo/network/state").value("ipv4").toObject().value("address").toString(), QString());
        QCOMPARE(rig.link.last("quvo/network/status").value("connectivityStr").toString(), QString("None"));
        QCOMPARE(rig.link.last("quvo/network/status").value("stateStr").toString(), QString("Disconnected"));
    }

    void ntpSyncLosesAndRegainsSynchronisation()
    {
        Rig<ClockService> rig("quvo/device");
        // A 20 ms sync time keeps the QTRY wait short. A sync request first reports
        // unsynchronised, then synchronised once the delay has passed.
        rig.service.setSyncMs(20);
        QVERIFY(rig.link.deliver("quvo/device/clock/ntp/sync", QByteArray()));
        QCOMPARE(rig.link.last("quvo/device/clock/ntp/status"), QJsonObject({{"enabled", true}, {"synced", false}}));
        QTRY_COMPARE(rig.link.last("quvo/device/clock/ntp/status").value("synced").toBool(), true);

        // Enabled with an empty server is accepted and echoed as is. Yet after 60 ms, three times
        // the sync time, the service must still be unsynchronised.
        QVERIFY(rig.link.deliver("quvo/device/clock/ntp/config/set", QJsonObject{{"enabled", true}, {"server", ""}}));
        QCOMPARE(rig.link.last("quvo/device/clock/ntp/config"), QJsonObject({{"enabled", true}, {"server", ""}}));
        QTest::qWait(60);
        QVERIFY2(!rig.service.synced(), "without a server nothing synchronises");

        // Disabling reports enabled false and synced false even though a server name is given.
        QVERIFY(rig.link.deliver("quvo/device/clock/ntp/config/set", QJsonObject{{"enabled", false}, {"server", "localhost"}}));
        QTest::qWait(60);
        QCOMPARE(rig.link.last("quvo/device/clock/ntp/status"), QJsonObject({{"enabled", false}, {"synced", false}}));
    }

    void checkFindsAnUpdateAndInstallReportsProgress()
    {
        Rig<UpdateService> rig("quvo/device");
        // Zero delays make the check and each install step run on a following event-loop pass, so
        // the QTRY macros need only a few polls.
        rig.service.setCheckMs(0);
        rig.service.setStepMs(0);
        QVERIFY(rig.link.deliver("quvo/device/software/check", QByteArray()));
        QTRY_VERIFY(rig.link.has("quvo/device/update/software/status"));
        // With nothing set available, the check still publishes an update status, but no version
        // is pending.
        QCOMPARE(rig.service.pending(), QString());

        rig.service.setAvailable("1.5.0");
        QVERIFY(rig.link.deliver("quvo/device/software/check", QByteArray()));
        QTRY_COMPARE(rig.link.last("quvo/device/status").value("update").toObject().value("software").toObject().value("pending").toString(),
                     QString("1.5.0"));

        // Clearing the link leaves only the install's messages, so the progress list below starts
        // with the install's first step.
        rig.link.clear();
        QVERIFY(rig.link.deliver("quvo/device/update/software/install", QByteArray()));
        QTRY_VERIFY(!rig.service.installing());
        const QList<FakeLink::Message> progress = rig.link.messagesOn("quvo/device/update/software/progress");
        QVERIFY(progress.size() > 2);
        // Walks the progress messages in order. Download steps carry a slash in the message and
        // installation steps do not, and percentages must rise within each phase. The switch to
        // installation resets lastPercent to -1: downloads at 40 and 100 followed by installation
        // at 20 pass, while a slash message after an installation step fails.
        bool downloading = true;
        int lastPercent = -1;
        for (const FakeLink::Message& m : progress) {
            const QJsonObject p = QJsonDocument::fromJson(m.payload).object();
            const bool slash = p.value("message").toString().contains('/');
            QVERIFY2(downloading || !slash, "download steps (with a slash) come before installation steps");
            if (downloading && !slash)
                lastPercent = -1;
            downloading = slash;
            QVERIFY(p.value("progress").toInt() > lastPercent);
            lastPercent = p.value("progress").toInt();
            QCOMPARE(p.value("version").toString(), QString("1.5.0"));
        }
        // The final message must be at 100. Afterwards the new version is current and nothing is
        // pending.
        QCOMPARE(lastPercent, 100);
        QCOMPARE(rig.link.last("quvo/device/status").value("update").toObject().value("software").toObject(),
                 QJsonObject({{"current", "1.5.0"}, {"pending", ""}}));
    }

    void failedInstallKeepsTheUpdatePending()
    {
        Rig<UpdateService> rig("quvo/device");
        rig.service.setCheckMs(0);
        rig.service.setStepMs(0);
        rig.service.setAvailable("1.5.0");
        QVERIFY(rig.link.deliver("quvo/device/software/check", QByteArray()));
        QTRY_COMPARE(rig.service.pending(), QString("1.5.0"));
        // Making the next install fail leaves current at its starting 1.4.2 and keeps 1.5.0
        // pending in the device status.
        rig.service.setFailNextInstall(true);
        QVERIFY(rig.link.deliver("quvo/device/update/software/install", QByteArray()));
        QTRY_VERIFY(!rig.service.installing());
        QCOMPARE(rig.service.current(), QString("1.4.2"));
        QCOMPARE(rig.link.last("quvo/device/status").value("update").toObject().value("software").toObject().value("pending").toString(),
                 QString("1.5.0"));
    }

    void terminalConfigurationComesBackAsText()
    {
        Rig<TerminalService> rig("quvo/diz", "quvo/barcode");
        const QJsonObject typed{{"diz", QJsonObject{{"obu_username", "u"}, {"obu_password", "p w"},
                                                    {"obu_host", "127.0.0.9"}, {"obu_port", -1}}},
                                {"validator", QJsonObject{{"passbackTime", 45}, {"qr_passback", false}}}};
        // Typed values come back as text: the port -1 becomes an empty string, 45 becomes the text
        // 45, and false becomes the text false.
        QVERIFY(rig.link.deliver("quvo/diz/config/set", typed));
        QCOMPARE(rig.link.last("quvo/diz/config"),
                 QJsonObject({{"diz", QJsonObject{{"obu_username", "u"}, {"obu_password", "p w"},
                                                  {"obu_host", "127.0.0.9"}, {"obu_port", ""}}},
                              {"validator", QJsonObject{{"passbackTime", "45"}, {"qr_passback", "false"}}}}));

        // An unparseable passback time is refused, and the stored value stays 45.
        QVERIFY(rig.link.deliver("quvo/diz/config/set", QJsonObject{{"validator", QJsonObject{{"passbackTime", "soon"}}}}));
        QCOMPARE(rig.service.passbackSecs(), 45);
        // A non-JSON payload still counts as delivered. The count then pins exactly three config
        // publications for this whole sequence, so any change in which requests republish shows up
        // here.
        QVERIFY(rig.link.deliver("quvo/diz/config/set", QByteArray("not json")));
        QCOMPARE(rig.link.messagesOn("quvo/diz/config").size(), 3);
    }

    void terminalFlagsAreReported()
    {
        Rig<TerminalService> rig("quvo/diz", "quvo/barcode");
        // Each flag setter republishes the status: obu off shows as hasObu false, while hasNtp
        // stays present until ntp is marked unreported.
        rig.service.setFlag("obu", false);
        QJsonObject state = rig.link.last("quvo/diz/status").value("state").toObject();
        QCOMPARE(state.value("hasObu").toBool(true), false);
        QVERIFY(state.contains("hasNtp"));
        rig.service.setNtpReported(false);
        state = rig.link.last("quvo/diz/status").value("state").toObject();
        QVERIFY2(!state.contains("hasNtp"), "an unreported flag is left out");
        // With the service down, the status shrinks to the single field service false.
        rig.service.setServiceUp(false);
        QCOMPARE(rig.link.last("quvo/diz/status"), QJsonObject({{"service", false}}));
    }
};

QTEST_GUILESS_MAIN(tst_DeviceServices)
#include "tst_DeviceServices.moc"
