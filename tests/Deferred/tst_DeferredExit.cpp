#include "Deferred.h"
#include "DeferredProxyObject.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>

// What the library allocates for a thread is freed by the time the process
// ends, the main thread's proxy object included (the main thread never
// finishes, so nothing else would free it).
class tst_DeferredExit : public QObject {
    Q_OBJECT
private slots:
    void mainThreadProxyIsFreedAtExit();
};

namespace {

const char* const ChildArgument = "--register-and-exit";

// Registers a callback on the main thread, settles it and returns from main;
// prints a line when the main thread's proxy object is deleted.
int registerAndExit(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Deferred<int> deferred;
    deferred.done([](int) { std::puts("callback ran"); });
    DeferredProxyObject* proxy = DeferredDataBase::getObjectForThread(QThread::currentThread());
    if (!proxy)
        return 2;
    QObject::connect(proxy, &QObject::destroyed, [] {
        std::puts("proxy freed");
        std::fflush(stdout);
    });
    deferred.resolve(7);
    return 0;
}

} // namespace

void tst_DeferredExit::mainThreadProxyIsFreedAtExit()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(ChildArgument) });
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(output, QByteArray("callback ran\nproxy freed\n"));
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], ChildArgument) == 0)
        return registerAndExit(argc, argv);
    QCoreApplication app(argc, argv);
    tst_DeferredExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_DeferredExit.moc"
