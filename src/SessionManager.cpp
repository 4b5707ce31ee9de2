#include "SessionManager.h"

#include "Config.h"

#include <QDebug>

SessionManager::SessionManager(Config& config, QObject* parent)
    : SessionManager(config, kDefaultSessionLengthMs, parent)
{
}

SessionManager::SessionManager(Config& config, int sessionLengthMs, QObject* parent)
    : QObject(parent)
    , m_config(config)
{
    m_timer.setInterval(sessionLengthMs);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SessionManager::onExpired);
    connect(&m_config, &Config::configChanged, this, &SessionManager::loadUsers);
    loadUsers();
}

bool SessionManager::sessionActive() const { return m_activeUser != nullptr; }

int SessionManager::remainingTime() const { return m_timer.remainingTime(); }

const User* SessionManager::user() const { return m_activeUser; }

void SessionManager::loginRequest(const QString& pin)
{
    qInfo().noquote().nospace() << "[SessionManager] Login requested with PIN";
    // Only the length: the PIN itself must never reach the log.
    qDebug().noquote().nospace() << "[SessionManager] Entered PIN    : " << QString(pin.size(), QLatin1Char('*'));

    for (const User& user : qAsConst(m_users)) {
        if (user.pin != pin)
            continue;
        m_timer.start();
        m_activeUser = &user;
        qInfo().noquote().nospace() << "[SessionManager] User logged-in : " << user.name << ", " << user.surname;
        emit accessGranted();
        emit sessionActiveChanged();
        return;
    }
    qWarning().noquote().nospace() << "[SessionManager] WARN: User entered wrong pin";
    emit accessDenied();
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
    const int activeId = m_activeUser ? m_activeUser->id : -1;
    const bool wasActive = m_activeUser != nullptr;

    m_activeUser = nullptr;
    m_users.clear();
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
        m_timer.stop();
        emit sessionActiveChanged();
    }
}
