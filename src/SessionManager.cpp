/*
 * Keeps a user list rebuilt from configuration, one session timer, and the state of the PIN
 * lockout. loginRequest checks the lockout timer first and then matches the PIN against the users.
 * A match clears the wrong-PIN count and starts the session timer; a miss adds to the count, and
 * at the limit starts the lockout together with a one-second countdown ticker. A session ends
 * through logoutRequest, which is called directly or from the session timeout, or when a
 * configuration reload drops the logged-in user's id.
 */
#include "SessionManager.h"

#include "Config.h"

#include <QDebug>

SessionManager::SessionManager(Config& config, QObject* parent)
    : SessionManager(config, kDefaultSessionLengthMs, parent)
{
}

SessionManager::SessionManager(Config& config, int sessionLengthMs, QObject* parent)
    : SessionManager(config, sessionLengthMs, LoginLimits(), parent)
{
}

SessionManager::SessionManager(Config& config, int sessionLengthMs, const LoginLimits& limits, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_limits(limits)
{
    m_timer.setInterval(sessionLengthMs);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SessionManager::onExpired);
    m_lockout.setSingleShot(true);
    m_lockout.setInterval(m_limits.lockoutMs);
    // The lockout's end also runs onLockoutTick, so the countdown reaches 0 and the ticker stops
    // exactly then, not up to a second later.
    connect(&m_lockout, &QTimer::timeout, this, &SessionManager::onLockoutTick);
    m_lockoutTick.setInterval(1000);
    connect(&m_lockoutTick, &QTimer::timeout, this, &SessionManager::onLockoutTick);
    connect(&m_config, &Config::configChanged, this, &SessionManager::loadUsers);
    // Loaded once here and again on every configuration change, which may replace the settings
    // PIN.
    loadUsers();
}

bool SessionManager::sessionActive() const { return m_activeUser != nullptr; }

// QTimer::remainingTime returns -1 when the timer is not running, for example when no one is
// logged in.
int SessionManager::remainingTime() const { return m_timer.remainingTime(); }

const User* SessionManager::user() const { return m_activeUser; }

int SessionManager::lockoutSeconds() const { return m_lockoutSeconds; }

void SessionManager::loginRequest(const QString& pin)
{
    qInfo().noquote().nospace() << "[SessionManager] Login requested with PIN";
    // Only the length: the PIN itself must never reach the log.
    qDebug().noquote().nospace() << "[SessionManager] Entered PIN    : " << QString(pin.size(), QLatin1Char('*'));

    if (m_lockout.isActive()) {
        qWarning().noquote().nospace() << "[SessionManager] WARN: Login locked for " << m_lockoutSeconds
                                       << " more sec(s), PIN not checked";
        refuse(QStringLiteral("Login locked after %1 wrong PINs in a row, PIN not checked").arg(m_limits.attempts));
        return;
    }

    for (const User& user : qAsConst(m_users)) {
        // An empty PIN, entered or configured, opens nothing.
        if (pin.isEmpty() || user.pin != pin)
            continue;
        m_wrongInARow = 0;
        m_timer.start();
        // Points into m_users, so it stays valid only until loadUsers rebuilds the vector, which
        // re-points it.
        m_activeUser = &user;
        qInfo().noquote().nospace() << "[SessionManager] User logged-in : " << user.name << ", " << user.surname;
        emit accessGranted();
        emit sessionActiveChanged();
        return;
    }
    ++m_wrongInARow;
    qWarning().noquote().nospace() << "[SessionManager] WARN: User entered wrong pin";
    QString reason = QStringLiteral("Wrong PIN (%1 of %2 in a row)").arg(m_wrongInARow).arg(m_limits.attempts);
    // With the default limit of 5, the fifth miss in a row locks the login. The count is reset, so
    // the first try after the unlock counts as 1 of 5.
    if (m_wrongInARow >= m_limits.attempts) {
        m_wrongInARow = 0;
        m_lockout.start();
        m_lockoutTick.start();
        // Rounded up, so a part second is never shown as 0. For example, 60000 ms gives 60 and
        // 1500 ms gives 2.
        const int seconds = (m_limits.lockoutMs + 999) / 1000;
        qWarning().noquote().nospace() << "[SessionManager] WARN: " << m_limits.attempts
                                       << " wrong PINs in a row, login locked for " << seconds << " sec(s)";
        reason += QStringLiteral(", login locked for %1 s").arg(seconds);
        m_lockoutSeconds = seconds;
        emit lockoutSecondsChanged();
    }
    refuse(reason);
}

void SessionManager::refuse(const QString& reason)
{
    emit loginFailed(reason);
    emit accessDenied();
}

void SessionManager::onLockoutTick()
{
    // Also rounded up: 59001 ms left shows 60. Once the lockout timer has stopped, the count is 0
    // and the ticker stops.
    const int seconds = m_lockout.isActive() ? (m_lockout.remainingTime() + 999) / 1000 : 0;
    if (!m_lockout.isActive()) {
        m_lockoutTick.stop();
        qInfo().noquote().nospace() << "[SessionManager] Login unlocked";
    }
    // The ticker fires every second, but the signal goes out only when the shown count actually
    // moves.
    if (seconds == m_lockoutSeconds)
        return;
    m_lockoutSeconds = seconds;
    emit lockoutSecondsChanged();
}

void SessionManager::logoutRequest()
{
    if (!m_activeUser)
        return;
    qInfo().noquote().nospace() << "[SessionManager] User logged-out : " << m_activeUser->name << ", "
                                << m_activeUser->surname;
    m_timer.stop();
    m_activeUser = nullptr;
    emit sessionActiveChanged();
}

void SessionManager::resetTimer()
{
    // Without a session there is nothing to extend; a running timer would only report a bogus expiry.
    if (m_activeUser)
        m_timer.start();
}

void SessionManager::onExpired()
{
    qWarning().noquote().nospace() << "[SessionManager] Session expired";
    logoutRequest();
}

void SessionManager::loadUsers()
{
    // Captured before the clear, because clearing m_users leaves m_activeUser pointing at a
    // destroyed entry.
    const int activeId = m_activeUser ? m_activeUser->id : -1;
    const bool wasActive = m_activeUser != nullptr;

    m_activeUser = nullptr;
    m_users.clear();
    // The only user is id 0, whose PIN comes from configuration. An empty configured PIN never
    // matches, because an empty entered PIN is skipped and a non-empty one differs from it.
    m_users.append({ 0, "QUVO", "Admin", m_config.get("gui/settingsPin").toString() });

    if (!wasActive)
        return;
    // A running session goes on with the rebuilt entry of the same user.
    for (const User& user : qAsConst(m_users)) {
        if (user.id == activeId)
            m_activeUser = &user;
    }
    if (!m_activeUser) {
        qInfo().noquote().nospace() << "[SessionManager] User " << activeId << " no longer exists, session ended";
        // Stopping the timer keeps the session timeout from later logging out a session that has
        // already ended.
        m_timer.stop();
        emit sessionActiveChanged();
    }
}
