/*
 * Drives a Network proxy with MQTT messages on the quvo/network base topic and checks how it
 * mirrors them in its own fields, its primary connection and its Ethernet interface. Each test
 * starts a ProxyBench against the shared broker, builds a Network on the bench's client and syncs.
 * It then optionally delivers a "before" message and only after that attaches recorders and log
 * captures, so only what the payload under test causes is counted. The helpers below flatten the
 * proxy into QVariantMaps, so one QCOMPARE checks every property against expected maps built from
 * the same payload constants. The QML test keeps one bench and proxy in members for all its rows.
 */
#include "Network.h"
#include "ProxyBench.h"

#include <QtTest>

#include <memory>

using manager::Ethernet;
using manager::Network;

namespace {

// Base topic given to both the bench and the proxy; the tests name each message only by its
// suffix.
const QString Base = QStringLiteral("quvo/network");

// Reference /status payload, mirrored as statusValues(). stateStr, connectivityStr and hostname go
// to the Network, and primaryConnection's fields go to its Connection object. Its "activated" is
// the text the one-field-changed row replaces.
const QByteArray Status = R"_({"stateStr": "connected (global)", "connectivityStr": "full", "hostname": "novk-17",
    "primaryConnection": {"interface": "enp1s0", "stateStr": "activated", "typeStr": "802-3-ethernet",
    "ipv4": {"address": "127.0.0.2", "netmask": "255.0.0.0", "gateway": "127.0.0.1", "dns0": "127.0.0.53",
    "dns1": ""}}})_";

// Reference /state payload for the Ethernet interface, mirrored as stateValues(). Its interface
// enp1s0 is what the usb0 rows must not overwrite, and its "connected" is what the link-lost row
// replaces.
const QByteArray EthernetState = R"({"interface": "enp1s0", "typeStr": "ethernet", "stateStr": "connected",
    "reasonStr": "none", "mac": "00:11:22:33:44:55",
    "ipv4": {"address": "127.0.0.2", "netmask": "255.0.0.0", "gateway": "127.0.0.1", "dns0": "127.0.0.53",
    "dns1": ""}})";

// Reference /config payload in manual mode with the same addresses as loopbackAddresses(). Its
// dns1 is empty, and the first-config row expects no dns1Changed for it.
const QByteArray EthernetConfig = R"({"interface": "enp1s0", "method": "manual", "address": "127.0.0.2",
    "netmask": "255.0.0.0", "gateway": "127.0.0.1", "dns0": "127.0.0.53", "dns1": ""})";

// Config payload with neither interface nor method. Its address and dns1 differ from the reference
// set, so a row delivering it twice can tell its values apart from the others.
const QByteArray BareAddresses = R"({"address": "127.0.0.3", "netmask": "255.0.0.0", "gateway": "127.0.0.1",
    "dns0": "127.0.0.53", "dns1": "127.0.0.54"})";

// Flattens an IPv4 object into the five keys the expected maps use. The object's mask() is stored
// under "netmask" so the keys match the payload field names.
QVariantMap addresses(IPv4* ipv4)
{
    return { { "address", ipv4->address() }, { "netmask", ipv4->mask() }, { "gateway", ipv4->gateway() },
             { "dns0", ipv4->dns0() }, { "dns1", ipv4->dns1() } };
}

// Reads the Network and its primary connection into one map, so a single comparison covers every
// mirrored field. primaryConnection() is dereferenced unchecked. The rows expect that object to
// stay in place, with emptied fields, even after a /status without primaryConnection.
QVariantMap networkValues(Network& network)
{
    manager::Connection* primary = network.primaryConnection();
    return { { "connectionState", network.connectionState() }, { "connectivity", network.connectivity() },
             { "hostname", network.hostname() }, { "version", network.version() },
             { "interface", primary->interface() }, { "state", primary->state() }, { "type", primary->type() },
             { "ipv4", addresses(primary->ipv4()) } };
}

// Same for the Ethernet interface. ipv4 holds the live addresses that /state reports, and config
// holds the editable addresses that /config fills, which is why stateValues() expects config to be
// empty.
QVariantMap ethernetValues(Ethernet& ethernet)
{
    return { { "interface", ethernet.interface() }, { "type", ethernet.type() }, { "state", ethernet.state() },
             { "reason", ethernet.reason() }, { "mac", ethernet.mac() }, { "method", ethernet.method() },
             { "ipv4", addresses(ethernet.ipv4()) }, { "config", addresses(ethernet.config()) } };
}

