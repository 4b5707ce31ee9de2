// Stand-ins for the objects that the maintenance screens bind to: the same
// property and slot names as the program's controller and proxies, with
// every slot call written to one shared call log, and device-like echoes
// (a command changes the mirrored value as the service would report it).
#pragma once

#include "SettingsSchema.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QVariant>

// One property with its notify signal; the value is a public member so that
// a test can set the scene and read back what the screen wrote.
#define STANDIN_PROPERTY(Type, name)                                        \
    Q_PROPERTY(Type name MEMBER name NOTIFY name##Changed)                \
public:                                                                     \
    Type name{};                                                            \
    Q_SIGNAL void name##Changed();                                          \
    void set_##name(Type const& value)                                      \
    {                                                                       \
        if (name == value)                                                  \
            return;                                                         \
        name = value;                                                       \
        emit name##Changed();                                               \
    }

class CallLog {
public:
    QStringList calls;

    void add(const QString& call) { calls << call; }
    bool has(const QString& call) const { return calls.contains(call); }
    QStringList of(const QString& object) const { return calls.filter(QRegularExpression("^" + object + "\\.")); }
    int count(const QString& call) const { return calls.count(call); }
    int indexOf(const QString& call) const { return calls.indexOf(call); }
    void clear() { calls.clear(); }
};

class StandIn : public QObject {
    Q_OBJECT
public:
    StandIn(CallLog& log, const QString& name, QObject* parent = nullptr)
        : QObject(parent), m_log(log), m_name(name) {}

protected:
    void record(const QString& call) { m_log.add(m_name + "." + call); }

private:
    CallLog& m_log;
    QString m_name;
};

class IPv4StandIn : public QObject {
    Q_OBJECT
    STANDIN_PROPERTY(QString, address)
    STANDIN_PROPERTY(QString, mask)
    STANDIN_PROPERTY(QString, gateway)
    STANDIN_PROPERTY(QString, dns0)
    STANDIN_PROPERTY(QString, dns1)
public:
    using QObject::QObject;
    void fill(const QString& a, const QString& m, const QString& g, const QString& d0, const QString& d1)
    {
        set_address(a);
        set_mask(m);
        set_gateway(g);
        set_dns0(d0);
        set_dns1(d1);
    }
};

class ConnectionStandIn : public QObject {
    Q_OBJECT
    STANDIN_PROPERTY(QString, interface)
    STANDIN_PROPERTY(QString, state)
    STANDIN_PROPERTY(QString, type)
    Q_PROPERTY(QObject* ipv4 READ ipv4Object CONSTANT)
public:
    using QObject::QObject;
    IPv4StandIn ipv4{this};
    QObject* ipv4Object() { return &ipv4; }
};

class EthernetStandIn : public StandIn {
    Q_OBJECT
    STANDIN_PROPERTY(QString, interface)
    STANDIN_PROPERTY(QString, type)
    STANDIN_PROPERTY(QString, state)
    STANDIN_PROPERTY(QString, reason)
    STANDIN_PROPERTY(QString, mac)
    Q_PROPERTY(QString method MEMBER method WRITE setMethod NOTIFY methodChanged)
    Q_PROPERTY(QObject* ipv4 READ ipv4Object CONSTANT)
    Q_PROPERTY(QObject* config READ configObject CONSTANT)
public:
    using StandIn::StandIn;
    QString method;
    IPv4StandIn ipv4{this};
    IPv4StandIn config{this};
    QObject* ipv4Object() { return &ipv4; }
    QObject* configObject() { return &config; }
    void setMethod(const QString& value)
    {
        if (value == method)
            return;
        record("setMethod(" + value + ")");
        method = value;
        emit methodChanged();
    }
    // What the Ethernet proxy would send: the method and the stored fields.
    QString savedWith;
signals:
    void methodChanged();
public slots:
    void save()
    {
        savedWith = QStringList{method, config.address, config.mask, config.gateway, config.dns0, config.dns1}
                        .join("|");
        record("save()");
    }
};

class NetworkStandIn : public StandIn {
    Q_OBJECT
    STANDIN_PROPERTY(QString, connectionState)
    STANDIN_PROPERTY(QString, connectivity)
    STANDIN_PROPERTY(QString, hostname)
    Q_PROPERTY(QObject* primaryConnection READ primaryObject CONSTANT)
    Q_PROPERTY(QObject* ethernet READ ethernetObject CONSTANT)
public:
    NetworkStandIn(CallLog& log) : StandIn(log, "network"), ethernet(log, "ethernet", this) {}
    ConnectionStandIn primary{this};
    EthernetStandIn ethernet;
    QObject* primaryObject() { return &primary; }
    QObject* ethernetObject() { return &ethernet; }
public slots:
    void monitor(int msec) { record(QString("monitor(%1)").arg(msec)); }
};

class BoardStandIn : public StandIn {
    Q_OBJECT
    STANDIN_PROPERTY(int, displayBrightness)
    STANDIN_PROPERTY(QString, displayBrightnessMode)
    STANDIN_PROPERTY(int, ambientLightSensor)
    STANDIN_PROPERTY(bool, audioEnabled)
    STANDIN_PROPERTY(bool, ignition)
    STANDIN_PROPERTY(double, temperature)
    STANDIN_PROPERTY(double, voltage)
public:
    explicit BoardStandIn(CallLog& log) : StandIn(log, "board") {}
public slots:
    void monitor(int msec) { record(QString("monitor(%1)").arg(msec)); }
    void setDisplayBrightness(int value)
    {
        record(QString("setDisplayBrightness(%1)").arg(value));
        set_displayBrightness(value);
    }
    void setDisplayBrightnessMode(const QString& value)
    {
        record("setDisplayBrightnessMode(" + value + ")");
        set_displayBrightnessMode(value);
    }
    void setAudioEnabled(bool value)
    {
        record(QString("setAudioEnabled(%1)").arg(value ? "true" : "false"));
        set_audioEnabled(value);
    }
    void playBuzzer(int onMsec, int offMsec, int repeat)
    {
        record(QString("playBuzzer(%1,%2,%3)").arg(onMsec).arg(offMsec).arg(repeat));
    }
    void setLedTestPattern() { record("setLedTestPattern()"); }
    void setLedOff() { record("setLedOff()"); }
};

class InspectorStandIn : public StandIn {
    Q_OBJECT
    STANDIN_PROPERTY(int, audioVolume)
public:
    explicit InspectorStandIn(CallLog& log) : StandIn(log, "inspector") {}
public slots:
    void setAudioVolume(int value)
    {
        record(QString("setAudioVolume(%1)").arg(value));
        set_audioVolume(value);
    }
    void audioPlay(const QString& file) { record("audioPlay(" + file + ")"); }
};

class SamStandIn : public QObject {
    Q_OBJECT
    STANDIN_PROPERTY(int, slot)
    STANDIN_PROPERTY(bool, enabled)
    STANDIN_PROPERTY(bool, unlocked)
    STANDIN_PROPERTY(QString, atr)
    STANDIN_PROPERTY(QString, batch)
    STANDIN_PROPERTY(QString, mode)
    STANDIN_PROPERTY(QString, name)
    STANDIN_PROPERTY(QDate, production)
    STANDIN_PROPERTY(QString, uid)
    STANDIN_PROPERTY(QString, vendor)
    STANDIN_PROPERTY(QString, version)
public:
    using QObject::QObject;
};

class RfidStandIn : public QObject {
    Q_OBJECT
    STANDIN_PROPERTY(bool, active)
    STANDIN_PROPERTY(bool, enabled)
    STANDIN_PROPERTY(int, numberOfSlots)
    STANDIN_PROPERTY(QString, state)
    STANDIN_PROPERTY(QString, error)
    STANDIN_PROPERTY(QString, firmware)
    STANDIN_PROPERTY(QString, version)
    STANDIN_PROPERTY(QString, manufacturer)
    STANDIN_PROPERTY(QString, model)
    STANDIN_PROPERTY(QString, deviceUid)
    STANDIN_PROPERTY(QObject*, sam)
public:
    using QObject::QObject;
};

class BarcodeStandIn : public QObject {
    Q_OBJECT
    STANDIN_PROPERTY(bool, active)
    STANDIN_PROPERTY(bool, enabled)
    STANDIN_PROPERTY(QString, firmware)
    STANDIN_PROPERTY(QString, version)
    STANDIN_PROPERTY(QString, manufacturer)
    STANDIN_PROPERTY(QString, model)
public:
    using QObject::QObject;
};

class TerminalConfigStandIn : public QObject {
    Q_OBJECT
    STANDIN_PROPERTY(QUrl, obuUrl)
    STANDIN_PROPERTY(int, passbackSecs)
    STANDIN_PROPERTY(bool, passbackQrEnabled)
public:
    using QObject::QObject;
};

class TerminalStandIn : public StandIn {
    Q_OBJECT
    STANDIN_PROPERTY(QString, status)
    STANDIN_PROPERTY(QString, reason)
    STANDIN_PROPERTY(QString, version)
    STANDIN_PROPERTY(QString, vehicle)
    Q_PROPERTY(QObject* config READ configObject CONSTANT)
    Q_PROPERTY(QObject* barcode READ barcodeObject CONSTANT)
    Q_PROPERTY(QObject* rfid READ rfidObject CONSTANT)
public:
    explicit TerminalStandIn(CallLog& log) : StandIn(log, "validatorManager") {}
    TerminalConfigStandIn config{this};
    BarcodeStandIn barcode{this};
    RfidStandIn rfid{this};
    QObject* configObject() { return &config; }
    QObject* barcodeObject() { return &barcode; }
    QObject* rfidObject() { return &rfid; }
    // The terminal's own rule for an address the validator can use.
    Q_INVOKABLE QString obuUrlProblem(const QString& url) const
    {
        return SettingsSchema::checkFormat(SettingsSchema::Format::ServiceUrl, url);
    }
signals:
    void cardDetected(QString uid, QString type);
    void cardRemoved();
    void ticketValidated(QVariantMap transaction);
public slots:
    void enableBarcode()
    {
        record("enableBarcode()");
        barcode.set_enabled(true);
    }
    void disableBarcode()
    {
        record("disableBarcode()");
        barcode.set_enabled(false);
    }
    void enableRfid()
    {
        record("enableRfid()");
        rfid.set_enabled(true);
    }
    void disableRfid()
    {
        record("disableRfid()");
        rfid.set_enabled(false);
    }
    void saveConfig() { record("saveConfig()"); }
    void refreshConfig() { record("refreshConfig()"); }
};

class EventStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString category MEMBER category CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QDateTime timestamp MEMBER timestamp CONSTANT)
public:
    EventStandIn(const QString& c, const QString& n, const QString& d, const QDateTime& t, QObject* parent)
        : QObject(parent), category(c), name(n), description(d), timestamp(t) {}
    QString category, name, description;
    QDateTime timestamp;
};

