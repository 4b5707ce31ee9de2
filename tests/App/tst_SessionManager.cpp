/*
 * Exercises SessionManager's PIN login, logout, session expiry, timer reset and wrong-PIN lockout,
 * and the text of the login, logout and failed-login events. Each case builds its own manager over
 * the Config of a TempConfig that init creates and cleanup discards, so a PIN or setting changed
 * in one case never reaches the next. Signal order is checked through recordSignals and log output
 * through LogCapture. A LogCapture sees only what is logged after it is created, so several cases
 * create it after setup whose messages they do not want to check.
 */
#include "Config.h"
#include "EventLogin.h"
#include "EventLoginFailed.h"
#include "EventLogout.h"
#include "LogCapture.h"
#include "TempConfig.h"
#include "SessionManager.h"

#include <QtTest>

#include <memory>

// Each private slot is one Qt Test case, run between init and cleanup; a slot ending in _data
// supplies the rows for the slot of the same name.
class tst_SessionManager : public QObject {
    Q_OBJECT

    std::unique_ptr<TempConfig> m_temp;

    // Records the manager's signals in the order they came.
    static QStringList* recordSignals(SessionManager& session, QObject* context)
    {
        // The list lives on the heap and is deleted when context is destroyed. The lambdas use
        // context as their receiver, so they are disconnected at the same moment and never append
        // to a deleted list. The caller must keep context alive while it reads the returned
        // pointer.
        auto* order = new QStringList;
        connect(context, &QObject::destroyed, [order] { delete order; });
        connect(&session, &SessionManager::accessGranted, context, [order] { *order << "accessGranted"; });
        connect(&session, &SessionManager::accessDenied, context, [order] { *order << "accessDenied"; });
        connect(&session, &SessionManager::sessionActiveChanged, context, [order] { *order << "sessionActiveChanged"; });
        connect(&session, &SessionManager::expired, context, [order] { *order << "expired"; });
        return order;
    }

private slots:
    // A fresh temporary config per case starts every test from the built-in defaults, including
    // the default PIN.
    void init() { m_temp.reset(new TempConfig); }
    void cleanup() { m_temp.reset(); }

    void pinDecidesAccess_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("granted");

