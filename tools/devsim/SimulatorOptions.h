#pragma once

#include <QString>
#include <QStringList>

// Everything the simulator is started with. The defaults match the terminal
// UI's default configuration and a broker on this machine.
class SimulatorOptions {
public:
    QString host = "127.0.0.1";
    quint16 port = 1883;
    QString username;
    QString password;
    QString clientId;  // empty: "novk-devsim_" and the process id

    QString dizBase = "quvo/diz";
    QString barcodeBase = "quvo/barcode";
    QString boardBase = "quvo/board";
    QString inspectorBase = "quvo/inspector";
    QString networkBase = "quvo/network";
    QString deviceBase = "quvo/device";
    QString rfidBase = "quvo/rfid";
    QString dispenserBase = "quvo/dispenser";
    // The simulator's own topics: "/command", "/command/reply", "/status".
    QString controlBase = "quvo/devsim";

    int takeDelayMs = 3000;
    int motionMs = 400;
    int detectMs = 300;
    int stackCount = 50;
    int stackCapacity = 50;
    int updateStepMs = 500;
    int updateCheckMs = 1000;
    int ntpSyncMs = 1500;
    bool console = true;
    bool verbose = false;

    enum class Outcome { Run, Exit, Error };
    // Parses the arguments (the program name first). On Exit (help, version)
    // or Error, *message holds the text to print.
    Outcome parse(const QStringList& arguments, QString* message);

    // Only this machine's own addresses may be reached.
    static bool isLoopback(const QString& host);
};
