#pragma once

#include "User.h"

#include <QObject>
#include <QTimer>
#include <QVector>

class Config;

// Who is logged in to the maintenance area, and for how long: a PIN login
// opens a session that ends by itself after its length unless extended.
class SessionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool sessionActive READ sessionActive NOTIFY sessionActiveChanged)
public:
    static constexpr int kDefaultSessionLengthMs = 600000;

    explicit SessionManager(Config& config, QObject* parent = nullptr);
    SessionManager(Config& config, int sessionLengthMs, QObject* parent = nullptr);

    bool sessionActive() const;
    int remainingTime() const;
    const User* user() const;

public slots:
    void loginRequest(const QString& pin);
    void logoutRequest();
    void resetTimer();

signals:
    void sessionActiveChanged();
    void accessGranted();
    void accessDenied();
    void expired();

private slots:
    void onExpired();
    void loadUsers();

private:
    Config& m_config;
    QTimer m_timer;
    const User* m_activeUser = nullptr;
    QVector<User> m_users;
};
