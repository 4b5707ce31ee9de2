#pragma once

#include "User.h"

#include <QObject>
#include <QTimer>
#include <QVector>

class Config;

// Who is logged in to the maintenance area, and for how long: a PIN login
// opens a session that ends by itself after its length unless extended.
// Wrong PINs in a row lock the login for a while, so that the PIN cannot be
// guessed at the lane; an empty PIN never logs in.
class SessionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sessionActive READ sessionActive NOTIFY sessionActiveChanged)
    Q_PROPERTY(int lockoutSeconds READ lockoutSeconds NOTIFY lockoutSecondsChanged)
public:
    static constexpr int kDefaultSessionLengthMs = 600000;

    // How many wrong PINs in a row lock the login, and for how long.
    struct LoginLimits {
        int attempts = 5;
        int lockoutMs = 60000;
    };

    explicit SessionManager(Config& config, QObject* parent = nullptr);
    SessionManager(Config& config, int sessionLengthMs, QObject* parent = nullptr);
    SessionManager(Config& config, int sessionLengthMs, const LoginLimits& limits, QObject* parent = nullptr);

    bool sessionActive() const;
    int remainingTime() const;
    const User* user() const;
    // Seconds until the login takes PINs again, counted up; 0 when it does.
    int lockoutSeconds() const;
    LoginLimits loginLimits() const { return m_limits; }

public slots:
    void loginRequest(const QString& pin);
    void logoutRequest();
    void resetTimer();

signals:
    void sessionActiveChanged();
    void accessGranted();
    void accessDenied();
    void expired();
    // A refused login: why, in words for the event log (never the PIN).
    void loginFailed(const QString& reason);
    void lockoutSecondsChanged();

private slots:
    void onExpired();
    void loadUsers();
    void onLockoutTick();

private:
    void refuse(const QString& reason);

    Config& m_config;
    QTimer m_timer;
    LoginLimits m_limits;
    int m_wrongInARow = 0;
    QTimer m_lockout;       // runs while the login is locked
    QTimer m_lockoutTick;   // counts the seconds down for the login page
    int m_lockoutSeconds = 0;
    const User* m_activeUser = nullptr;
    QVector<User> m_users;
};
