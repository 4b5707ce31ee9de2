/*
 * Checks how Deferred delivers callbacks across threads. Each callback runs on the thread that
 * registered it, or on the settling thread when it was registered with a direct connection. Plain
 * QThreads from QThread::create settle or register and then finish. EventLoopThread provides a
 * worker whose event loop can run queued callbacks and code sent from the test. The tests also
 * inspect the per-thread DeferredProxyObject returned by DeferredDataBase::getObjectForThread: a
 * thread that only settles must get none, and a finished thread must take its proxy and its
 * callbacks with it.
 */
#include "Deferred.h"

#include <QtTest>

#include <atomic>
#include <memory>

// Callbacks crossing threads: they run on the thread that registered them.
class tst_DeferredThreads : public QObject {
    Q_OBJECT
private slots:
    void mainThreadCallbackResolvedOnWorkerRunsOnMainAheadOfQueuedEvents_data();
    void mainThreadCallbackResolvedOnWorkerRunsOnMainAheadOfQueuedEvents();
    void directCallbackRunsOnTheSettlingThread();
    void workerCallbackResolvedOnMainRunsOnWorker();
    void finishedThreadTakesItsCallbacksAndProxyWithIt();
    void threadThatOnlySettlesGetsNoProxyObject();
    void manyThreadsRegisteringWhileOthersSettleEachGetTheirCallbacks();
};

namespace {

// The flag is atomic because the last copy may be freed on a worker thread while the test thread
// reads it.
struct Sentinel {
    explicit Sentinel(std::atomic<bool> *destroyed) : m_destroyed(destroyed) {}
    ~Sentinel() { *m_destroyed = true; }
    std::atomic<bool> *m_destroyed;
};

// A worker thread with a running event loop and an object living in it, so
// that the test can run code there.
class EventLoopThread {
public:
    EventLoopThread()
    {
        m_thread.start();
        // With the context living in the worker, every functor invoked on it runs on the worker
        // thread.
        m_context.moveToThread(&m_thread);
    }
    ~EventLoopThread() { stop(); }

    template<typename F>
    void runBlocking(F f)
    {
        // Returns only after f has run on the worker. Calling it from the worker itself would
        // deadlock.
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }

    template<typename F>
    void runQueued(F f)
    {
        // Returns at once; f runs whenever the worker's loop gets to it.
        QMetaObject::invokeMethod(&m_context, f, Qt::QueuedConnection);
    }

    void stop()
    {
        if (m_thread.isRunning()) {
            // The context must go before its thread stops handling events.
            QMetaObject::invokeMethod(&m_context, [this] { m_context.moveToThread(qApp->thread()); },
                                      Qt::BlockingQueuedConnection);
            // quit ends the loop, and wait returns only once the thread has finished, so the
            // destructor never leaves a running thread behind.
            m_thread.quit();
            m_thread.wait();
        }
    }

    QThread *thread() { return &m_thread; }

private:
    QThread m_thread;
    // Declared after m_thread, so it is destroyed first. By then stop() has moved it back to the
    // application thread.
    QObject m_context;
};

} // namespace

// Declared so that a connection type can be passed through data rows.
Q_DECLARE_METATYPE(Qt::ConnectionType)

void tst_DeferredThreads::mainThreadCallbackResolvedOnWorkerRunsOnMainAheadOfQueuedEvents_data()
{
    QTest::addColumn<bool>("rejected");
    QTest::newRow("resolve") << false;
    QTest::newRow("reject") << true;
}

