/*
 * Builds the login event's description from the user's id and names and the moment of login.
 */
#include "EventLogin.h"

#include "User.h"

EventLogin::EventLogin(const User* user, QObject* parent)
    : EventLogin(user, QDateTime::currentDateTime(), parent)
{
}

// One moment serves both the description's date and the timestamp, so they agree; a null user
// leaves the three user fields empty.
EventLogin::EventLogin(const User* user, const QDateTime& now, QObject* parent)
    : Event("General", "Maintenance login",
            QString("User ID : %1\nFirst name : %2\nLast name : %3\nDate : %4")
                .arg(user ? QString::number(user->id) : QString(), user ? user->name : QString(),
                     user ? user->surname : QString(), now.toString(Qt::TextDate)),
            now, parent)
{
}

EventLogin::~EventLogin() = default;
