/*
 * Tests ServiceNotifier against a Unix datagram socket that the test binds itself and names in
 * NOTIFY_SOCKET. The test reads the newline-separated state lines the notifier sends there. init
 * clears the notify and watchdog variables before each test, so each test sets only what it needs.
 * The unit tests drive the notifier on a QQuickView showing a small inline scene and check when
 * READY=1, WATCHDOG=1 and STOPPING=1 arrive. The last test starts the built program, with its
 * broker pointed at an unanswered port, and expects the same sequence across its start and
 * SIGTERM.
 */
#include "ServiceNotifier.h"

#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The service manager's end: a datagram socket the test owns.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // qstrncpy always leaves a terminated path inside sun_path.
        qstrncpy(address.sun_path, name.constData(), sizeof(address.sun_path));
        // bind creates the socket file at the path. isBound reports whether either socket creation
        // or bind failed.
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isBound() const { return m_bound; }
    QString path() const { return m_path; }

    // Every datagram waiting now, without waiting for more.
    QStringList drain() { return read(0); }

    // Datagrams until one contains expected or the time is up; the event loop
    // keeps turning meanwhile.
    QStringList waitFor(const QString& expected, int timeoutMs = 10000)
    {
        // Everything read while waiting is returned, including datagrams before the match, so
        // callers count over all of it.
        QStringList all;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const QStringList got = read(20);
            all += got;
            for (const QString& message : got) {
                if (message.split('\n').contains(expected))
                    return all;
            }
            // Turning the event loop lets the notifier's timers and the window's frames run on
            // this same thread while the test waits.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return all;
    }

private:
    QStringList read(int timeoutMs)
    {
        QStringList messages;
        pollfd descriptor { m_fd, POLLIN, 0 };
        // Only the first datagram is waited for, up to timeoutMs. After that the timeout is 0, so
        // read(20) waits at most 20 ms and then takes only what is already queued.
        while (::poll(&descriptor, 1, messages.isEmpty() ? timeoutMs : 0) > 0) {
            char buffer[512];
            const ssize_t size = ::recv(m_fd, buffer, sizeof(buffer), 0);
            // An error or an empty datagram ends the read.
            if (size <= 0)
                break;
            messages << QString::fromUtf8(buffer, int(size));
        }
        return messages;
    }

    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
};

// One datagram can carry several lines, so only exact line matches are counted.
int count(const QStringList& messages, const QString& state)
{
    int n = 0;
    for (const QString& message : messages)
        n += message.split('\n').count(state);
    return n;
}

} // namespace

