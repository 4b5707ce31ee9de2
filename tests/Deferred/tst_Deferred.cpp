/*
 * Exercises Deferred on a single thread. Each test creates deferreds and registers done, fail,
 * doneZero, failZero and progress callbacks that append to a local log or bump counters. It then
 * settles them with resolve, reject, rejectZero or notify, and compares what ran, in what order
 * and how often. A warning expected from settling or notifying a deferred that is already settled
 * is declared first with QTest::ignoreMessage, so a missing warning fails the test. The later
 * tests chain steps with then and check how values, failures without values and progress travel
 * through the chain. Queued callbacks are drained with QCoreApplication::processEvents.
 */
#include "Deferred.h"

#include <QtTest>

#include <memory>

// Callbacks on one thread: what runs, when, and how often.
class tst_Deferred : public QObject {
    Q_OBJECT
private slots:
    void settlingRunsTheMatchingCallbacks_data();
    void settlingRunsTheMatchingCallbacks();
    void callbacksRegisteredAfterSettlingRunBeforeRegistrationReturns_data();
    void callbacksRegisteredAfterSettlingRunBeforeRegistrationReturns();
    void callbacksRunOnceInRegistrationOrder();
    void settlingTwiceWarnsAndKeepsTheFirstResult_data();
    void settlingTwiceWarnsAndKeepsTheFirstResult();
    void progressRunsForEveryReportUntilSettled();
    void connectionTypeDecidesWhenCallbackRuns_data();
    void connectionTypeDecidesWhenCallbackRuns();
    void queuedCallbackKeepsStateAliveWithoutHandles();
    void callbackMayUseItsOwnDeferred();
    void droppingAllHandlesOfPendingDeferredDestroysItsCallbacksUncalled();
    void carriesSeveralValuesAndNone();
    void thenResolvesWithLastStepValues();
    void thenRejectsWithFailingStepValues();
    void thenRejectsWithoutValuesWhenStepFailsWithoutValues();
    void thenForwardsStepProgress();
    void thenRejectsWithoutValuesWhenFirstDeferredFails_data();
    void thenRejectsWithoutValuesWhenFirstDeferredFails();
};

namespace {

// Names the settling call a data row wants. RejectZero rejects without any value, so only
// value-less callbacks can react to it.
enum class Settle { Resolve, Reject, RejectZero };

// Dispatches to the matching settling call. For RejectZero the value is ignored, because
// rejectZero takes none.
void settle(const Deferred<int> &d, Settle how, int value)
{
    switch (how) {
    case Settle::Resolve: d.resolve(value); break;
    case Settle::Reject: d.reject(value); break;
    case Settle::RejectZero: d.rejectZero(); break;
    }
}

// Registers one callback of every kind, each appending what it saw to `log`.
void registerAll(const Deferred<int> &d, QStringList &log)
{
    // Each registration returns something the next one can be called on, so one chain registers
    // all four kinds. The log makes the running order visible: resolving with 7 leaves "done 7",
    // "doneZero".
    d.done([&log](int v) { log << QStringLiteral("done %1").arg(v); })
        .fail([&log](int v) { log << QStringLiteral("fail %1").arg(v); })
        .doneZero([&log] { log << QStringLiteral("doneZero"); })
        .failZero([&log] { log << QStringLiteral("failZero"); });
}

// Sets a flag when the last copy of it goes, i.e. when whatever holds the
// callback that captured it has been freed.
struct Sentinel {
    explicit Sentinel(bool *destroyed) : m_destroyed(destroyed) {}
    // Writes through a raw pointer, so the bool must outlive every copy of the shared_ptr that
    // owns this sentinel.
    ~Sentinel() { *m_destroyed = true; }
    bool *m_destroyed;
};

} // namespace

// Registers the types as metatypes so QTest::addColumn and QFETCH can carry them in data rows.
Q_DECLARE_METATYPE(Settle)
Q_DECLARE_METATYPE(DeferredState)
Q_DECLARE_METATYPE(Qt::ConnectionType)

void tst_Deferred::settlingRunsTheMatchingCallbacks_data()
{
    QTest::addColumn<Settle>("how");
    QTest::addColumn<DeferredState>("state");
    QTest::addColumn<QStringList>("expected");

    // Every settling call runs its value-taking callback before its value-less one. rejectZero has
    // no value to give, so only failZero appears.
    QTest::newRow("resolve") << Settle::Resolve << DeferredState::RESOLVED << QStringList{"done 7", "doneZero"};
    QTest::newRow("reject") << Settle::Reject << DeferredState::REJECTED << QStringList{"fail 7", "failZero"};
    QTest::newRow("rejectZero") << Settle::RejectZero << DeferredState::REJECTED << QStringList{"failZero"};
}