// Expected form of an address object no message has filled: each of the five fields is an empty
// string.
QVariantMap noAddresses()
{
    return { { "address", "" }, { "netmask", "" }, { "gateway", "" }, { "dns0", "" }, { "dns1", "" } };
}

// The addresses carried alike by Status, EthernetState and EthernetConfig; dns1 is empty in all
// three.
QVariantMap loopbackAddresses()
{
    return { { "address", "127.0.0.2" }, { "netmask", "255.0.0.0" }, { "gateway", "127.0.0.1" },
             { "dns0", "127.0.0.53" }, { "dns1", "" } };
}

// Expected Network state after Status alone. version stays empty because only /info sets it.
QVariantMap statusValues()
{
    return { { "connectionState", "connected (global)" }, { "connectivity", "full" }, { "hostname", "novk-17" },
             { "version", "" }, { "interface", "enp1s0" }, { "state", "activated" }, { "type", "802-3-ethernet" },
             { "ipv4", loopbackAddresses() } };
}

// Expected Ethernet state after EthernetState alone. method and config stay empty because only
// /config carries them.
QVariantMap stateValues()
{
    return { { "interface", "enp1s0" }, { "type", "ethernet" }, { "state", "connected" }, { "reason", "none" },
             { "mac", "00:11:22:33:44:55" }, { "method", "" }, { "ipv4", loopbackAddresses() },
             { "config", noAddresses() } };
}

// Returns a copy of map with one key replaced, so a row only states how it differs from a base
// map. The map is taken by value, so the caller's base map is left as it was.
QVariantMap with(QVariantMap map, const QString& key, const QVariant& value)
{
    map.insert(key, value);
    return map;
}

// What a proxy logged for the messages themselves, without the line every message writes.
QStringList changeLines(const LogCapture& log, const QString& tag)
{
    QStringList lines;
    for (const QString& line : log.texts(tag)) {
        // The prefix includes the tag, so the match runs against the whole logged line, e.g.
        // "[Network][Ethernet] Processing ...".
        if (!line.startsWith(tag + "Processing "))
            lines << line;
    }
    return lines;
}

} // namespace

// Test class. The broker is started once for the whole run; the two unique_ptr members hold the
// bench and proxy that the QML test builds on its first row and reuses for the rest.
class tst_Network : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void networkTopicsMergeFieldsAndAlwaysAnnounceThePrimaryConnection_data();
    void networkTopicsMergeFieldsAndAlwaysAnnounceThePrimaryConnection();
    void ethernetStateMergesAllButTheUsbGadget_data();
    void ethernetStateMergesAllButTheUsbGadget();
    void ethernetConfigMergesAllButTheUsbGadget_data();
    void ethernetConfigMergesAllButTheUsbGadget();
    void saveSendsAddressesOnlyInManualMode_data();
    void saveSendsAddressesOnlyInManualMode();
    void ethernetAsksForStateAndConfigOnEveryConnection();
    void malformedJsonIsLoggedOnceAndChangesNothing_data();
    void malformedJsonIsLoggedOnceAndChangesNothing();
    void screensReachStateAndCommandsFromQml_data();
    void screensReachStateAndCommandsFromQml();

private:
    MqttBroker m_broker;
    std::unique_ptr<ProxyBench> m_qmlBench;
    std::unique_ptr<Network> m_qmlNetwork;
};

void tst_Network::initTestCase()
{
    // Aborts the run at once if the broker cannot start, printing its log as the failure message.
    QVERIFY2(m_broker.start(), qPrintable(m_broker.log()));
}

