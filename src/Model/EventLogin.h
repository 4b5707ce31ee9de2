#pragma once

#include "Event.h"

struct User;

// A technician opened a maintenance session.
class EventLogin : public Event {
    Q_OBJECT
public:
    explicit EventLogin(const User* user, QObject* parent = nullptr);
    ~EventLogin() override;

private:
    EventLogin(const User* user, const QDateTime& now, QObject* parent);
};