void tst_Deferred::settlingRunsTheMatchingCallbacks()
{
    QFETCH(Settle, how);
    QFETCH(DeferredState, state);
    QFETCH(QStringList, expected);

    Deferred<int> d;
    // A new deferred starts PENDING and stays there until it is settled.
    QCOMPARE(d.state(), DeferredState::PENDING);
    QStringList log;
    registerAll(d, log);
    // While the deferred is pending, registering a callback must not run it.
    QVERIFY2(log.isEmpty(), "a callback ran before the deferred was settled");

    // With the default connection, the callbacks run inside the settling call, so the log is
    // already complete when it returns.
    settle(d, how, 7);
    QCOMPARE(d.state(), state);
    QCOMPARE(log, expected);
}

void tst_Deferred::callbacksRegisteredAfterSettlingRunBeforeRegistrationReturns_data()
{
    QTest::addColumn<Settle>("how");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("resolve") << Settle::Resolve << QStringList{"done 3", "doneZero"};
    QTest::newRow("reject") << Settle::Reject << QStringList{"fail 3", "failZero"};
    // Without values there is nothing to give a value-taking callback.
    QTest::newRow("rejectZero") << Settle::RejectZero << QStringList{"failZero"};
}

void tst_Deferred::callbacksRegisteredAfterSettlingRunBeforeRegistrationReturns()
{
    QFETCH(Settle, how);
    QFETCH(QStringList, expected);

    Deferred<int> d;
    settle(d, how, 3);
    QStringList log;
    // Even a queued connection does not wait for the event loop here.
    d.done([&log](int v) { log << QStringLiteral("done %1").arg(v); }, Qt::QueuedConnection)
        .fail([&log](int v) { log << QStringLiteral("fail %1").arg(v); }, Qt::QueuedConnection)
        .doneZero([&log] { log << QStringLiteral("doneZero"); }, Qt::QueuedConnection)
        .failZero([&log] { log << QStringLiteral("failZero"); }, Qt::QueuedConnection);
    // The values stored at settlement (3 here) are handed over during registration even to queued
    // callbacks.
    QCOMPARE(log, expected);

    // Draining the event loop must not deliver them a second time.
    QCoreApplication::processEvents();
    QCOMPARE(log, expected);
}

void tst_Deferred::callbacksRunOnceInRegistrationOrder()
{
    Deferred<int> d;
    QStringList log;
    // Four done callbacks each capture their index, so the log shows both the registration order
    // and how many times each ran.
    for (int i = 0; i < 4; ++i)
        d.done([&log, i](int) { log << QString::number(i); });
    d.resolve(1);
    // The second resolve is expected to warn and run nothing, so each index appears exactly once
    // and the log stays 0, 1, 2, 3.
    QTest::ignoreMessage(QtWarningMsg, "Cannot resolve already processed deferred object.");
    d.resolve(2);
    QCOMPARE(log, (QStringList{"0", "1", "2", "3"}));
}

void tst_Deferred::settlingTwiceWarnsAndKeepsTheFirstResult_data()
{
    QTest::addColumn<Settle>("first");
    QTest::addColumn<Settle>("second");
    QTest::addColumn<QString>("warning");

    // The expected warning depends only on the second call: resolve has its own text, while reject
    // and rejectZero share the reject text.
    const QString resolveWarning = QStringLiteral("Cannot resolve already processed deferred object.");
    const QString rejectWarning = QStringLiteral("Cannot reject already processed deferred object.");
    QTest::newRow("resolve, resolve") << Settle::Resolve << Settle::Resolve << resolveWarning;
    QTest::newRow("resolve, reject") << Settle::Resolve << Settle::Reject << rejectWarning;
    QTest::newRow("resolve, rejectZero") << Settle::Resolve << Settle::RejectZero << rejectWarning;
    QTest::newRow("reject, resolve") << Settle::Reject << Settle::Resolve << resolveWarning;
    QTest::newRow("reject, reject") << Settle::Reject << Settle::Reject << rejectWarning;
    QTest::newRow("rejectZero, resolve") << Settle::RejectZero << Settle::Resolve << resolveWarning;
    QTest::newRow("rejectZero, rejectZero") << Settle::RejectZero << Settle::RejectZero << rejectWarning;
}

