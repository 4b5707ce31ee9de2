/*
 * Runs a posted callback when its event reaches the proxy object in that callback's thread.
 */
#include "DeferredProxyObject.h"

#include "DeferredProxyEvent.h"

DeferredProxyObject::DeferredProxyObject(QObject *parent)
    : QObject(parent)
{
}

bool DeferredProxyObject::event(QEvent *event)
{
    if (event->type() == DeferredProxyEvent::EventType) {
        auto *proxyEvent = static_cast<DeferredProxyEvent *>(event);
        // An event with an empty function is still accepted.
        if (proxyEvent->m_eventFunc)
            proxyEvent->m_eventFunc();
        return true;
    }
    return QObject::event(event);
}
