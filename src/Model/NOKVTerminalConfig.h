/*
 * Exposes three settings as Qt properties, each with a getter, a setter and a notify signal, so
 * property bindings follow their changes.
 */
#pragma once

#include <QObject>
#include <QUrl>

// The validation service's own configuration: where the on-board unit's
// broker is and how pass-back is checked.
class NOKVTerminalConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl obuUrl READ obuUrl WRITE setObuUrl NOTIFY obuUrlChanged)
    Q_PROPERTY(int passbackSecs READ passbackSecs WRITE setPassbackSecs NOTIFY passbackSecsChanged)
    Q_PROPERTY(bool passbackQrEnabled READ passbackQrEnabled WRITE setPassbackQrEnabled NOTIFY passbackQrEnabledChanged)

public:
    // Until set, the URL is empty, the seconds are 0 and QR pass-back is off.
    explicit NOKVTerminalConfig(QObject* parent = nullptr);

    QUrl obuUrl() const { return m_obuUrl; }
    int passbackSecs() const { return m_passbackSecs; }
    bool passbackQrEnabled() const { return m_passbackQrEnabled; }

    void setObuUrl(const QUrl& url);
    void setPassbackSecs(int secs);
    void setPassbackQrEnabled(bool enabled);

signals:
    void obuUrlChanged();
    void passbackSecsChanged();
    void passbackQrEnabledChanged();

private:
    QUrl m_obuUrl;
    int m_passbackSecs = 0;
    bool m_passbackQrEnabled = false;
};
