#include "DeferredDataBase.h"

#include "DeferredProxyObject.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

// Declared in this order so that the cleaner goes first at exit, while the
// table and its lock are still there.
QMutex DeferredDataBase::s_mutex;
QMap<QThread *, DeferredProxyObject *> DeferredDataBase::s_threadMap;
QObject DeferredDataBase::s_objExitCleaner;

DeferredDataBase::~DeferredDataBase() = default;

DeferredProxyObject *DeferredDataBase::getObjectForThread(QThread *thread)
{
    QMutexLocker locker(&s_mutex);

    static bool exitCleanerConnected = false;
    if (!exitCleanerConnected) {
        exitCleanerConnected = true;
        QObject::connect(&s_objExitCleaner, &QObject::destroyed, [] {
            qDebug() << "DeferredDataBase was deleted.";
            freeProxiesAtExit();
        });
    }

    const auto it = s_threadMap.constFind(thread);
    if (it != s_threadMap.constEnd())
        return it.value();
    if (!thread || thread != QThread::currentThread())
        return nullptr;

    // finished is emitted on the thread itself, which then still deletes the
    // objects scheduled for deletion before it ends.
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        DeferredProxyObject *proxy = nullptr;
        {
            QMutexLocker finishLocker(&s_mutex);
            proxy = s_threadMap.take(thread);
        }
        if (proxy)
            proxy->deleteLater();
    }, Qt::DirectConnection);

    auto *proxy = new DeferredProxyObject;
    s_threadMap.insert(thread, proxy);
    return proxy;
}

QMetaObject::Connection DeferredDataBase::dropCallbacksWithProxy(DeferredProxyObject *proxy, QThread *thread)
{
    if (!m_watch) {
        m_watch = std::make_shared<Watch>();
        m_watch->owner = this;
    }
    std::shared_ptr<Watch> watch = m_watch;
    return QObject::connect(proxy, &QObject::destroyed, proxy, [watch, thread] {
        QMutexLocker locker(&watch->mutex);
        if (watch->owner)
            watch->owner->dropCallbacksForThread(thread);
    }, Qt::DirectConnection);
}

void DeferredDataBase::stopWatchingProxies()
{
    if (!m_watch)
        return;
    QMutexLocker locker(&m_watch->mutex);
    m_watch->owner = nullptr;
}

void DeferredDataBase::freeProxiesAtExit()
{
    // A thread that never finishes (the main thread above all) would keep its
    // proxy object for good. At exit only the exiting thread's own objects
    // may be deleted; a thread still running keeps its own.
    QList<DeferredProxyObject *> own;
    {
        QMutexLocker locker(&s_mutex);
        for (auto it = s_threadMap.begin(); it != s_threadMap.end();) {
            if (it.value()->thread() == QThread::currentThread()) {
                own.append(it.value());
                it = s_threadMap.erase(it);
            } else {
                ++it;
            }
        }
    }
    qDeleteAll(own);
}