void tst_Deferred::settlingTwiceWarnsAndKeepsTheFirstResult()
{
    QFETCH(Settle, first);
    QFETCH(Settle, second);
    QFETCH(QString, warning);

    Deferred<int> d;
    QStringList log;
    registerAll(d, log);
    settle(d, first, 1);
    // Snapshot the state and the log after the first settlement, so the second settlement can be
    // shown to change neither.
    const DeferredState settled = d.state();
    const QStringList afterFirst = log;

    // The expected message must be registered before the call that emits it. ignoreMessage takes a
    // C string, hence the UTF-8 conversion.
    QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    settle(d, second, 2);
    QCOMPARE(d.state(), settled);
    QVERIFY2(log == afterFirst, "a callback ran again on the second settlement");

    // Late callbacks still see the first values.
    QStringList late;
    registerAll(d, late);
    // Late callbacks see the values of the first settlement (1), never the 2 passed to the ignored
    // second call.
    if (first == Settle::Resolve)
        QCOMPARE(late, (QStringList{"done 1", "doneZero"}));
    else if (first == Settle::Reject)
        QCOMPARE(late, (QStringList{"fail 1", "failZero"}));
    else
        QCOMPARE(late, QStringList{"failZero"});

    // notify also warns once the deferred is settled, whether it was resolved or rejected.
    QTest::ignoreMessage(QtWarningMsg, "Cannot notify already processed deferred object.");
    d.notify(3);
}

void tst_Deferred::progressRunsForEveryReportUntilSettled()
{
    Deferred<int> d;
    QList<int> seen;
    // The progress callback runs once for every notify made while the deferred is pending.
    d.progress([&seen](int v) { seen << v; });
    d.notify(10);
    d.notify(20);
    // notify reports progress without settling, so the state stays PENDING.
    QCOMPARE(d.state(), DeferredState::PENDING);
    d.notify(30);
    QCOMPARE(seen, (QList<int>{10, 20, 30}));

    // Resolving ends progress reporting: the later notify warns, and seen keeps its three entries.
    d.resolve(0);
    QTest::ignoreMessage(QtWarningMsg, "Cannot notify already processed deferred object.");
    d.notify(40);
    QCOMPARE(seen, (QList<int>{10, 20, 30}));
}

void tst_Deferred::connectionTypeDecidesWhenCallbackRuns_data()
{
    QTest::addColumn<Qt::ConnectionType>("connection");
    QTest::addColumn<bool>("runsInsideSettle");
    QTest::addColumn<bool>("runsFromEventLoop");

    // Direct and Auto run inline on this thread, and Queued waits for the event loop.
    // BlockingQueued and Unique are expected to run neither inline nor from the loop.
    QTest::newRow("direct") << Qt::DirectConnection << true << false;
    QTest::newRow("auto") << Qt::AutoConnection << true << false;
    QTest::newRow("queued") << Qt::QueuedConnection << false << true;
    QTest::newRow("blocking queued") << Qt::BlockingQueuedConnection << false << false;
    QTest::newRow("unique") << Qt::UniqueConnection << false << false;
}

void tst_Deferred::connectionTypeDecidesWhenCallbackRuns()
{
    QFETCH(Qt::ConnectionType, connection);
    QFETCH(bool, runsInsideSettle);
    QFETCH(bool, runsFromEventLoop);

    // Kind indexes both calls and names, and KindCount sizes the two arrays.
    enum Kind { Done, DoneZero, Fail, FailZero, Progress, KindCount };
    static const char *const names[KindCount] = {"done", "doneZero", "fail", "failZero", "progress"};

    Deferred<int> resolved;
    Deferred<int> rejected;
    int calls[KindCount] = {};
    resolved.done([&calls](int) { ++calls[Done]; }, connection)
        .doneZero([&calls] { ++calls[DoneZero]; }, connection)
        .progress([&calls](int) { ++calls[Progress]; }, connection);
    rejected.fail([&calls](int) { ++calls[Fail]; }, connection)
        .failZero([&calls] { ++calls[FailZero]; }, connection);

    // The notify before resolve gives progress its single report. A separate deferred is rejected
    // so that the fail callbacks get to run.
    resolved.notify(1);
    resolved.resolve(1);
    rejected.reject(1);
    for (int kind = 0; kind < KindCount; ++kind) {
        // Right after the settling calls, each kind must have run once if its connection runs
        // inline, and zero times otherwise.
        QVERIFY2(calls[kind] == (runsInsideSettle ? 1 : 0),
                 qPrintable(QStringLiteral("%1 callback ran %2 times inside the settling call")
                                .arg(names[kind]).arg(calls[kind])));
    }

    QCoreApplication::processEvents();
    // After the event loop drains, each kind must count 1 if it ran either inline or from the
    // queue. The queued row reads 0 and then 1; the unique row reads 0 and 0.
    const int expected = (runsInsideSettle || runsFromEventLoop) ? 1 : 0;
    for (int kind = 0; kind < KindCount; ++kind) {
        QVERIFY2(calls[kind] == expected,
                 qPrintable(QStringLiteral("%1 callback ran %2 times in all, expected %3")
                                .arg(names[kind]).arg(calls[kind]).arg(expected)));
    }
}