// Each row delivers one payload on suffix, optionally after a /status, and lists the Network and
// primary-connection signals that payload alone should fire. The rows show that
// primaryConnectionChanged fires on every /status even when nothing changed, that only changed
// connection fields fire, and that /info sets version without any signal.
void tst_Network::networkTopicsMergeFieldsAndAlwaysAnnounceThePrimaryConnection_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("before"); // a "/status" delivered first, when not empty
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("networkFired");
    QTest::addColumn<QStringList>("primaryFired");
    QTest::addColumn<QVariantMap>("values");

    // Every field signal of the primary connection; all four are expected when it is first filled
    // and again when it is cleared.
    const QStringList allFields { "interfaceChanged", "stateChanged", "typeChanged", "ipv4Changed" };
    QTest::newRow("first status")
        << "/status" << QByteArray() << Status
        << QStringList { "connectionStateChanged", "connectivityChanged", "hostnameChanged", "primaryConnectionChanged" }
        << allFields << statusValues();
    // Identical payload: the Network still announces its primary connection, yet none of the
    // connection's own fields fire.
    QTest::newRow("same status again") << "/status" << Status << Status << QStringList { "primaryConnectionChanged" }
                                       << QStringList() << statusValues();
    // Only state differs in the payload, so only stateChanged fires on the connection, while the
    // Network again fires just primaryConnectionChanged.
    QTest::newRow("one connection field changed")
        << "/status" << Status << QByteArray(Status).replace("activated", "deactivating")
        << QStringList { "primaryConnectionChanged" } << QStringList { "stateChanged" }
        << with(statusValues(), "state", "deactivating");
    // A /status without primaryConnection empties every connection field instead of keeping the
    // old values, so all four field signals fire.
    QTest::newRow("status without a primary connection clears it")
        << "/status" << Status
        << QByteArray(R"_({"stateStr": "connected (global)", "connectivityStr": "full", "hostname": "novk-17"})_")
        << QStringList { "primaryConnectionChanged" } << allFields
        << QVariantMap { { "connectionState", "connected (global)" }, { "connectivity", "full" },
                         { "hostname", "novk-17" }, { "version", "" }, { "interface", "" }, { "state", "" },
                         { "type", "" }, { "ipv4", noAddresses() } };
    // version changes to 2.2.0, but both expected signal lists are empty, so /info updates it
    // silently.
    QTest::newRow("info sets the version quietly") << "/info" << Status
                                                   << QByteArray(R"({"service": {"version": "2.2.0"}})")
                                                   << QStringList() << QStringList()
                                                   << with(statusValues(), "version", "2.2.0");
}

void tst_Network::networkTopicsMergeFieldsAndAlwaysAnnounceThePrimaryConnection()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, networkFired);
    QFETCH(QStringList, primaryFired);
    QFETCH(QVariantMap, values);

    // A fresh bench and proxy per row keep rows independent of one another.
    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Network network(bench.mqtt, Base);
    QVERIFY(bench.sync());
    if (!before.isEmpty())
        QVERIFY(bench.deliver("/status", before));
    // Recorders are attached after the before message, so its signals are not counted against the
    // row.
    NotifyRecorder networkSignals(&network, NotifyRecorder::AllSignals);
    // Signals are taken from the connection object returned now. The expected field signals
    // therefore show that the payload updates this same object in place.
    NotifyRecorder primarySignals(network.primaryConnection(), NotifyRecorder::AllSignals);
    NotifyRecorder ethernetSignals(network.ethernet(), NotifyRecorder::AllSignals);

    QVERIFY(bench.deliver(suffix, payload));

    QCOMPARE(networkSignals.takeChanged(), networkFired);
    QCOMPARE(primarySignals.takeChanged(), primaryFired);
    QCOMPARE(networkValues(network), values);
    QVERIFY2(ethernetSignals.takeChanged().isEmpty(), "the network's topics are not the Ethernet interface's");
}

