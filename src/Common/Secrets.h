#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>

// The one place that decides what is secret and how a secret is shown: the
// broker password, the maintenance PIN, the on-board unit's password and any
// member whose name says password or pin. Every log line and publication that
// may carry one goes through here.
class Secrets {
public:
    // Shown instead of a secret that is set; an empty secret stays empty.
    static const QString Mask;

    // True for names such as "password", "obu_password", "settingsPin",
    // "gui/settingsPin" or "PIN"; false for "passbackTime" or "mapping".
    static bool isSecretName(const QString& name);

    static QString mask(const QString& value);
    // Objects and arrays with every secret member masked, at any depth.
    static QJsonValue masked(const QJsonValue& value);
    // A URL with its password masked.
    static QString maskedUrl(const QUrl& url);
    // Text that may hold JSON (whole, cut short or broken) or URLs with a
    // password: secret members and URL passwords masked, the rest unchanged.
    static QByteArray maskedText(const QByteArray& text);
    static QString maskedText(const QString& text);
};