class EventLogStandIn : public StandIn {
    Q_OBJECT
    Q_PROPERTY(QVariant data READ data NOTIFY dataChanged)
public:
    explicit EventLogStandIn(CallLog& log) : StandIn(log, "eventLogManager") {}
    QList<QObject*> events;
    QVariant data() const { return QVariant::fromValue(events); }
    // Newest first, as the event log hands them out.
    void add(const QString& category, const QString& name, const QString& description, const QDateTime& when)
    {
        auto* event = new EventStandIn(category, name, description, when, this);
        int at = 0;
        while (at < events.size() && events.at(at)->property("timestamp").toDateTime() > when)
            ++at;
        events.insert(at, event);
        emit dataChanged();
    }
signals:
    void dataChanged();
public slots:
    void applyFilter(const QString& name) { record("applyFilter(" + name + ")"); }
    void applyFilterPeriod(const QString& period) { record("applyFilterPeriod(" + period + ")"); }
};

class DiagnosticsStandIn : public StandIn {
    Q_OBJECT
    STANDIN_PROPERTY(QString, rtc)
    STANDIN_PROPERTY(QString, ethernet)
    STANDIN_PROPERTY(QString, usbHub)
    STANDIN_PROPERTY(QString, usbHost)
    STANDIN_PROPERTY(QString, ftdi)
    STANDIN_PROPERTY(QString, mPCIe1)
    STANDIN_PROPERTY(QString, touch)
    STANDIN_PROPERTY(QString, sdCard)
    STANDIN_PROPERTY(QString, ignition)
    STANDIN_PROPERTY(QString, temperature)
    STANDIN_PROPERTY(QString, voltage)
    STANDIN_PROPERTY(QString, rfidUsb)
    STANDIN_PROPERTY(QString, rfidService)
    STANDIN_PROPERTY(QString, barcodeUsb)
    STANDIN_PROPERTY(QString, barcodeService)
    STANDIN_PROPERTY(QString, sam)
    STANDIN_PROPERTY(QString, boardService)
    STANDIN_PROPERTY(QString, buzzer)
    STANDIN_PROPERTY(QString, leds)
    STANDIN_PROPERTY(QString, speaker)
    STANDIN_PROPERTY(QString, barcodeScan)
    STANDIN_PROPERTY(QString, cardScan)
    STANDIN_PROPERTY(QString, lightSensor)
    STANDIN_PROPERTY(QString, rgbTest)
public:
    explicit DiagnosticsStandIn(CallLog& log) : StandIn(log, "diagnostics") {}
    QString qr;
signals:
    void saveReportFinished(bool result, QString message);
public slots:
    void start() { record("start()"); }
    void stop() { record("stop()"); }
    void saveReport() { record("saveReport()"); }
    QString generateQr()
    {
        record("generateQr()");
        return qr;
    }
};

