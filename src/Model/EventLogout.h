#pragma once

#include "Event.h"

// A maintenance session ended (logout, expiry or ignition off).
class EventLogout : public Event {
    Q_OBJECT
public:
    explicit EventLogout(QObject* parent = nullptr);
    ~EventLogout() override;

private:
    EventLogout(const QDateTime& now, QObject* parent);
};
