#pragma once

#include <QEvent>

#include <functional>

// Carries one callback to the thread that registered it.
class DeferredProxyEvent : public QEvent {
public:
    static constexpr QEvent::Type EventType = QEvent::Type(QEvent::User + 123);

    explicit DeferredProxyEvent(std::function<void()> eventFunc);

    std::function<void()> m_eventFunc;
};