// Rows deliver a /state, optionally after another one, and expect the Ethernet field signals, the
// Network's ethernetChanged and the change lines logged. A payload for usb0 must leave everything
// as it was, even though each of its fields differs.
void tst_Network::ethernetStateMergesAllButTheUsbGadget_data()
{
    QTest::addColumn<QByteArray>("before"); // a "/state" delivered first, when not empty
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("fired");
    QTest::addColumn<QStringList>("networkFired");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QVariantMap>("values");

    // The IPv4 line logs the address object as compact JSON with its keys in sorted order
    // (address, dns0, dns1, gateway, netmask), not in payload order.
    QTest::newRow("first state")
        << QByteArray() << EthernetState
        << QStringList { "interfaceChanged", "typeChanged", "stateChanged", "reasonChanged", "macChanged",
                         "ipv4Changed" }
        << QStringList { "ethernetChanged" }
        << QStringList { "[Network][Ethernet] Interface changed : enp1s0", "[Network][Ethernet] Type changed : ethernet",
                         "[Network][Ethernet] State changed : connected", "[Network][Ethernet] Reason changed : none",
                         "[Network][Ethernet] MAC changed : 00:11:22:33:44:55",
                         R"([Network][Ethernet] IPv4 changed : {"address":"127.0.0.2","dns0":"127.0.0.53",)"
                         R"("dns1":"","gateway":"127.0.0.1","netmask":"255.0.0.0"})" }
        << stateValues();
    // Every value differs from EthernetState and ipv4 is empty, so any merge would show in the
    // compared values; none is expected.
    QTest::newRow("usb gadget changes nothing")
        << EthernetState
        << QByteArray(R"({"interface": "usb0", "typeStr": "ethernet", "stateStr": "unavailable",
                          "reasonStr": "carrier", "mac": "02:00:00:00:00:01", "ipv4": {}})")
        << QStringList() << QStringList() << QStringList() << stateValues();
    // Identical payload: no field signal, no ethernetChanged and no change line, unlike /status,
    // which announces its connection every time.
    QTest::newRow("same state again") << EthernetState << EthernetState << QStringList() << QStringList()
                                      << QStringList() << stateValues();
    // Replacing the quoted "connected" leaves the other fields alone. Only state changes, giving
    // one signal, one ethernetChanged and one log line.
    QTest::newRow("link lost")
        << EthernetState << QByteArray(EthernetState).replace(R"("connected")", R"("disconnected")")
        << QStringList { "stateChanged" } << QStringList { "ethernetChanged" }
        << QStringList { "[Network][Ethernet] State changed : disconnected" }
        << with(stateValues(), "state", "disconnected");
}

void tst_Network::ethernetStateMergesAllButTheUsbGadget()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, fired);
    QFETCH(QStringList, networkFired);
    QFETCH(QStringList, lines);
    QFETCH(QVariantMap, values);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Network network(bench.mqtt, Base);
    Ethernet& ethernet = *network.ethernet();
    QVERIFY(bench.sync());
    if (!before.isEmpty())
        QVERIFY(bench.deliver("/state", before));
    NotifyRecorder ethernetSignals(&ethernet, NotifyRecorder::AllSignals);
    NotifyRecorder networkSignals(&network, NotifyRecorder::AllSignals);
    // Started after the setup delivery, like the recorders, so the expected lines cover only the
    // payload under test.
    LogCapture log;

    QVERIFY(bench.deliver("/state", payload));

    QCOMPARE(ethernetSignals.takeChanged(), fired);
    QCOMPARE(networkSignals.takeChanged(), networkFired);
    QCOMPARE(changeLines(log, "[Network][Ethernet] "), lines);
    QCOMPARE(ethernetValues(ethernet), values);
}

// Rows deliver a /config and expect the Ethernet signals, the config object's own address signals,
// the method and the config addresses. configChanged fires on every accepted /config with an
// interface even when nothing changed, while address signals fire only for changed fields. A usb0
// payload is ignored. BareAddresses delivered a second time fires nothing at all, not even
// configChanged, and leaves method empty.
void tst_Network::ethernetConfigMergesAllButTheUsbGadget_data()
{
    QTest::addColumn<QByteArray>("before"); // a "/config" delivered first, when not empty
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("fired");
    QTest::addColumn<QStringList>("configFired");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantMap>("config");

    QTest::newRow("first config") << QByteArray() << EthernetConfig << QStringList { "methodChanged", "configChanged" }
                                  << QStringList { "addressChanged", "maskChanged", "gatewayChanged", "dns0Changed" }
                                  << "manual" << loopbackAddresses();
    // Unchanged payload: configChanged is announced again, while the config object's address
    // signals stay quiet.
    QTest::newRow("same config again is announced, addresses are not")
        << EthernetConfig << EthernetConfig << QStringList { "configChanged" } << QStringList() << "manual"
        << loopbackAddresses();
    QTest::newRow("usb gadget changes nothing")
        << EthernetConfig
        << QByteArray(R"({"interface": "usb0", "method": "auto", "address": "", "netmask": "", "gateway": "",
                          "dns0": "", "dns1": ""})")
        << QStringList() << QStringList() << "manual" << loopbackAddresses();
    // Only method differs; the addresses keep their earlier values, so the config object fires
    // nothing.
    QTest::newRow("switch to automatic")
        << EthernetConfig << QByteArray(EthernetConfig).replace("manual", "auto")
        << QStringList { "methodChanged", "configChanged" } << QStringList() << "auto" << loopbackAddresses();
    QTest::newRow("bare addresses twice: unchanged") << BareAddresses << BareAddresses << QStringList()
                                                     << QStringList() << ""
                                                     << QVariantMap { { "address", "127.0.0.3" },
                                                                      { "netmask", "255.0.0.0" },
                                                                      { "gateway", "127.0.0.1" },
                                                                      { "dns0", "127.0.0.53" },
                                                                      { "dns1", "127.0.0.54" } };
}

