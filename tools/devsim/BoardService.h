/*
 * Declares the simulated I/O board service, a SimulatedService holding the ignition input, board
 * sensor readings, display brightness with its mode and light-sensor value, audio mute,
 * per-peripheral power switches, and the last LED and buzzer commands. Getters expose this state,
 * and setters take ignition and light-sensor changes. Its subscribe, publishState, handleMessage,
 * commands and summary overrides plug it into the same routing and console as the other services.
 */
#pragma once

#include "SimulatedService.h"

#include <QElapsedTimer>

// The I/O board: ignition input, board sensors, display brightness and the
// ambient light sensor, audio mute, the peripherals' power switches, the
// signal LEDs and the buzzer.
class BoardService : public SimulatedService {
    Q_OBJECT
public:
    BoardService(ServiceLink& link, const QString& base, QObject* parent = nullptr);

    bool ignition() const { return m_ignition; }
    int brightness() const { return m_brightness; }
    QString brightnessMode() const { return m_mode; }
    bool muted() const { return m_mute; }
    int delayShutdownFor() const { return m_delayShutdownFor; }
    // Keys absent from m_power read as false, because a missing QJsonValue converts to false.
    bool peripheralPower(const QString& key) const { return m_power.value(key).toBool(); }
    // The last LED and buzzer commands, as received.
    QString led() const { return m_led; }
    QString buzzer() const { return m_buzzer; }

    void setIgnition(bool on);
    void setLightSensor(int value);

    void subscribe() override;
    void publishState() override;
    QList<ConsoleCommand> commands() override;
    QString summary() const override;

protected:
    bool handleMessage(const QString& topic, const QByteArray& payload) override;
    bool reportsLiveness() const override { return true; }

private:
    void publishInfo();
    void publishStatus();
    void publishConfig();
    void publishDisplay();
    void publishPower();
    void publishAudio();
    void applyDisplay(const QJsonObject& doc);
    void applyPower(const QJsonObject& doc);
    void onLedPlay(const QJsonObject& doc);
    void onBuzzer(const QJsonObject& doc);
    int autoBrightness() const;

    bool m_active = true;
    bool m_ignition = true;
    QString m_poleId = "SIM-POLE-07";
    double m_temperature = 41.5;
    double m_voltage = 24.2;
    bool m_rtcFailed = false;
    int m_delayShutdownFor = 60;
    int m_brightness = 80;
    int m_sensor = 420;
    QString m_mode = "manual";
    QJsonObject m_power;
    bool m_mute = false;
    QString m_led = "off";
    QString m_buzzer = "silent";
    QElapsedTimer m_uptime;
};