void tst_DeferredThreads::mainThreadCallbackResolvedOnWorkerRunsOnMainAheadOfQueuedEvents()
{
    QFETCH(bool, rejected);

    // The callbacks are registered here, so they belong to the main thread, whichever thread
    // settles the deferred.
    Deferred<int> d;
    QStringList log;
    QThread *ranOn = nullptr;
    const auto record = [&log, &ranOn](const QString &what) {
        log << what;
        ranOn = QThread::currentThread();
    };
    d.done([&record](int v) { record(QStringLiteral("done %1").arg(v)); })
        .fail([&record](int v) { record(QStringLiteral("fail %1").arg(v)); });

    QObject context;
    // A normal queued event is posted before the worker settles.
    QMetaObject::invokeMethod(&context, [&log] { log << QStringLiteral("normal event"); }, Qt::QueuedConnection);

    // The worker captures d by value and settles the shared state from its own thread, then
    // finishes.
    std::unique_ptr<QThread> worker(QThread::create([d, rejected] {
        if (rejected)
            d.reject(2);
        else
            d.resolve(1);
    }));
    worker->start();
    QVERIFY(worker->wait(5000));
    // The worker has finished, but nothing has run yet, because this thread's event loop has not
    // turned.
    QVERIFY2(log.isEmpty(), "the callback ran on the worker instead of waiting for the main thread");

    // The callback's event is posted after the normal one but overtakes it.
    const QString callback = rejected ? QStringLiteral("fail 2") : QStringLiteral("done 1");
    // QTRY_COMPARE processes events while it waits, which runs both the callback and the normal
    // event.
    QTRY_COMPARE(log.size(), 2);
    QCOMPARE(log, (QStringList{callback, QStringLiteral("normal event")}));
    QCOMPARE(ranOn, QThread::currentThread());
}

void tst_DeferredThreads::directCallbackRunsOnTheSettlingThread()
{
    Deferred<int> d;
    std::atomic<QThread *> ranOn{nullptr};
    // A direct connection runs on whichever thread settles. ranOn is atomic because the worker
    // writes it.
    d.done([&ranOn](int) { ranOn = QThread::currentThread(); }, Qt::DirectConnection);

    std::unique_ptr<QThread> worker(QThread::create([d] { d.resolve(1); }));
    worker->start();
    QVERIFY(worker->wait(5000));
    QCOMPARE(ranOn.load(), worker.get());
}

void tst_DeferredThreads::workerCallbackResolvedOnMainRunsOnWorker()
{
    EventLoopThread worker;
    Deferred<QString> d;
    std::atomic<QThread *> ranOn{nullptr};
    std::atomic<int> progressCalls{0};
    QString value;
    // The callbacks are registered from inside the worker, which makes them the worker's
    // callbacks.
    worker.runBlocking([&] {
        d.progress([&progressCalls](const QString &) { ++progressCalls; })
            .done([&ranOn, &value](const QString &v) {
                value = v;
                ranOn = QThread::currentThread();
            });
    });

    // Settling happens on the main thread, so both callbacks must be carried over to the worker's
    // loop.
    d.notify(QStringLiteral("half"));
    d.resolve(QStringLiteral("all"));
    QTRY_VERIFY(ranOn.load() != nullptr);
    QCOMPARE(ranOn.load(), worker.thread());
    QCOMPARE(progressCalls.load(), 1);
    // This empty blocking call returns only after the worker has handled its earlier events, so
    // value has been written when it is read here.
    worker.runBlocking([] {});
    QCOMPARE(value, QStringLiteral("all"));
}

void tst_DeferredThreads::finishedThreadTakesItsCallbacksAndProxyWithIt()
{
    Deferred<int> d;
    std::atomic<bool> callbacksFreed{false};
    std::atomic<bool> called{false};
    QPointer<DeferredProxyObject> proxy;

    // The worker registers two callbacks sharing one sentinel and records its proxy, then returns,
    // which finishes the thread.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        auto sentinel = std::make_shared<Sentinel>(&callbacksFreed);
        d.done([sentinel, &called](int) { called = true; });
        d.failZero([sentinel, &called] { called = true; });
        proxy = DeferredDataBase::getObjectForThread(QThread::currentThread());
    }));
    worker->start();
    QVERIFY(worker->wait(5000));

    // QPointer becomes null once the proxy object is deleted.
    QVERIFY2(proxy.isNull(), "the finished thread's proxy object is still there");
    QVERIFY2(callbacksFreed, "the pending deferred still holds the finished thread's callbacks");
    // Once the thread is gone, looking it up must give no proxy.
    QVERIFY(!DeferredDataBase::getObjectForThread(worker.get()));

    // Settling afterwards must run neither of the finished thread's callbacks.
    d.resolve(1);
    QCoreApplication::processEvents();
    QVERIFY2(!called, "a callback of a finished thread ran");
}