void tst_Network::ethernetConfigMergesAllButTheUsbGadget()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, fired);
    QFETCH(QStringList, configFired);
    QFETCH(QString, method);
    QFETCH(QVariantMap, config);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Network network(bench.mqtt, Base);
    Ethernet& ethernet = *network.ethernet();
    QVERIFY(bench.sync());
    if (!before.isEmpty())
        QVERIFY(bench.deliver("/config", before));
    NotifyRecorder ethernetSignals(&ethernet, NotifyRecorder::AllSignals);
    // The config object is recorded separately because its address signals are its own, not the
    // Ethernet object's.
    NotifyRecorder configSignals(ethernet.config(), NotifyRecorder::AllSignals);

    QVERIFY(bench.deliver("/config", payload));

    QCOMPARE(ethernetSignals.takeChanged(), fired);
    QCOMPARE(configSignals.takeChanged(), configFired);
    QCOMPARE(ethernet.method(), method);
    QCOMPARE(addresses(ethernet.config()), config);
    QCOMPARE(ethernet.interface(), QString()); // only "/state" reports the interface
}

// Rows choose a method and set config fields, then expect the exact /config/set body. Addresses go
// out only when method is exactly "manual", compared case-sensitively; for any other method they
// are sent as empty strings alongside the chosen method. interface is enp1s0, from the /state the
// test delivers first.
void tst_Network::saveSendsAddressesOnlyInManualMode_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantMap>("edited"); // config fields set before saving; others never set
    QTest::addColumn<QByteArray>("body");

    // A value for each config field, keyed as in the payload; the test maps netmask onto the mask
    // property.
    const QVariantMap all { { "address", "127.0.0.2" }, { "netmask", "255.0.0.0" }, { "gateway", "127.0.0.1" },
                            { "dns0", "127.0.0.53" }, { "dns1", "127.0.0.54" } };
    QTest::newRow("automatic sends empty addresses")
        << "auto" << all
        << QByteArray(R"({"interface": "enp1s0", "method": "auto", "address": "", "netmask": "", "gateway": "",
                          "dns0": "", "dns1": ""})");
    QTest::newRow("manual sends the configuration")
        << "manual" << all
        << QByteArray(R"({"interface": "enp1s0", "method": "manual", "address": "127.0.0.2", "netmask": "255.0.0.0",
                          "gateway": "127.0.0.1", "dns0": "127.0.0.53", "dns1": "127.0.0.54"})");
    // An invalid QVariant means dns1 is never set, yet the body still carries dns1 as an empty
    // string.
    QTest::newRow("manual without a second name server")
        << "manual" << with(all, "dns1", QVariant())
        << QByteArray(R"({"interface": "enp1s0", "method": "manual", "address": "127.0.0.2", "netmask": "255.0.0.0",
                          "gateway": "127.0.0.1", "dns0": "127.0.0.53", "dns1": ""})");
    // "Manual" with a capital letter is treated like any non-manual method: the addresses are sent
    // empty and the method is sent as given.
    QTest::newRow("method in other case is not manual")
        << "Manual" << all
        << QByteArray(R"({"interface": "enp1s0", "method": "Manual", "address": "", "netmask": "", "gateway": "",
                          "dns0": "", "dns1": ""})");
}

