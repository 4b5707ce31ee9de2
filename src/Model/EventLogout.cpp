/*
 * Records a session's end; the description is only the date line, matching the timestamp.
 */
#include "EventLogout.h"

EventLogout::EventLogout(QObject* parent)
    : EventLogout(QDateTime::currentDateTime(), parent)
{
}

EventLogout::EventLogout(const QDateTime& now, QObject* parent)
    : Event("General", "Maintenance logout", "Date : " + now.toString(Qt::TextDate), now, parent)
{
}

EventLogout::~EventLogout() = default;