        // Only the exact configured PIN grants; the other rows are empty, one digit short, one
        // digit long, prefixed by a blank, and one digit off.
        QTest::newRow("configured pin") << "8264" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("too short") << "826" << false;
        QTest::newRow("too long") << "82640" << false;
        QTest::newRow("leading blank") << " 8264" << false;
        QTest::newRow("one digit off") << "8265" << false;
    }
    void pinDecidesAccess()
    {
        QFETCH(QString, pin);
        QFETCH(bool, granted);

        SessionManager session(m_temp->config());
        QObject context;
        QStringList* order = recordSignals(session, &context);
        LogCapture log;

        session.loginRequest(pin);

        QVERIFY2(log.contains(QtInfoMsg, "[SessionManager] Login requested with PIN"), qPrintable(log.dump()));
        // The debug line shows one asterisk per entered character, so the three-character row logs
        // three asterisks: the length reaches the log, the digits do not.
        QVERIFY2(log.contains(QtDebugMsg, "[SessionManager] Entered PIN    : " + QString(pin.size(), '*')),
                 qPrintable(log.dump()));
        QCOMPARE(session.sessionActive(), granted);
        if (granted) {
            // On success accessGranted comes before sessionActiveChanged; on failure only
            // accessDenied is emitted.
            QCOMPARE(*order, QStringList({ "accessGranted", "sessionActiveChanged" }));
            QVERIFY(session.user());
            QCOMPARE(session.user()->id, 0);
            QCOMPARE(session.user()->name, QString("QUVO"));
            QCOMPARE(session.user()->surname, QString("Admin"));
            QVERIFY(log.contains(QtInfoMsg, "[SessionManager] User logged-in : QUVO, Admin"));
            QVERIFY(session.remainingTime() > 0);
        } else {
            QCOMPARE(*order, QStringList({ "accessDenied" }));
            QVERIFY(!session.user());
            QVERIFY(log.contains(QtWarningMsg, "[SessionManager] WARN: User entered wrong pin"));
        }
        // Neither the configured PIN nor the trimmed input may appear in the log. The empty row
        // skips the second check, because every text contains the empty string.
        QVERIFY2(!log.dump().contains("8264") && (pin.isEmpty() || !log.dump().contains(pin.trimmed())),
                 "the entered PIN was written to the log");
    }

    void wrongPinLeavesARunningSessionAlone()
    {
        SessionManager session(m_temp->config());
        session.loginRequest("8264");
        // The spies are created after the first login, so they count only what the wrong PIN
        // causes: one denial, with the session left running and no state change.
        QSignalSpy changed(&session, &SessionManager::sessionActiveChanged);
        QSignalSpy denied(&session, &SessionManager::accessDenied);

        session.loginRequest("0000");

        QCOMPARE(denied.count(), 1);
        QCOMPARE(changed.count(), 0);
        QVERIFY(session.sessionActive());
    }

    void loginDuringASessionGrantsAgain()
    {
        SessionManager session(m_temp->config());
        session.loginRequest("8264");
        QObject context;
        // The recorder is attached after the first login, so it shows that a second grant emits
        // both signals again although the session was already active.
        QStringList* order = recordSignals(session, &context);

        session.loginRequest("8264");
        QCOMPARE(*order, QStringList({ "accessGranted", "sessionActiveChanged" }));
        QVERIFY(session.sessionActive());
    }

    void pinChangeKeepsTheSessionAndRetiresTheOldPin()
    {
        SessionManager session(m_temp->config());
        session.loginRequest("8264");
        QSignalSpy changed(&session, &SessionManager::sessionActiveChanged);

        // The PIN is changed through the shared Config while a session runs. The session and its
        // user must survive, and after logout only the new PIN may open a session.
        m_temp->config().set("gui/settingsPin", "1357");

        QCOMPARE(changed.count(), 0);
        QVERIFY(session.sessionActive());
        QCOMPARE(session.user()->name, QString("QUVO"));

        session.logoutRequest();
        session.loginRequest("8264");
        QVERIFY2(!session.sessionActive(), "the old PIN still opens a session");
        session.loginRequest("1357");
        QVERIFY2(session.sessionActive(), "the new PIN is refused");
    }

    void logoutEndsTheSession()
    {
        SessionManager session(m_temp->config());
        session.loginRequest("8264");
        QSignalSpy changed(&session, &SessionManager::sessionActiveChanged);
        LogCapture log;

        session.logoutRequest();

        QCOMPARE(changed.count(), 1);
        QVERIFY(!session.sessionActive());
        QVERIFY(!session.user());
        // remainingTime reads -1 whenever no session timer is running.
        QCOMPARE(session.remainingTime(), -1);
        QCOMPARE(log.texts(), QStringList({ "[SessionManager] User logged-out : QUVO, Admin" }));
    }

    void logoutWithoutASessionDoesNothing()
    {
        SessionManager session(m_temp->config());
        QObject context;
        QStringList* order = recordSignals(session, &context);
        LogCapture log;

        session.logoutRequest();

        // On failure the joined list shows which signals arrived.
        QVERIFY2(order->isEmpty(), qPrintable(order->join(", ")));
        QVERIFY2(log.texts().isEmpty(), qPrintable(log.dump()));
    }

    void sessionEndsByItselfAfterItsLength()
    {
        // The second argument is the session length in milliseconds; 50 ms lets QTRY_VERIFY2 see
        // the expiry well within its default timeout.
        SessionManager session(m_temp->config(), 50);
        QObject context;
        QStringList* order = recordSignals(session, &context);
        session.loginRequest("8264");
        // Created after login, the capture holds only the expiry: first a warning that the session
        // expired, then the logout line.
        LogCapture log;

        QTRY_VERIFY2(!session.sessionActive(), "the session did not expire");
        QCOMPARE(*order, QStringList({ "accessGranted", "sessionActiveChanged", "sessionActiveChanged" }));
        QCOMPARE(log.texts(),
                 QStringList({ "[SessionManager] Session expired", "[SessionManager] User logged-out : QUVO, Admin" }));
        QCOMPARE(log.messages().first().type, QtWarningMsg);
    }

    void defaultSessionLastsTenMinutes()
    {
        SessionManager session(m_temp->config());
        session.loginRequest("8264");
        // A coarse timer may be off by up to 5 %.
        QVERIFY2(session.remainingTime() >= 570000 && session.remainingTime() <= 630000,
                 qPrintable(QString::number(session.remainingTime())));
    }

    void resetTimerExtendsARunningSession()
    {
        SessionManager session(m_temp->config(), 1000);
        session.loginRequest("8264");
        // After 200 ms of a 1000 ms session less than 900 ms should remain; resetTimer must
        // restart the count at the full length.
        QTest::qWait(200);
        QVERIFY(session.remainingTime() < 900);

        session.resetTimer();
        QVERIFY2(session.remainingTime() > 900, "the session was not extended to its full length");
        QVERIFY(session.sessionActive());
    }

    void resetTimerWithoutASessionStartsNothing()
    {
        SessionManager session(m_temp->config(), 10);
        LogCapture log;

        session.resetTimer();
        QCOMPARE(session.remainingTime(), -1);
        // Waiting well past the 10 ms length shows that a reset without a session started no timer
        // that could expire and log.
        QTest::qWait(50);
        QVERIFY2(log.texts().isEmpty(), qPrintable("an idle reset was logged: " + log.dump()));
    }

    void loginEventDescribesTheUser()
    {
        const User user { 0, "QUVO", "Admin", "8264" };
        const QDateTime before = QDateTime::currentDateTime();
        EventLogin event(&user);

        QCOMPARE(event.category(), QString("General"));
        QCOMPARE(event.name(), QString("Maintenance login"));
        QVERIFY(event.timestamp() >= before && event.timestamp() <= QDateTime::currentDateTime());
        // The description joins its lines with newlines and ends with the event's own timestamp in
        // Qt::TextDate form.
        QCOMPARE(event.description(), "User ID : 0\nFirst name : QUVO\nLast name : Admin\nDate : "
                                          + event.timestamp().toString(Qt::TextDate));
    }

    void logoutEventCarriesTheDate()
    {
        EventLogout event;
        QCOMPARE(event.category(), QString("General"));
        QCOMPARE(event.name(), QString("Maintenance logout"));
        QVERIFY(event.timestamp().isValid());
        QCOMPARE(event.description(), "Date : " + event.timestamp().toString(Qt::TextDate));
    }
    void emptyConfiguredPinNeverLogsIn()
    {
        // With an empty configured PIN, neither a null nor an empty input matches, so both
        // requests are denied.
        QVERIFY(m_temp->config().set("gui/settingsPin", QString()));
        SessionManager session(m_temp->config());
        QSignalSpy denied(&session, &SessionManager::accessDenied);

        session.loginRequest(QString());
        session.loginRequest("");

        QCOMPARE(denied.count(), 2);
        QVERIFY(!session.sessionActive());
    }

    // Wrong PINs in a row lock the login; a right one in between starts the count again.
    void wrongPinsInARowLockTheLogin()
    {
        SessionManager session(m_temp->config());
        QSignalSpy failed(&session, &SessionManager::loginFailed);
        LogCapture log;

        // Four wrong PINs and then the right one still log in, because a success sets the count
        // back to zero. After logout, four more leave lockoutSeconds at 0, and the fifth sets it
        // to 60.
        for (int i = 0; i < 4; ++i)
            session.loginRequest("0000");
        session.loginRequest("8264");
        QVERIFY2(session.sessionActive(), "four wrong PINs locked the login");
        session.logoutRequest();

        for (int i = 0; i < 4; ++i)
            session.loginRequest("0000");
        QCOMPARE(session.lockoutSeconds(), 0);
        session.loginRequest("1111");
        QCOMPARE(session.lockoutSeconds(), 60);
        QVERIFY2(log.contains(QtWarningMsg, "[SessionManager] WARN: 5 wrong PINs in a row, login locked for 60 sec(s)"),
                 qPrintable(log.dump()));

        QSignalSpy denied(&session, &SessionManager::accessDenied);
        // While the login is locked, even the right PIN is refused without being checked.
        session.loginRequest("8264");
        QCOMPARE(denied.count(), 1);
        QVERIFY2(!session.sessionActive(), "the right PIN opened a locked login");

        QStringList reasons;
        for (const QList<QVariant>& call : failed)
            reasons << call.at(0).toString();
        // The reasons add up to 4 from the first run, 5 from the second and 1 locked attempt,
        // which is 10. Index 8 is the fifth wrong PIN of the second run and index 9 the locked
        // attempt. Neither PIN appears in the log.
        QCOMPARE(reasons.size(), 4 + 5 + 1);
        QCOMPARE(reasons.at(0), QString("Wrong PIN (1 of 5 in a row)"));
        QCOMPARE(reasons.at(8), QString("Wrong PIN (5 of 5 in a row), login locked for 60 s"));
        QCOMPARE(reasons.at(9), QString("Login locked after 5 wrong PINs in a row, PIN not checked"));
        QVERIFY2(!log.dump().contains("8264") && !log.dump().contains("1111"), qPrintable(log.dump()));
    }

    void loginOpensAgainAfterTheLockout()
    {
        // With this third argument, two wrong PINs lock the login and lockoutSeconds reads 1. The
        // countdown must reach 0 within 10 s, and the spy sees two emissions: the lock and its
        // release.
        SessionManager session(m_temp->config(), SessionManager::kDefaultSessionLengthMs, { 2, 300 });
        QSignalSpy seconds(&session, &SessionManager::lockoutSecondsChanged);
        session.loginRequest("0000");
        session.loginRequest("0000");
        QCOMPARE(session.lockoutSeconds(), 1);

        QTRY_COMPARE_WITH_TIMEOUT(session.lockoutSeconds(), 0, 10000);
        QCOMPARE(seconds.count(), 2);
        session.loginRequest("8264");
        QVERIFY2(session.sessionActive(), "the login stayed locked");
    }

    void failedLoginEventSaysWhy()
    {
        EventLoginFailed event("Wrong PIN (1 of 5 in a row)");
        QCOMPARE(event.category(), QString("General"));
        QCOMPARE(event.name(), QString("Maintenance login failed"));
        QCOMPARE(event.description(), "Wrong PIN (1 of 5 in a row)\nDate : " + event.timestamp().toString(Qt::TextDate));
    }
};

// QTEST_GUILESS_MAIN runs the cases under a QCoreApplication, whose event loop drives the session
// timers without a GUI.
QTEST_GUILESS_MAIN(tst_SessionManager)
#include "tst_SessionManager.moc"
