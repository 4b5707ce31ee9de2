/*
 * Declares the proxy object for the I/O board service, built on ServiceProxy with an MQTT client
 * and a topic base string. Its Q_PROPERTY list exposes the board state to Qt's property system,
 * each property with its own NOTIFY signal, and only the writable ones have setters. Incoming
 * messages go to the private onXxxReceived handlers, each taking the JSON object and the topic it
 * came on, and the members below them hold what the service has reported.
 */
#pragma once

#include "ServiceProxy.h"

#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace manager {

// The I/O board service: ignition, pole identifier, board sensors, display
// brightness, audio mute, peripheral power, signal LEDs and buzzer.
//
// State arrives only on the service's topics; the command slots publish and
// leave the mirrored state alone until the service reports the result.
class Board : public ServiceProxy {
    Q_OBJECT
    Q_PROPERTY(bool ignition READ ignition NOTIFY ignitionChanged)
    Q_PROPERTY(QString poleId READ poleId NOTIFY poleIdChanged)
    Q_PROPERTY(double temperature READ temperature NOTIFY temperatureChanged)
    Q_PROPERTY(double voltage READ voltage NOTIFY voltageChanged)
    Q_PROPERTY(int displayBrightness READ displayBrightness WRITE setDisplayBrightness NOTIFY displayBrightnessChanged)
    Q_PROPERTY(QString displayBrightnessMode READ displayBrightnessMode WRITE setDisplayBrightnessMode NOTIFY
                   displayBrightnessModeChanged)
    Q_PROPERTY(int ambientLightSensor READ ambientLightSensor NOTIFY ambientLightSensorChanged)
    Q_PROPERTY(QVariantMap info READ info NOTIFY infoChanged)
    Q_PROPERTY(bool audioEnabled READ audioEnabled WRITE setAudioEnabled NOTIFY audioEnabledChanged)
    Q_PROPERTY(QVariantList peripherals READ peripherals WRITE setPeripherals NOTIFY peripheralsChanged)
    Q_PROPERTY(bool rtcFailed READ rtcFailed NOTIFY rtcFailedChanged)
    Q_PROPERTY(int delayShutdownFor READ delayShutdownFor WRITE setDelayShutdownFor NOTIFY delayShutdownForChanged)

public:
    Board(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

    // "" until the service is first heard of, then "online", "offline" or "error".
    QString status() const { return m_status; }

    bool ignition() const;
    QString poleId() const;
    double temperature() const;
    double voltage() const;
    // uptime() has uptimeChanged and status() has statusChanged, but neither is a Q_PROPERTY, so
    // property bindings cannot read them; connect to their signals directly.
    int uptime() const;
    bool rtcFailed() const;

    int displayBrightness() const;
    QString displayBrightnessMode() const;
    int ambientLightSensor() const;

    QVariantMap info() const { return m_info; }
    bool audioEnabled() const;
    // The only getter backed by a plain int member; setDelayShutdownFor() is both a slot and the
    // WRITE accessor of the delayShutdownFor property.
    int delayShutdownFor() const { return m_delayShutdownFor; }

    // One {"item", "descr", "value"} map per peripheral the service reported.
    QVariantList peripherals() const;
    // The list is the service's to change: only logged.
    void setPeripherals(const QVariantList& list);

public slots:
    void refresh() override;

    // A slot that returns a value, so it can also be invoked by name through the meta-object
    // system; changes for one peripheral come with peripheralPowerChanged, which carries the
    // peripheral's name and its new value.
    bool peripheralPower(const QString& peripheral) const;
    void setPeripheralPower(const QString& peripheral, bool value);

    void setDelayShutdownFor(int sec);

    void setLedValid();
    void setLedInvalid();
    void setLedTestPattern();
    void setLedOff();

    void setDisplayBrightness(int value);
    void setDisplayBrightnessMode(const QString& value);
    void setAudioEnabled(bool value);

    // Without a repeat argument, repeat is 0; the on and off times are given in milliseconds.
    void playBuzzer(int onMsec, int offMsec, int repeat = 0);

signals:
    void statusChanged();
    void ignitionChanged();
    void poleIdChanged();
    void temperatureChanged();
    void voltageChanged();
    void uptimeChanged();
    void rtcFailedChanged();
    void displayBrightnessChanged();
    void displayBrightnessModeChanged();
    void ambientLightSensorChanged();
    void infoChanged();
    void audioEnabledChanged();
    void peripheralsChanged();
    // Unlike the other signals, this one carries arguments: the peripheral name and its power
    // value.
    void peripheralPowerChanged(const QString& peripheral, bool value);
    void delayShutdownForChanged();

private:
    void subscribe();
    void setStatus(const QString& status);

    void onInfoReceived(const QJsonObject& message, const QString& topic);
    void onStatusReceived(const QJsonObject& message, const QString& topic);
    void onConfigReceived(const QJsonObject& message, const QString& topic);
    void onDisplayReceived(const QJsonObject& message, const QString& topic);
    void onPowerReceived(const QJsonObject& message, const QString& topic);
    void onEventReceived(const QJsonObject& message, const QString& topic);
    void onAudioReceived(const QJsonObject& message, const QString& topic);

    void playLeds(const char* name, const QJsonObject& pattern);

    QVariantMap m_info;
    QString m_status;
    QJsonObject m_device;
    QJsonObject m_display;
    QJsonObject m_power;
    QVariantMap m_audio;
    // Holds 0 until a value is set or reported.
    int m_delayShutdownFor = 0;
};

} // namespace manager
