#pragma once

#include "BenchProbe.h"
#include "BenchTable.h"

#include <QString>
#include <QTemporaryDir>

class BenchProcess;

// Every figure of the benchmark, each measured on the program and on its
// floor in the same run, interleaved, and repeated.
class BenchFigures {
public:
    struct Options {
        QString program;
        QString mqttFloor;
        QString quickFloor;
        quint16 port = 0;
        // The broker of the start-up figures, run with mosquitto's own defaults
        // as on a kiosk; the other figures use one that sends every packet at
        // once, for the floors' sake.
        quint16 startPort = 0;
        int messages = 10000;     // status messages per burst
        int bursts = 5;
        int rate = 10000;         // status messages per second
        int tickets = 200;        // ticket round trips of each side
        int starts = 5;           // starts of each program
        int rssWaitMs = 10000;
        int heldEvents = 1000;
        int eventSamples = 30;
    };

    BenchFigures(const Options &options, BenchTable &table);

    // A figure that could not be measured says why in the log and leaves
    // its row out; each returns false then.
    bool measureMessages();
    bool measureStarts();
    bool measureEventStore();
    bool measureEventPage();

private:
    bool prepareProgramDir();
    QStringList programArguments(quint16 port) const;
    // Publishes until an answer comes on answerTopic, which shows that the
    // one who answers is connected and subscribed; false after msec.
    bool answers(const QString &topic, const QByteArray &payload, const QString &answerTopic, int msec);
    QString eventStoreDir(const QString &name, int events) const;

    Options m_options;
    BenchTable &m_table;
    BenchProbe m_probe;
    BenchProbe m_startProbe;
    QTemporaryDir m_dir;
    bool m_probeReady = false;
    bool m_startProbeReady = false;
};
