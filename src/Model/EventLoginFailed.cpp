/*
 * Records a refused login: the given reason, then a date line, with the same moment as its
 * timestamp.
 */
#include "EventLoginFailed.h"

EventLoginFailed::EventLoginFailed(const QString& reason, QObject* parent)
    : EventLoginFailed(reason, QDateTime::currentDateTime(), parent)
{
}

EventLoginFailed::EventLoginFailed(const QString& reason, const QDateTime& now, QObject* parent)
    : Event("General", "Maintenance login failed", reason + "\nDate : " + now.toString(Qt::TextDate), now, parent)
{
}

EventLoginFailed::~EventLoginFailed() = default;
