/*
 * Answers the system inspector's topics under the service base. Get requests republish fixed
 * version, status and statistics documents, and audio/set and the console change the volume.
 * audio/play records the last sound, while shutdown and reboot requests are counted and answered
 * as completed without doing anything. publishState pushes every retained document at once,
 * handleMessage routes incoming topics by their suffix after the base, and the volume, sound and
 * request counters feed summary.
 */
#include "InspectorService.h"

#include "CommandConsole.h"

#include <QDebug>
#include <QJsonArray>

namespace {
const char* const Version = "1.0.4";
}

InspectorService::InspectorService(ServiceLink& link, const QString& base, QObject* parent)
    : SimulatedService(link, "Inspector", base, parent)
{
}

void InspectorService::subscribe()
{
    // Each of these topics only asks for the matching retained document to be sent again.
    for (const char* get : {"/info/get", "/status/get", "/audio/get", "/stats/cpu/get",
                            "/stats/memory/get", "/stats/disk/get"})
        listen(get);
    listen("/audio/set");
    listen("/audio/play");
    // The single-level wildcard accepts any last topic level under each request path.
    listen("/power/shutdown/request/+");
    listen("/power/reboot/request/+");
}

void InspectorService::publishState()
{
    publishJson("/info", QJsonObject{{"service", QJsonObject{{"version", Version}}}}, true);
    publishJson("/status", QJsonObject{{"service", true}}, true);
    publishAudio();
    for (const char* which : {"cpu", "memory", "disk"})
        publishStats(which);
}

void InspectorService::publishAudio()
{
    publishJson("/audio", QJsonObject{{"internal", QJsonObject{{"volume", m_volume}}}}, true);
}

void InspectorService::publishStats(const QString& which)
{
    // The figures are fixed; any name other than cpu or memory gets the disk layout, keyed by
    // mount point.
    QJsonObject stats;
    if (which == "cpu")
        stats = {{"cores", 4}, {"usage", 12.5}, {"load", QJsonArray{0.31, 0.27, 0.22}}};
    else if (which == "memory")
        stats = {{"total", 2048000}, {"used", 812000}, {"available", 1236000}};
    else
        stats = {{"/", QJsonObject{{"total", 7634944}, {"used", 2315264}, {"available", 5319680}}}};
    publishJson("/stats/" + which, stats, true);
}

bool InspectorService::handleMessage(const QString& topic, const QByteArray& payload)
{
    // Matching on the base plus a slash keeps a base that is only a prefix of a longer one from
    // matching its topics.
    if (!topic.startsWith(base() + "/"))
        return false;

    // The suffix keeps its leading slash, so base + "/stats/cpu/get" gives "/stats/cpu/get".
    const QString suffix = topic.mid(base().size());
    QString id;
    QJsonObject doc;
    if (suffix == "/info/get") {
        publishJson("/info", QJsonObject{{"service", QJsonObject{{"version", Version}}}}, true);
    } else if (suffix == "/status/get") {
        publishJson("/status", QJsonObject{{"service", true}}, true);
    } else if (suffix == "/audio/get") {
        publishAudio();
    } else if (suffix.startsWith("/stats/") && suffix.endsWith("/get")) {
        // Section 2 of "/stats/cpu/get" is "cpu", because section 0 is the empty text before the
        // first slash.
        publishStats(suffix.section('/', 2, 2));
    } else if (suffix == "/audio/set") {
        if (parseObject(topic, payload, &doc)) {
            const QJsonValue value = doc.value("internal").toObject().value("volume");
            // Only a number is taken, and it is clamped to 0..100, so a request for 150 leaves the
            // volume at 100; a missing or non-numeric value keeps the old volume.
            if (value.isDouble())
                m_volume = std::clamp(value.toInt(), 0, 100);
            else
                qWarning().noquote().nospace() << tag() << "WARN: No volume for 'internal'";
        }
        // Logged and published even when the payload did not parse, so the sender always sees the
        // volume in force.
        qInfo().noquote().nospace() << tag() << "Volume : " << m_volume << "%";
        publishAudio();
    } else if (suffix == "/audio/play") {
        if (!parseObject(topic, payload, &doc))
            return true;
        const QString device = doc.value("device").toString();
        const QString file = doc.value("filepath").toString();
        // Playback works only on the sound card named internal and needs a file path; a refused
        // play changes no counter.
        if (device != "internal" || file.isEmpty()) {
            qWarning().noquote().nospace() << tag() << "WARN: Cannot play '" << file
                                           << "' on sound card '" << device << "'";
            return true;
        }
        m_lastSound = file;
        ++m_soundsPlayed;
        qInfo().noquote().nospace() << tag() << "Playing " << file << " at " << m_volume << "%";
    } else if (isRequest(topic, "/power/shutdown", &id)) {
        ++m_shutdowns;
        qWarning().noquote().nospace() << tag() << "System shutdown requested (simulated: nothing happens)";
        // Only the counter records the request; the response reports completion regardless.
        respond("/power/shutdown", id, QJsonObject{{"completed", true}});
    } else if (isRequest(topic, "/power/reboot", &id)) {
        ++m_reboots;
        qWarning().noquote().nospace() << tag() << "System reboot requested (simulated: nothing happens)";
        respond("/power/reboot", id, QJsonObject{{"completed", true}});
    } else {
        // Unknown suffixes under the base return false, while every branch above returns true,
        // even when its payload was refused.
        return false;
    }
    return true;
}

QList<ConsoleCommand> InspectorService::commands()
{
    return {
        {"inspector volume", "<0-100>", "the volume changes on the device itself",
         [this](const QStringList& args, const QString&) {
             int volume = 0;
             // The console volume must be exactly one whole number from 0 to 100; unlike
             // audio/set, nothing is clamped.
             if (args.size() != 1 || !CommandConsole::parseInt(args.first(), 0, 100, &volume))
                 return ConsoleCommand::fail("usage: inspector volume <0-100>");
             m_volume = volume;
             publishAudio();
             return ConsoleCommand::done("volume " + args.first() + "%");
         }},
        serviceCommand("inspector", "system inspector"),
    };
}

QString InspectorService::summary() const
{
    // An empty last sound shows as "-".
    return QStringLiteral("inspector: service %1, volume %2%, sounds played %3 (last %4), "
                          "shutdown requests %5, reboot requests %6")
        .arg(isServiceUp() ? "up" : "down")
        .arg(m_volume)
        .arg(m_soundsPlayed)
        .arg(m_lastSound.isEmpty() ? QStringLiteral("-") : m_lastSound)
        .arg(m_shutdowns)
        .arg(m_reboots);
}