void tst_DeferredThreads::threadThatOnlySettlesGetsNoProxyObject()
{
    Deferred<int> d;
    int value = 0;
    d.done([&value](int v) { value = v; });

    // The semaphores keep the worker alive after it settles, so its proxy lookup is made while the
    // thread is still running.
    QSemaphore settled;
    QSemaphore checked;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        d.notify(7);
        d.resolve(8);
        settled.release();
        checked.acquire();
    }));
    worker->start();
    QVERIFY(settled.tryAcquire(1, 5000));
    const bool hasProxy = DeferredDataBase::getObjectForThread(worker.get()) != nullptr;
    checked.release();
    QVERIFY(worker->wait(5000));

    QVERIFY2(!hasProxy, "a thread that registered no callback got a proxy object");
    // The callback belongs to the main thread, so QTRY_COMPARE has to run the event loop before
    // value becomes 8.
    QTRY_COMPARE(value, 8);
}

void tst_DeferredThreads::manyThreadsRegisteringWhileOthersSettleEachGetTheirCallbacks()
{
    // 3 listeners and 3 short-lived registrars register on 300 deferreds while one more thread
    // resolves them.
    constexpr int listenerCount = 3;
    constexpr int shortLivedCount = 3;
    constexpr int deferredCount = 300;

    const QVector<Deferred<int>> deferreds(deferredCount);
    std::atomic<int> sum{0};
    std::atomic<int> wrongThread{0};
    const auto registerAll = [&] {
        QThread *self = QThread::currentThread();
        for (const Deferred<int> &d : deferreds) {
            // Each callback adds its value to sum and counts a run on any thread other than the
            // one that registered it.
            d.done([&, self](int v) {
                if (QThread::currentThread() != self)
                    ++wrongThread;
                sum += v;
            });
        }
    };

    // Listeners with event loops get every callback, whether they register
    // before or after the settlement; threads without one that finish
    // meanwhile only get those registered after it, and must not crash it.
    std::vector<std::unique_ptr<EventLoopThread>> listeners;
    for (int i = 0; i < listenerCount; ++i)
        listeners.push_back(std::make_unique<EventLoopThread>());
    std::vector<std::unique_ptr<QThread>> others;
    for (int i = 0; i < shortLivedCount; ++i)
        others.emplace_back(QThread::create(registerAll));
    // The settling thread resolves every deferred with 1, racing the registrations.
    others.emplace_back(QThread::create([&deferreds] {
        for (const Deferred<int> &d : deferreds)
            d.resolve(1);
    }));

    for (auto &listener : listeners)
        listener->runQueued(registerAll);
    for (auto &thread : others)
        thread->start();
    for (auto &thread : others)
        QVERIFY(thread->wait(10000));

    // Each listener must get all 300 callbacks, so sum is at least 3 * 300 = 900. A short-lived
    // thread adds at most 300 more.
    QTRY_VERIFY2(sum.load() >= listenerCount * deferredCount,
                 qPrintable(QStringLiteral("listeners got %1 callbacks").arg(sum.load())));
    // The upper bound of (3 + 3) * 300 = 1800 allows for every short-lived callback running as
    // well.
    QVERIFY(sum.load() <= (listenerCount + shortLivedCount) * deferredCount);
    QCOMPARE(wrongThread.load(), 0);
}

QTEST_GUILESS_MAIN(tst_DeferredThreads)
#include "tst_DeferredThreads.moc"
