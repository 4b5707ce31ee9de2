/*
 * Holds the one shared state behind a deferred value: its state, the values it settled with, and
 * the callbacks of each registering thread, kept per thread in m_callbacksMap. Adding a callback
 * after settlement runs it at once on the adding thread. Adding one before settlement stores it in
 * that thread's lists; the first time a thread does so, it also gets a proxy object and a
 * connection that drops the thread's lists when the proxy is destroyed. resolve, reject and
 * rejectZero leave PENDING once, store the values as a replay function and pass each thread's
 * matching callbacks to dispatch, which runs them directly or posts them as events to that
 * thread's proxy object. notify reaches progress callbacks without changing the state.
 */
#pragma once

#include "DeferredAllCallbacks.h"
#include "DeferredDataBase.h"
#include "DeferredProxyEvent.h"
#include "DeferredProxyObject.h"
#include "DeferredState.h"

#include <QCoreApplication>
#include <QDebug>
#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSharedData>
#include <QThread>
#include <QtGlobal>

#include <functional>
#include <tuple>
#include <utility>

// The shared state behind Deferred<Types...> handles. Every member is guarded
// by m_mutex, which stays locked while callbacks run on the settling thread.
template<typename... Types>
class DeferredData : public QSharedData, public DeferredDataBase {
public:
    using Callback = std::function<void(const Types &...)>;
    using CallbackZero = std::function<void()>;
    using FinishedFunction = std::function<void(const Callback &)>;

    DeferredData() = default;

    ~DeferredData() override
    {
        // This comes first so that a proxy destroyed on another thread can no longer call
        // dropCallbacksForThread on this dying state; only then are the connections cut and each
        // thread's callback lists freed.
        stopWatchingProxies();
        for (const QMetaObject::Connection &connection : qAsConst(m_connectionList))
            QObject::disconnect(connection);
        qDeleteAll(m_callbacksMap);
    }

    DeferredState state()
    {
        QMutexLocker locker(&m_mutex);
        return m_state;
    }

    void addDone(Callback callback, Qt::ConnectionType connection)
    {
        if (!callback)
            return;
        QMutexLocker locker(&m_mutex);
        if (m_state == DeferredState::RESOLVED) {
            // This runs synchronously on the adding thread under the mutex, whatever the
            // connection type, with the values stored by resolve before it settled.
            m_finishedFunction(callback);
            return;
        }
        getCallbacksForThread()->m_doneList.append({std::move(callback), connection});
    }

    void addFail(Callback callback, Qt::ConnectionType connection)
    {
        if (!callback)
            return;
        QMutexLocker locker(&m_mutex);
        // m_finishedFunction is empty only after rejectZero, which stores no values; the check
        // keeps an empty std::function from being called, which would throw bad_function_call.
        if (m_state == DeferredState::REJECTED && m_finishedFunction) {
            m_finishedFunction(callback);
            return;
        }
        // After a rejection without values this is kept and never called.
        getCallbacksForThread()->m_failList.append({std::move(callback), connection});
    }

    void addProgress(Callback callback, Qt::ConnectionType connection)
    {
        if (!callback)
            return;
        QMutexLocker locker(&m_mutex);
        // This is stored even after settlement; notify refuses once the state is not PENDING, so
        // such a callback never runs.
        getCallbacksForThread()->m_progressList.append({std::move(callback), connection});
    }

    void addDoneZero(CallbackZero callback, Qt::ConnectionType connection)
    {
        if (!callback)
            return;
        QMutexLocker locker(&m_mutex);
        if (m_state == DeferredState::RESOLVED) {
            // A done callback without arguments needs no stored values, so it runs right here
            // under the mutex, ignoring the connection type.
            callback();
            return;
        }
        getCallbacksForThread()->m_doneZeroList.append({std::move(callback), connection});
    }

    void addFailZero(CallbackZero callback, Qt::ConnectionType connection)
    {
        if (!callback)
            return;
        QMutexLocker locker(&m_mutex);
        // Any rejection, with values or without, runs it; then() relies on this to learn that a
        // step or its source was rejected.
        if (m_state == DeferredState::REJECTED) {
            callback();
            return;
        }
        getCallbacksForThread()->m_failZeroList.append({std::move(callback), connection});
    }

    void resolve(const Types &...values)
    {
        QMutexLocker locker(&m_mutex);
        // A second settlement is only logged; the first state and values stay.
        if (m_state != DeferredState::PENDING) {
            qWarning() << "Cannot resolve already processed deferred object.";
            return;
        }
        m_state = DeferredState::RESOLVED;
        // The values must be stored before settling, because dispatched done callbacks read them
        // through m_finishedFunction.
        storeValues(values...);
        settle(&DeferredAllCallbacks<Types...>::m_doneList, &DeferredAllCallbacks<Types...>::m_doneZeroList);
    }

    void reject(const Types &...values)
    {
        QMutexLocker locker(&m_mutex);
        if (m_state != DeferredState::PENDING) {
            qWarning() << "Cannot reject already processed deferred object.";
            return;
        }
        m_state = DeferredState::REJECTED;
        storeValues(values...);
        settle(&DeferredAllCallbacks<Types...>::m_failList, &DeferredAllCallbacks<Types...>::m_failZeroList);
    }

    void rejectZero()
    {
        QMutexLocker locker(&m_mutex);
        if (m_state != DeferredState::PENDING) {
            qWarning() << "Cannot reject already processed deferred object.";
            return;
        }
        m_state = DeferredState::REJECTED;
        // No value list is passed, so fail callbacks that take values stay registered and never
        // run; only the failZero callbacks fire.
        settle(nullptr, &DeferredAllCallbacks<Types...>::m_failZeroList);
    }