// What the service manager hears from the program: ready after the first
// frame, watchdog pings only while the event loop turns and the window draws,
// stopping on a stop request.
class tst_ServiceNotifier : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void init()
    {
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
        qunsetenv("WATCHDOG_PID");
    }

    void withoutServiceManagerNothingRuns()
    {
        ServiceNotifier notifier;
        QVERIFY(!notifier.isActive());
        QCOMPARE(notifier.watchdogIntervalMs(), 0);
    }

    void watchdogPingsAtHalfTheRequestedTime()
    {
        NotifySocket socket(dir.filePath("half"));
        QVERIFY(socket.isBound());
        qputenv("NOTIFY_SOCKET", QFile::encodeName(socket.path()));
        // 30000000 microseconds is 30 s, and half of that is 15000 ms.
        qputenv("WATCHDOG_USEC", "30000000");
        ServiceNotifier notifier;
        QVERIFY(notifier.isActive());
        QCOMPARE(notifier.watchdogIntervalMs(), 15000);
    }

    void readyAfterFirstFrameThenWatchdogWhileAlive()
    {
        NotifySocket socket(dir.filePath("alive"));
        QVERIFY(socket.isBound());
        qputenv("NOTIFY_SOCKET", QFile::encodeName(socket.path()));
        // 100000 microseconds is 100 ms, so pings are due every 50 ms.
        qputenv("WATCHDOG_USEC", "100000");

        QQuickView view;
        view.setSource(QUrl("data:text/plain,import QtQuick 2.15; Rectangle { width: 64; height: 48; color: \"teal\" }"));
        QCOMPARE(view.status(), QQuickView::Ready);

        ServiceNotifier notifier;
        notifier.follow(&view);
        QCOMPARE(notifier.watchdogIntervalMs(), 50);

        // Nothing drawn yet: not ready, and no ping either.
        QTest::qWait(200);
        // Four ping intervals pass within these 200 ms, yet nothing may arrive before the first
        // frame.
        QCOMPARE(socket.drain(), QStringList());

        view.show();
        QStringList heard = socket.waitFor("READY=1");
        // READY=1 is sent once, on the first frame only.
        QCOMPARE(count(heard, "READY=1"), 1);

        heard = socket.waitFor("WATCHDOG=1");
        QVERIFY2(count(heard, "WATCHDOG=1") >= 1, qPrintable(heard.join('|')));
        heard = socket.waitFor("WATCHDOG=1");
        QVERIFY2(count(heard, "WATCHDOG=1") >= 1, "the watchdog is fed more than once");

        // A blocked event loop feeds nothing, however long it blocks.
        socket.drain();
        ::usleep(400000);
        // The drain follows the 400 ms block directly, with no event processing between. This
        // shows that nothing was sent while the loop stood still.
        QCOMPARE(count(socket.drain(), "WATCHDOG=1"), 0);

        // A window that no longer draws feeds nothing either.
        view.hide();
        QTest::qWait(100);
        // The first 100 ms lets pings sent before hiding arrive, and this drain discards them.
        socket.drain();
        QTest::qWait(400);
        QCOMPARE(count(socket.drain(), "WATCHDOG=1"), 0);
        // READY=1 is not sent again.
        QCOMPARE(count(socket.drain(), "READY=1"), 0);

        notifier.notifyStopping();
        // STOPPING=1 is sent at once and on its own, without any event processing.
        QCOMPARE(socket.drain(), QStringList({ "STOPPING=1" }));
    }

    // The real program under a service manager's socket, stopped as a
    // service manager stops it.
    void programReportsReadyAndStopping()
    {
        const QString program = QCoreApplication::applicationDirPath() + "/../NOVKTerminalUI";
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable("program not built: " + program));
        NotifySocket socket(dir.filePath("program"));
        QVERIFY(socket.isBound());

        QFile conf(dir.filePath("gui.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // Syslog is turned off, and the broker is port 1 on loopback, which nothing answers.
        conf.write("[log]\nsyslog=false\n[mqtt]\nhost=127.0.0.1\nport=1\n");
        conf.close();

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("NOTIFY_SOCKET", socket.path());
        environment.insert("WATCHDOG_USEC", "2000000");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.path());
        // The program's output goes straight into the test's output.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, { "-f", conf.fileName(), "--state-dir", dir.filePath("state") });
        QVERIFY(process.waitForStarted());

        // Up to 30 s is allowed for the program to start and draw its first frame.
        QStringList heard = socket.waitFor("READY=1", 30000);
        QVERIFY2(count(heard, "READY=1") == 1, qPrintable(heard.join('|')));
        heard = socket.waitFor("WATCHDOG=1", 10000);
        QVERIFY2(count(heard, "WATCHDOG=1") >= 1, qPrintable(heard.join('|')));

        ::kill(pid_t(process.processId()), SIGTERM);
        heard = socket.waitFor("STOPPING=1", 10000);
        QVERIFY2(count(heard, "STOPPING=1") == 1, qPrintable(heard.join('|')));
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        // The folder passed with --state-dir exists once the program has run.
        QVERIFY2(QFileInfo(dir.filePath("state")).isDir(), "the state folder is created");
    }
};

// QTEST_MAIN creates a GUI application object, which QQuickView needs.
QTEST_MAIN(tst_ServiceNotifier)
#include "tst_ServiceNotifier.moc"