void tst_Network::saveSendsAddressesOnlyInManualMode()
{
    QFETCH(QString, method);
    QFETCH(QVariantMap, edited);
    QFETCH(QByteArray, body);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Network network(bench.mqtt, Base);
    Ethernet& ethernet = *network.ethernet();
    QVERIFY(bench.sync());
    // Without this /state the Ethernet would have no interface to put in the saved body.
    QVERIFY(bench.deliver("/state", EthernetState));

    IPv4* config = ethernet.config();
    // Fields are set through the meta-object by property name, renaming netmask to mask as
    // addresses() does. Invalid values are skipped, so "never set" fields keep their initial
    // values.
    for (auto it = edited.constBegin(); it != edited.constEnd(); ++it) {
        if (it.value().isValid())
            config->setProperty(it.key() == "netmask" ? "mask" : qPrintable(it.key()), it.value());
    }
    // setMethod must emit methodChanged exactly once and, checked after sync(), publish nothing.
    QSignalSpy methodChanged(&ethernet, &Ethernet::methodChanged);
    ethernet.setMethod(method);
    QCOMPARE(methodChanged.count(), 1);
    QVERIFY(bench.sync());
    QVERIFY2(bench.sentSuffixes().isEmpty(), "choosing a method must not send anything");

    NotifyRecorder ethernetSignals(&ethernet, NotifyRecorder::AllSignals);
    LogCapture log;
    ethernet.save();

    // An empty string means the check passed; otherwise it carries the reason, which QVERIFY2
    // prints.
    const QString failure = bench.checkOnlySent("/config/set", body);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QString tag = "[Network][Ethernet] ";
    // The log echoes the in-memory method and config fields even when the body sends them empty.
    // The DNS line always joins dns0 and dns1 with ", ", so an unset dns1 leaves a trailing
    // separator.
    QCOMPARE(log.texts(tag), QStringList({ tag + "Saving configuration", tag + "-------------------------",
                                           tag + "Method  : " + method, tag + "Address : " + config->address(),
                                           tag + "Netmask : " + config->mask(), tag + "Gateway : " + config->gateway(),
                                           tag + "DNS     : " + config->dns0() + ", " + config->dns1(),
                                           tag + "-------------------------" }));
    QVERIFY2(ethernetSignals.takeChanged().isEmpty(), "the saved values come back from the service, not from save()");
}

// The proxy and log exist before start(), so the first connection's requests and log lines are
// seen. On each of two connections the proxy must ask for /state/get and /config/get. It must also
// log a refresh at both Network and Ethernet level, so each count equals the connection number, 1
// then 2.
void tst_Network::ethernetAsksForStateAndConfigOnEveryConnection()
{
    ProxyBench bench(m_broker, Base);
    Network network(bench.mqtt, Base);
    LogCapture log;
    QVERIFY(bench.start());

    for (int connection = 1; connection <= 2; ++connection) {
        const QString failure = bench.checkConnectionRound({ "/state/get", "/config/get" });
        QVERIFY2(failure.isEmpty(), qPrintable(QString("connection %1: %2").arg(connection).arg(failure)));
        QCOMPARE(log.count("[Network] Refreshing data"), connection);
        QCOMPARE(log.count("[Network][Ethernet] Refreshing data"), connection);
    }
}

// Each topic, paired with the tag its parse error must be logged under: /info and /status belong
// to the Network, /state and /config to the Ethernet interface.
void tst_Network::malformedJsonIsLoggedOnceAndChangesNothing_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("tag");

    QTest::newRow("/info") << "/info" << "[Network] ";
    QTest::newRow("/status") << "/status" << "[Network] ";
    QTest::newRow("/state") << "/state" << "[Network][Ethernet] ";
    QTest::newRow("/config") << "/config" << "[Network][Ethernet] ";
}

void tst_Network::malformedJsonIsLoggedOnceAndChangesNothing()
{
    QFETCH(QString, suffix);
    QFETCH(QString, tag);

    ProxyBench bench(m_broker, Base);
    QVERIFY(bench.start());
    Network network(bench.mqtt, Base);
    Ethernet& ethernet = *network.ethernet();
    QVERIFY(bench.sync());
    // Known state first, so the comparisons below show that a bad payload neither clears fields
    // nor applies part of itself.
    QVERIFY(bench.deliver("/status", Status));
    QVERIFY(bench.deliver("/state", EthernetState));
    NotifyRecorder networkSignals(&network, NotifyRecorder::AllSignals);
    NotifyRecorder ethernetSignals(&ethernet, NotifyRecorder::AllSignals);
    LogCapture log;

    // JSON cut off in the middle of a value; the same text is used on every topic.
    QVERIFY(bench.deliver(suffix, R"({"interface": "eth1", "stateStr": )"));

    const QString failure = checkOneParseFailure(log, tag);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(networkSignals.takeChanged(), QStringList());
    QCOMPARE(ethernetSignals.takeChanged(), QStringList());
    QCOMPARE(networkValues(network), statusValues());
    QCOMPARE(ethernetValues(ethernet), stateValues());
}