void tst_Deferred::queuedCallbackKeepsStateAliveWithoutHandles()
{
    // The only handle is destroyed before the queued callback runs, yet the callback still has to
    // get 5 once the event loop runs.
    int value = 0;
    {
        Deferred<int> d;
        d.done([&value](int v) { value = v; }, Qt::QueuedConnection);
        d.resolve(5);
    }
    // The queued connection ran nothing at settlement, even though the handle is already gone.
    QCOMPARE(value, 0);
    QCoreApplication::processEvents();
    QCOMPARE(value, 5);
}

void tst_Deferred::callbackMayUseItsOwnDeferred()
{
    Deferred<int> d;
    Deferred<int> other;
    QStringList log;
    // The callback captures copies of d and other by value. The log shows these copies act on the
    // same state as the outer handles. The expected warning is registered inside the callback,
    // because the second resolve happens there.
    d.done([d, other, &log](int v) {
        d.done([&log](int inner) { log << QStringLiteral("inner %1").arg(inner); });
        QTest::ignoreMessage(QtWarningMsg, "Cannot resolve already processed deferred object.");
        d.resolve(v + 1);
        other.resolve(v * 10);
    });
    // Registered after the capture above; other's callback still runs, so the captured copy shares
    // other's state.
    other.done([&log](int v) { log << QStringLiteral("other %1").arg(v); });

    d.resolve(4);
    // "inner 4" comes first: it is delivered while the inner registration runs, before other is
    // resolved with 4 * 10.
    QCOMPARE(log, (QStringList{"inner 4", "other 40"}));
}

void tst_Deferred::droppingAllHandlesOfPendingDeferredDestroysItsCallbacksUncalled()
{
    bool destroyed = false;
    bool called = false;
    {
        // One sentinel is captured by three callbacks registered through two handles of the same
        // deferred, one of them queued.
        auto sentinel = std::make_shared<Sentinel>(&destroyed);
        Deferred<int> d;
        Deferred<int> copy = d;
        d.done([sentinel, &called](int) { called = true; });
        copy.failZero([sentinel, &called] { called = true; });
        copy.progress([sentinel, &called](int) { called = true; }, Qt::QueuedConnection);
        sentinel.reset();
        // After reset, only the callbacks' captured copies keep the sentinel alive.
        QVERIFY(!destroyed);
    }
    // Leaving the scope drops both handles, so all three callbacks must already have been
    // destroyed.
    QVERIFY2(destroyed, "the state outlived its last handle");
    // Draining events shows that nothing was queued for the dropped callbacks either.
    QCoreApplication::processEvents();
    QVERIFY2(!called, "a callback of a dropped deferred ran");
}

void tst_Deferred::carriesSeveralValuesAndNone()
{
    // Several values reach a done callback as separate arguments, in their declared order.
    Deferred<int, QString> pair;
    QString seen;
    pair.done([&seen](int n, const QString &s) { seen = QStringLiteral("%1 %2").arg(n).arg(s); });
    pair.resolve(2, QStringLiteral("cards"));
    QCOMPARE(seen, QStringLiteral("2 cards"));

    Deferred<> none;
    int calls = 0;
    // With no values, done takes no arguments and runs on resolve alongside doneZero, so calls
    // reaches 2.
    none.done([&calls] { ++calls; }).doneZero([&calls] { ++calls; });
    none.resolve();
    QCOMPARE(calls, 2);
}

