/*
 * Talks to the inspector service: it tracks the service's version, its online status and the
 * volume of one sound card, and it sends audio, power and statistics requests. The constructor
 * routes the info, status and audio reports to handlers, swallows the statistics topics, and sets
 * up a single-shot timer whose timeout calls systemShutdown(). Power requests check the broker
 * connection, announce the start through a signal, then publish after m_requestDelay; a failure at
 * either step emits powerRequestFailed. Play requests are cached by file path, so each body is
 * serialised once.
 */
#include "Inspector.h"

#include "MqttClient.h"
#include "MqttConnection.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace manager {

namespace {

// The sound card the program plays on and whose volume it sets.
const QString SoundCard = QStringLiteral("internal");

} // namespace

// The play topic is built once here, because audioPlay() publishes to it on every call.
Inspector::Inspector(MqttClient& mqtt, const QString& base, QObject* parent)
    : ServiceProxy(mqtt, base, parent)
    , m_playTopic(base + QStringLiteral("/audio/play"))
{
    setLogTag(QStringLiteral("[Inspector] "));
    setRefreshOnConnect(true);

    using namespace std::placeholders;
    routeSuffix(QStringLiteral("/info"), std::bind(&Inspector::onInfoReceived, this, _1, _2));
    routeSuffix(QStringLiteral("/status"), std::bind(&Inspector::onStatusReceived, this, _1, _2));
    routeSuffix(QStringLiteral("/audio"), std::bind(&Inspector::onAudioReceived, this, _1, _2));
    // The statistics are requested and accepted, but their documents are not read.
    routeContaining(base + QStringLiteral("/stats"), [](const QJsonObject&, const QString&) {});

    m_shutdownTimer.setSingleShot(true);
    connect(&m_shutdownTimer, &QTimer::timeout, this, &Inspector::systemShutdown);

    subscribe();
}

void Inspector::subscribe()
{
    QStringList topics;
    for (const char* suffix : { "/info", "/status", "/audio", "/stats/cpu", "/stats/memory", "/stats/disk" })
        topics << base() + QLatin1String(suffix);
    subscribeTopics(topics);
}

// Reads the card's entry, which is 0 before any audio report.
int Inspector::audioVolume() const
{
    return m_audio.value(SoundCard).toInt();
}

void Inspector::setStatus(const QString& status)
{
    if (status == m_status)
        return;
    logInfo() << "Status changed : " << status;
    m_status = status;
    emit statusChanged();
}

// Only the version is kept, and infoChanged is emitted on every report, even when the version is
// the same.
void Inspector::onInfoReceived(const QJsonObject& message, const QString& topic)
{
    logInfo() << "Processing info topic " << topic;
    const QJsonObject service = message.value(QStringLiteral("service")).toObject();
    m_info.insert(QStringLiteral("version"), service.value(QStringLiteral("version")).toString());
    emit infoChanged();
}

void Inspector::onStatusReceived(const QJsonObject& message, const QString& topic)
{
    logInfo() << "Processing status topic " << topic;
    setStatus(message.value(QStringLiteral("service")).toBool() ? QStringLiteral("online") : QStringLiteral("offline"));
}

// The volume is compared with the stored one, and a missing entry reads as 0, so a first report of
// 0 emits nothing.
void Inspector::onAudioReceived(const QJsonObject& message, const QString& topic)
{
    Q_UNUSED(topic)
    const int volume = message.value(SoundCard).toObject().value(QStringLiteral("volume")).toInt();
    if (volume == audioVolume())
        return;
    m_audio.insert(SoundCard, volume);
    emit audioVolumeChanged();
}

// Asks for audio and the three statistics; info and status are not requested here.
void Inspector::refresh()
{
    logDebug() << "Refreshing data";
    for (const char* suffix : { "/audio/get", "/stats/memory/get", "/stats/disk/get", "/stats/cpu/get" })
        publishJson(QLatin1String(suffix), QJsonObject());
}

// For 40 this sends {"internal":{"volume":40}}. The stored volume changes only when the service
// reports back on /audio.
void Inspector::setAudioVolume(int value)
{
    logInfo() << "Setting '" << SoundCard << "' audio volume : " << value << "%";
    const QJsonObject card { { "volume", value } };
    publishJson(QStringLiteral("/audio/set"), QJsonObject { { SoundCard, card } });
}

void Inspector::audioPlay(const QString& file)
{
    // Someone waits for the sound: the request goes out before the line is
    // written, and the request for each of the few sound files is built once.
    auto request = m_playRequests.constFind(file);
    if (request == m_playRequests.constEnd()) {
        const QJsonObject body { { "device", SoundCard }, { "filepath", file } };
        request = m_playRequests.insert(file, QJsonDocument(body).toJson());
    }
    publishTo(m_playTopic, *request);
    logInfo() << "Playing audio file (card='" << SoundCard << "') : " << file;
}

void Inspector::systemReboot()
{
    logInfo() << "Requesting System reboot";
    requestPower(QStringLiteral("/power/reboot/request/1"), "reboot");
}

void Inspector::systemShutdown()
{
    logInfo() << "Requesting System shutdown";
    requestPower(QStringLiteral("/power/shutdown/request/1"), "shutdown");
}

// The started signal goes out at once, and the publish follows m_requestDelay ms later. If
// publishEmpty() returns false, powerRequestFailed follows the started signal that has already
// been emitted.
void Inspector::requestPower(const QString& suffix, const char* what)
{
    const QString name = QString::fromLatin1(what);
    const auto failed = [this, name](const QString& reason) {
        logCritical() << "ERROR: Failed to send System " << name << " request";
        emit powerRequestFailed(name, reason);
    };
    // The screen would say the device is going down while it stays up.
    const MqttConnection* connection = mqtt().connection();
    if (!connection || connection->state() != MqttConnection::Connected) {
        failed(QStringLiteral("Not connected to the broker"));
        return;
    }
    if (name == QLatin1String("reboot"))
        emit systemRebootStarted();
    else
        emit systemShutdownStarted();
    // One timer per call: every call sends its own request.
    QTimer::singleShot(m_requestDelay, this, [this, suffix, failed] {
        if (!publishEmpty(suffix))
            failed(QStringLiteral("The request could not be sent"));
    });
}

// While a shutdown is scheduled, further calls are ignored, so a new delay needs abortShutdown()
// first. For example, 600 becomes 600000 ms, -5 becomes 0 (shutdown on the next timer pass), and
// the upper bound is 2147483 s.
void Inspector::scheduleShutdown(int sec)
{
    if (m_shutdownTimer.isActive())
        return;
    // A timer refuses negative intervals and the milliseconds must fit an int:
    // out-of-range delays from the settings still schedule a shutdown.
    sec = qBound(0, sec, std::numeric_limits<int>::max() / 1000);
    logInfo() << "Scheduling System shutdown in : " << sec << " sec(s)";
    m_shutdownTimer.start(sec * 1000);
}

// Only stops the timer; a shutdown request that has already been sent is not recalled.
void Inspector::abortShutdown()
{
    if (!m_shutdownTimer.isActive())
        return;
    logInfo() << "Aborting System shutdown";
    m_shutdownTimer.stop();
}

} // namespace manager
