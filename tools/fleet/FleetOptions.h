#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The console's command line:
//
//   novk-fleet [options] list [TERM...]
//   novk-fleet [options] show ID
//   novk-fleet [options] apply CHANGES (ID... | --all | --filter TERM...)
class FleetOptions {
public:
    enum class Command { List, Show, Apply };

    // False with error() set when the line cannot be used; help() asks
    // for the usage text.
    bool parse(const QStringList& arguments);
    QString error() const { return m_error; }
    bool help() const { return m_help; }
    static QString usage();

    Command command = Command::List;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 1883;
    QString username;
    QString password;
    QString prefix = QStringLiteral("fleet");
    // How long the broker and the terminals may take, in milliseconds.
    int timeoutMs = 10000;
    bool progress = false;
    bool verbose = false;
    // Filter terms (list, apply --filter) or the terminals named (show, apply).
    QStringList terms;
    QStringList ids;
    bool all = false;
    QJsonObject changes;

private:
    bool fail(const QString& error);

    QString m_error;
    bool m_help = false;
};
