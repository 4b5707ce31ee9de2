/*
 * Builds the event that carries one posted callback to a proxy object.
 */
#include "DeferredProxyEvent.h"

#include <utility>

DeferredProxyEvent::DeferredProxyEvent(std::function<void()> eventFunc)
    : QEvent(EventType)
    , m_eventFunc(std::move(eventFunc))
{
}