// Each row is a JavaScript expression evaluated with the proxy exposed as "network". Its result is
// compared with value unless value is invalid, and sent names the first topic expected to be
// published. The reads return what Status, EthernetState and EthernetConfig put into the shared
// proxy.
void tst_Network::screensReachStateAndCommandsFromQml_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("value"); // not compared when invalid
    QTest::addColumn<QString>("sent");   // the first topic published, if any

    const QVariant none;
    QTest::newRow("connectionState") << "network.connectionState" << QVariant("connected (global)") << "";
    QTest::newRow("connectivity") << "network.connectivity" << QVariant("full") << "";
    QTest::newRow("hostname") << "network.hostname" << QVariant("novk-17") << "";
    QTest::newRow("primary connection")
        << "[network.primaryConnection.type, network.primaryConnection.interface, network.primaryConnection.state]"
           ".join()"
        << QVariant("802-3-ethernet,enp1s0,activated") << "";
    // join() turns the empty dns1 into nothing after the last comma.
    QTest::newRow("primary addresses")
        << "var a = network.primaryConnection.ipv4; [a.address, a.mask, a.gateway, a.dns0, a.dns1].join()"
        << QVariant("127.0.0.2,255.0.0.0,127.0.0.1,127.0.0.53,") << "";
    // method reads "manual" because EthernetConfig was delivered during setup; /state alone would
    // leave it empty.
    QTest::newRow("ethernet state")
        << "var e = network.ethernet; [e.state, e.mac, e.interface, e.reason, e.type, e.method].join()"
        << QVariant("connected,00:11:22:33:44:55,enp1s0,none,ethernet,manual") << "";
    QTest::newRow("ethernet addresses")
        << "var a = network.ethernet.ipv4; [a.address, a.mask, a.gateway, a.dns0, a.dns1].join()"
        << QVariant("127.0.0.2,255.0.0.0,127.0.0.1,127.0.0.53,") << "";
    QTest::newRow("ethernet configuration")
        << "var a = network.ethernet.config; [a.address, a.mask, a.gateway, a.dns0, a.dns1].join()"
        << QVariant("127.0.0.2,255.0.0.0,127.0.0.1,127.0.0.53,") << "";
    QTest::newRow("refresh()") << "network.refresh()" << none << "";
    QTest::newRow("monitor()") << "network.monitor(0)" << none << "";
    // Edits made from QML; the value of the last statement is the result compared.
    QTest::newRow("editing the configuration")
        << "network.ethernet.method = 'manual'; network.ethernet.config.dns1 = '127.0.0.54'; network.ethernet.config.dns1"
        << QVariant("127.0.0.54") << "";
    // Of these commands only save() and reset() name a topic they must publish first: /config/set
    // and /state/get respectively.
    QTest::newRow("save()") << "network.ethernet.save()" << none << "/config/set";
    QTest::newRow("reset()") << "network.ethernet.reset()" << none << "/state/get";
}

void tst_Network::screensReachStateAndCommandsFromQml()
{
    QFETCH(QString, expression);
    QFETCH(QVariant, value);
    QFETCH(QString, sent);

    // One network proxy for all rows: reading changes nothing, and commands
    // leave the mirrored state alone.
    if (!m_qmlBench) {
        m_qmlBench = std::make_unique<ProxyBench>(m_broker, Base);
        QVERIFY(m_qmlBench->start());
        m_qmlNetwork = std::make_unique<Network>(m_qmlBench->mqtt, Base);
        QVERIFY(m_qmlBench->sync());
        QVERIFY(m_qmlBench->deliver("/status", Status));
        QVERIFY(m_qmlBench->deliver("/state", EthernetState));
        // The three reference payloads are delivered once, so every row reads the same mirrored
        // state.
        QVERIFY(m_qmlBench->deliver("/config", EthernetConfig));
    }
    const QString failure = m_qmlBench->checkQml(m_qmlNetwork.get(), "network", expression, value, sent);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_GUILESS_MAIN(tst_Network)
#include "tst_Network.moc"
