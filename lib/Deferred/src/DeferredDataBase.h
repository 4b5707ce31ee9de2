#pragma once

#include <QMap>
#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <memory>

class DeferredProxyObject;
class QThread;

// The part of every deferred state that does not depend on the value types:
// the process-wide table of per-thread proxy objects, and the watch that
// drops a thread's callbacks when its proxy object goes away.
class DeferredDataBase {
public:
    // The proxy object of a thread. It is created on first use, but only by
    // the thread itself (a proxy object must live in its thread); for any
    // other thread without one (one that never registered a callback, or one
    // that has finished) this returns nullptr.
    static DeferredProxyObject *getObjectForThread(QThread *thread);

protected:
    DeferredDataBase() = default;
    virtual ~DeferredDataBase();

    DeferredDataBase(const DeferredDataBase &) = delete;
    DeferredDataBase &operator=(const DeferredDataBase &) = delete;

    // Calls dropCallbacksForThread(thread) when the proxy object is destroyed,
    // for as long as this state lives.
    QMetaObject::Connection dropCallbacksWithProxy(DeferredProxyObject *proxy, QThread *thread);

    // The first thing a derived destructor does: waits for a drop running on
    // another thread and keeps any later one away from a dying state.
    void stopWatchingProxies();

    virtual void dropCallbacksForThread(QThread *thread) = 0;

private:
    static void freeProxiesAtExit();

    // The proxy's destroyed signal arrives on the proxy's thread and may race
    // the destruction of this state on another thread; the watch outlives
    // both and tells the handler whether the state is still there.
    struct Watch {
        QMutex mutex;
        DeferredDataBase *owner = nullptr;
    };
    std::shared_ptr<Watch> m_watch;

    static QMap<QThread *, DeferredProxyObject *> s_threadMap;
    static QMutex s_mutex;
    static QObject s_objExitCleaner;
};