class UpdateStandIn : public StandIn {
    Q_OBJECT
    STANDIN_PROPERTY(QString, status)
    STANDIN_PROPERTY(QString, current)
    STANDIN_PROPERTY(QString, pending)
    STANDIN_PROPERTY(QString, progressMessage)
    STANDIN_PROPERTY(int, progressPercent)
    STANDIN_PROPERTY(bool, installing)
    STANDIN_PROPERTY(QString, error)
public:
    explicit UpdateStandIn(CallLog& log) : StandIn(log, "update") {}
public slots:
    void check() { record("check()"); }
    void install() { record("install()"); }
};

class ClockStandIn : public StandIn {
    Q_OBJECT
    STANDIN_PROPERTY(QStringList, timezones)
    Q_PROPERTY(QString timezone READ timezone WRITE setTimezone NOTIFY timezoneChanged)
    STANDIN_PROPERTY(QString, ntpServer)
    STANDIN_PROPERTY(bool, ntpEnabled)
    STANDIN_PROPERTY(bool, ntpSynced)
    STANDIN_PROPERTY(bool, busy)
public:
    explicit ClockStandIn(CallLog& log) : StandIn(log, "clock") {}
    QString zone;
    // The real getter asks the host every time; count the asks.
    int zoneReads = 0;
    // The host keeps its zone whatever is asked.
    bool hostRefuses = false;
    QString timezone()
    {
        ++zoneReads;
        return zone;
    }
    void setTimezone(const QString& value)
    {
        record("setTimezone(" + value + ")");
        if (value == zone || hostRefuses)
            return;
        zone = value;
        emit timezoneChanged();
    }
signals:
    void timezoneChanged();
public slots:
    void ntpSync() { record("ntpSync()"); }
    void refresh() { record("refresh()"); }
    void readTimezone() { record("readTimezone()"); }
};

