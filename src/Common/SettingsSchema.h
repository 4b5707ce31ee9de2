#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QVector>

// What every setting of the program is: its key, type, default, the values it
// takes, whether it is secret, and whether it names a file on the kiosk (and
// so changes in the settings file only). The store, remote change sets, the
// settings file, the maintenance barcode and the settings pages all check
// values here.
class SettingsSchema {
public:
    enum class Type { Bool, Int, Text };
    // What a text must look like.
    enum class Format {
        AnyText,
        HostName,   // a host name or an IP address
        Topic,      // an MQTT topic without wildcards
        Colour,     // a colour name or #rrggbb
        Pin,        // empty (no login) or 4 to 12 digits
        Path,       // a file on the kiosk
        ServiceUrl, // scheme://[user[:password]@]host:port, port 1 to 65535
        IPv4,       // a dotted IPv4 address without leading zeros
    };

    struct Setting {
        QString key;               // "group/name"
        Type type = Type::Text;
        QVariant defaultValue;
        int minimum = 0;           // Int only
        int maximum = 0;
        QStringList allowed;       // Text: the only values taken, when not empty
        Format format = Format::AnyText;
        int maxLength = 256;       // Text only
        bool secret = false;
        bool localOnly = false;    // names a file on the kiosk: never changed remotely
    };

    static const QVector<Setting>& all();
    // Null for a key no setting has.
    static const Setting* find(const QString& key);
    static QVariantMap defaults();
    // Described secrets, and any other key whose name says password or pin.
    static bool isSecret(const QString& key);

    // A value in the setting's own type. A JSON value must already have the
    // right type (a number for a number); text from a file or the command
    // line is read as the type. On failure returns an invalid QVariant and
    // says why in reason.
    static QVariant fromValue(const Setting& setting, const QVariant& value, QString* reason);
    static QVariant fromText(const Setting& setting, const QVariant& text, QString* reason);
    // Empty when value fits the setting key, otherwise why not.
    static QString problem(const QString& key, const QVariant& value);

    // What the settings pages need of a setting: "minimum", "maximum" and
    // "allowed" (empty for a key no setting has).
    static QVariantMap describe(const QString& key);

    // A value for a log line or an error document: secrets masked, long
    // texts cut short.
    static QString shown(const QString& key, const QVariant& value);

    // Empty when text has the format, otherwise why not.
    static QString checkFormat(Format format, const QString& text);

private:
    static QString checkText(const Setting& setting, const QString& text);
};
