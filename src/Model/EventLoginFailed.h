#pragma once

#include "Event.h"

// A maintenance login was refused: a wrong or empty PIN, or a login while
// locked after too many wrong ones. Never holds the PIN entered.
class EventLoginFailed : public Event {
    Q_OBJECT
public:
    explicit EventLoginFailed(const QString& reason, QObject* parent = nullptr);
    ~EventLoginFailed() override;

private:
    EventLoginFailed(const QString& reason, const QDateTime& now, QObject* parent);
};