class ManagerStandIn : public StandIn {
    Q_OBJECT
    Q_PROPERTY(QString dynTr READ dynTr NOTIFY languageChanged)
    Q_PROPERTY(QString language MEMBER language WRITE setLanguage NOTIFY languageChanged)
    STANDIN_PROPERTY(QString, deviceId)
    STANDIN_PROPERTY(bool, showCursor)
    STANDIN_PROPERTY(bool, showErrorDesc)
    STANDIN_PROPERTY(int, displayOffMin)
    STANDIN_PROPERTY(int, shutdownDelaySec)
    Q_PROPERTY(QObject* diagnostics READ diagnosticsObject CONSTANT)
    Q_PROPERTY(QObject* update READ updateObject CONSTANT)
    Q_PROPERTY(QObject* clock READ clockObject CONSTANT)
public:
    explicit ManagerStandIn(CallLog& log)
        : StandIn(log, "manager"), diagnostics(log), update(log), clock(log) {}
    QString language = "en_US";
    DiagnosticsStandIn diagnostics;
    UpdateStandIn update;
    ClockStandIn clock;
    QString dynTr() const { return QString(); }
    QObject* diagnosticsObject() { return &diagnostics; }
    QObject* updateObject() { return &update; }
    QObject* clockObject() { return &clock; }
    void setLanguage(const QString& value)
    {
        record("setLanguage(" + value + ")");
        if (value == language)
            return;
        language = value;
        emit languageChanged();
    }
signals:
    void languageChanged();
    void barcodeConfigurationApplied(QStringList configList);
    void barcodeConfigurationRejected(QString reason);
public:
    // The program's own descriptions: the pages must offer what the store takes.
    Q_INVOKABLE QVariantMap settingDescription(const QString& key) const { return SettingsSchema::describe(key); }
public slots:
    void exitRequest() { record("exitRequest()"); }
    void rebootRequest() { record("rebootRequest()"); }
    void resetCardIssuer() { record("resetCardIssuer()"); }
    void shutdownRequest() { record("shutdownRequest()"); }
    void settingsLogoutRequest() { record("settingsLogoutRequest()"); }
    void resetSessionTimer() { record("resetSessionTimer()"); }
};