void tst_Deferred::thenResolvesWithLastStepValues()
{
    Deferred<int> first;
    Deferred<QString> second;
    // The first step returns second, which it rejects only when the value differs from 21. With 21
    // the chain waits for second. The next step returns an already resolved deferred, so "written"
    // comes out as "written done".
    Deferred<QString> result = first
        .then([second](int v) {
            Deferred<QString> step = second;
            if (v != 21)
                step.reject(QStringLiteral("unexpected value"));
            return step;
        })
        .then([](const QString &s) {
            Deferred<QString> step;
            step.resolve(s + QStringLiteral(" done"));
            return step;
        });

    QString value;
    result.done([&value](const QString &s) { value = s; });
    first.resolve(21);
    // The first deferred is resolved, but the chain stays pending while its step's deferred is
    // pending.
    QCOMPARE(result.state(), DeferredState::PENDING);
    second.resolve(QStringLiteral("written"));
    QCOMPARE(result.state(), DeferredState::RESOLVED);
    QCOMPARE(value, QStringLiteral("written done"));
}

void tst_Deferred::thenRejectsWithFailingStepValues()
{
    Deferred<int> first;
    // The step's deferred is rejected before it is returned, so the chain fails as soon as the
    // first deferred resolves.
    Deferred<QString> result = first.then([](int) {
        Deferred<QString> step;
        step.reject(QStringLiteral("card jammed"));
        return step;
    });

    QString failure;
    bool stepNotReached = true;
    result.fail([&failure](const QString &s) { failure = s; });
    // A then on the failed result must skip its step. The deferred that then returns is discarded.
    result.then([&stepNotReached](const QString &) {
        stepNotReached = false;
        return Deferred<int>();
    });
    first.resolve(1);
    QCOMPARE(result.state(), DeferredState::REJECTED);
    QCOMPARE(failure, QStringLiteral("card jammed"));
    QVERIFY2(stepNotReached, "a step after a failed step ran");
}

void tst_Deferred::thenRejectsWithoutValuesWhenStepFailsWithoutValues()
{
    Deferred<int> first;
    Deferred<QString> step;
    // The step is captured by value and returned as it is, so it can be rejected from outside
    // after the chain is built.
    Deferred<QString> result = first.then([step](int) { return step; });
    bool failedWithoutValues = false;
    result.failZero([&failedWithoutValues] { failedWithoutValues = true; });

    first.resolve(1);
    step.rejectZero();
    QCOMPARE(result.state(), DeferredState::REJECTED);
    QVERIFY2(failedWithoutValues, "the chain did not report its step's failure");
}

void tst_Deferred::thenForwardsStepProgress()
{
    Deferred<int> first;
    Deferred<int> step;
    // Progress reported on the step after the first deferred resolved must reach the chain's
    // result.
    Deferred<int> result = first.then([step](int) { return step; });
    QList<int> seen;
    result.progress([&seen](int v) { seen << v; });

    first.resolve(0);
    step.notify(50);
    step.notify(100);
    QCOMPARE(seen, (QList<int>{50, 100}));
}

void tst_Deferred::thenRejectsWithoutValuesWhenFirstDeferredFails_data()
{
    // The rows cover rejecting before or after the chain is built, with or without a value.
    QTest::addColumn<bool>("rejectBeforeChaining");
    QTest::addColumn<bool>("withValues");

    QTest::newRow("reject, then chain") << true << true;
    QTest::newRow("rejectZero, then chain") << true << false;
    QTest::newRow("chain, then reject") << false << true;
    QTest::newRow("chain, then rejectZero") << false << false;
}

void tst_Deferred::thenRejectsWithoutValuesWhenFirstDeferredFails()
{
    QFETCH(bool, rejectBeforeChaining);
    QFETCH(bool, withValues);

    Deferred<int> first;
    const auto rejectFirst = [&] {
        if (withValues)
            first.reject(9);
        else
            first.rejectZero();
    };
    if (rejectBeforeChaining)
        rejectFirst();

    bool stepRan = false;
    // The step must never run; its result would be an unsettled deferred.
    Deferred<QString> result = first.then([&stepRan](int) {
        stepRan = true;
        return Deferred<QString>();
    });
    bool failedWithValues = false;
    bool failedWithoutValues = false;
    result.fail([&failedWithValues](const QString &) { failedWithValues = true; })
        .failZero([&failedWithoutValues] { failedWithoutValues = true; });
    if (!rejectBeforeChaining)
        rejectFirst();

    // Even when the first deferred rejects with 9, the result fails without values: only failZero
    // runs, because 9 is an int and fail here expects a QString.
    QCOMPARE(result.state(), DeferredState::REJECTED);
    QVERIFY2(failedWithoutValues, "the chained result did not report the failure");
    QVERIFY2(!failedWithValues, "a value-taking failure callback ran without values to give");
    QVERIFY2(!stepRan, "the step ran although the first deferred failed");
}

QTEST_GUILESS_MAIN(tst_Deferred)
#include "tst_Deferred.moc"