    void notify(const Types &...values)
    {
        QMutexLocker locker(&m_mutex);
        if (m_state != DeferredState::PENDING) {
            qWarning() << "Cannot notify already processed deferred object.";
            return;
        }
        // The values are copied into a tuple so that a posted call still has them after notify
        // returns.
        const std::tuple<Types...> progressValues(values...);
        // Callbacks registered while these run wait for the next report.
        const QList<QThread *> threads = m_callbacksMap.keys();
        for (QThread *thread : threads) {
            const DeferredAllCallbacks<Types...> *callbacks = m_callbacksMap.value(thread);
            if (!callbacks)
                continue;
            // The list is copied, so a callback that runs directly and adds or drops callbacks
            // does not disturb this loop.
            const QList<CallbackData<Types...>> progressList = callbacks->m_progressList;
            for (const CallbackData<Types...> &entry : progressList) {
                const Callback callback = entry.callback;
                dispatch(thread, entry.connection, [callback, progressValues] {
                    std::apply(callback, progressValues);
                });
            }
        }
    }

private:
    using CallbackList = QList<CallbackData<Types...>> DeferredAllCallbacks<Types...>::*;
    using CallbackZeroList = QList<CallbackDataZero> DeferredAllCallbacks<Types...>::*;

    void storeValues(const Types &...values)
    {
        // The closure holds its own copies of the values, and every later done or fail callback
        // gets those same copies, however late it registers.
        m_finishedFunction = [stored = std::tuple<Types...>(values...)](const Callback &callback) {
            std::apply(callback, stored);
        };
    }

    // Hands every thread's callbacks of one kind over and forgets the
    // settling callbacks; progress callbacks stay until the state goes.
    void settle(CallbackList valueList, CallbackZeroList zeroList)
    {
        const QList<QThread *> threads = m_callbacksMap.keys();
        for (QThread *thread : threads) {
            // A callback may drop entries of the map; the lists are taken out
            // before any of them runs.
            DeferredAllCallbacks<Types...> *callbacks = m_callbacksMap.value(thread);
            if (!callbacks)
                continue;
            QList<CallbackData<Types...>> valueCallbacks;
            if (valueList) {
                valueCallbacks.swap(callbacks->*valueList);
                // Both value lists are emptied, so a resolve also releases the fail callbacks and
                // a reject the done ones; rejectZero leaves both lists in place.
                callbacks->m_doneList.clear();
                callbacks->m_failList.clear();
            }
            QList<CallbackDataZero> zeroCallbacks;
            zeroCallbacks.swap(callbacks->*zeroList);
            callbacks->m_doneZeroList.clear();
            callbacks->m_failZeroList.clear();

            for (const CallbackData<Types...> &entry : qAsConst(valueCallbacks)) {
                const Callback callback = entry.callback;
                // The callback reaches the values through m_finishedFunction; for a posted call,
                // the keepAlive in dispatch keeps the captured this valid.
                dispatch(thread, entry.connection, [this, callback] { m_finishedFunction(callback); });
            }
            for (const CallbackDataZero &entry : qAsConst(zeroCallbacks))
                dispatch(thread, entry.connection, entry.callback);
        }
    }

    // Runs a callback registered by `thread` now or on that thread's event
    // loop. A posted call keeps the state alive until it has run.
    template<typename Call>
    void dispatch(QThread *thread, Qt::ConnectionType connection, Call call)
    {
        // For example, AutoConnection on the registering thread runs the call at once under the
        // mutex, while on another thread it falls through to posting; any other connection type,
        // such as a blocking one, is skipped and never runs.
        switch (connection) {
        case Qt::DirectConnection:
            call();
            return;
        case Qt::AutoConnection:
            if (thread == QThread::currentThread()) {
                call();
                return;
            }
            break;
        case Qt::QueuedConnection:
            break;
        default:
            return;
        }
        // No proxy object means the thread has finished; its callbacks go with it.
        DeferredProxyObject *proxy = getObjectForThread(thread);
        if (!proxy)
            return;
        // The posted closure holds a reference to this state, so the state outlives its last
        // handle until the event has run or been deleted.
        QExplicitlySharedDataPointer<DeferredData> keepAlive(this);
        // High priority places these events ahead of normally posted events in the thread's queue.
        QCoreApplication::postEvent(proxy, new DeferredProxyEvent([keepAlive, call] { call(); }),
                                    Qt::HighEventPriority);
    }

    DeferredAllCallbacks<Types...> *getCallbacksForThread()
    {
        QThread *thread = QThread::currentThread();
        const auto it = m_callbacksMap.constFind(thread);
        if (it != m_callbacksMap.constEnd())
            return it.value();
        DeferredProxyObject *proxy = getObjectForThread(thread);
        // This happens once per thread, on its first registration; the connection is kept so the
        // destructor can cut it.
        m_connectionList.append(dropCallbacksWithProxy(proxy, thread));
        auto *callbacks = new DeferredAllCallbacks<Types...>;
        m_callbacksMap.insert(thread, callbacks);
        return callbacks;
    }

    void dropCallbacksForThread(QThread *thread) override
    {
        QMutexLocker locker(&m_mutex);
        // It locks on its own because it is called from the proxy's destroyed signal; for a thread
        // that is not in the map, take returns nullptr and the delete does nothing.
        delete m_callbacksMap.take(thread);
    }

    FinishedFunction m_finishedFunction;
    QMap<QThread *, DeferredAllCallbacks<Types...> *> m_callbacksMap;
    DeferredState m_state = DeferredState::PENDING;
    QRecursiveMutex m_mutex;
    QList<QMetaObject::Connection> m_connectionList;
};
