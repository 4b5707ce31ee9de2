/*
 * Checks EventManager, which holds an event log in memory, serves it newest first as a list of
 * QObject through data(), and saves it to events.ini in a given directory. The tests cover loading
 * (only the newest 1000 entries, with entries 30 days old or older dropped) and the cap of 1001
 * events after a push. They also cover round trips of any text through the store, name and period
 * filters, clearing, and a store that cannot be written or is damaged. Each test builds its store
 * in its own TempConfig directory, through QSettings or by editing the file bytes, and reads log
 * lines through LogCapture.
 */
#include "Config.h"
#include "Event.h"
#include "EventManager.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "TempConfig.h"

#include <QtTest>

#include <memory>

namespace {

// One entry for writeStore; category and description are written as "Test" and empty for every
// entry.
struct StoredEvent {
    QString name;
    QDateTime timestamp;
};

// Reads the view through data(), as a QML view would; qobject_cast yields null for any object that
// is not an Event.
QList<const Event*> eventsOf(const EventManager& manager)
{
    QList<const Event*> events;
    const QList<QObject*> objects = manager.data().value<QList<QObject*>>();
    for (const QObject* object : objects)
        events << qobject_cast<const Event*>(object);
    return events;
}

QStringList namesOf(const EventManager& manager)
{
    QStringList names;
    for (const Event* event : eventsOf(manager))
        names << event->name();
    return names;
}

} // namespace

class tst_EventManager : public QObject {
    Q_OBJECT

    std::unique_ptr<TempConfig> m_temp;

    // The manager is given dirPath(), and its store is events.ini inside that directory.
    QString storePath() const { return m_temp->filePath("events.ini"); }

    // Writes a store the way the program does, oldest entry first.
    void writeStore(const QList<StoredEvent>& events)
    {
        QSettings store(storePath(), QSettings::IniFormat);
        // Dropping any earlier content first leaves the array written below as the only data in
        // the file.
        store.clear();
        store.beginWriteArray("events", events.size());
        for (int i = 0; i < events.size(); ++i) {
            store.setArrayIndex(i);
            store.setValue("category", "Test");
            store.setValue("name", events.at(i).name);
            store.setValue("desc", "");
            store.setValue("timestamp", events.at(i).timestamp);
        }
        store.endArray();
        // Flushes to disk before a manager opens the same file.
        store.sync();
    }

    // n events named "e0".."e<n-1>", one second apart, the last a minute ago.
    void writeNumberedStore(int n)
    {
        // For n = 3, e0 is at last-2 s, e1 at last-1 s and e2 at last, so the highest number is
        // always the newest.
        const QDateTime last = QDateTime::currentDateTime().addSecs(-60);
        QList<StoredEvent> events;
        for (int i = 0; i < n; ++i)
            events << StoredEvent { QString("e%1").arg(i), last.addSecs(i - n + 1) };
        writeStore(events);
    }

    int storedCount() const
    {
        QSettings store(storePath(), QSettings::IniFormat);
        // beginReadArray returns the array's size key, the count the store claims to hold.
        return store.beginReadArray("events");
    }

private slots:
    // A fresh TempConfig for each test, so every manager starts without a store.
    void init() { m_temp.reset(new TempConfig); }
    void cleanup() { m_temp.reset(); }

    void startsEmptyWithoutAStore()
    {
        LogCapture log;
        EventManager manager(m_temp->config(), m_temp->dirPath());
        QVERIFY(eventsOf(manager).isEmpty());
        // A missing store is not an error; it is reported as an empty range.
        QVERIFY2(log.contains(QtInfoMsg, "[EventManager] Loading saved events : from=0 to=0"), qPrintable(log.dump()));
    }

    void loadsOnlyTheNewest1000Entries()
    {
        // 1500 entries, of which the oldest 500 are skipped, hence from=500 to=1500. The view
        // starts at the newest, e1499, and ends at e500.
        writeNumberedStore(1500);
        LogCapture log;
        EventManager manager(m_temp->config(), m_temp->dirPath());

        QVERIFY2(log.contains(QtInfoMsg, "[EventManager] Loading saved events : from=500 to=1500"),
                 qPrintable(log.dump()));
        const QStringList names = namesOf(manager);
        QCOMPARE(names.size(), 1000);
        QCOMPARE(names.first(), QString("e1499"));
        QCOMPARE(names.last(), QString("e500"));
    }

    void holdsAtMost1001EventsAfterAPush()
    {
        // Loading stops at 1000 entries, but a push may add one more, so e0 survives the first
        // push.
        writeNumberedStore(1000);
        EventManager manager(m_temp->config(), m_temp->dirPath());
        QCOMPARE(eventsOf(manager).size(), 1000);

        manager.push(new Event("Test", "first push", "", QDateTime::currentDateTime()));
        QCOMPARE(eventsOf(manager).size(), 1001);
        QVERIFY(namesOf(manager).contains("e0"));

        // QPointer becomes null once the event it watches is deleted.
        QPointer<const Event> oldest = eventsOf(manager).last();
        // With 1001 events held, this push drops the oldest, which is the last in the newest-first
        // view.
        manager.push(new Event("Test", "second push", "", QDateTime::currentDateTime()));
        const QStringList names = namesOf(manager);
        QCOMPARE(names.size(), 1001);
        QVERIFY2(!names.contains("e0"), "the oldest event was not dropped");
        QVERIFY(names.contains("e1"));
        // The store is trimmed to 1001 entries as well.
        QCOMPARE(storedCount(), 1001);

        // Deletions posted with deleteLater only run when deferred-delete events are processed.
        // This flushes them, so the check does not need a running event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(oldest.isNull(), "the dropped event was never deleted");
    }

    void startUpRemovesEventsThirtyDaysOldOrOlder()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // The cut-off is inclusive: an event exactly 30 days old is removed, while one a minute
        // younger is kept.
        writeStore({ { "forty days", now.addDays(-40) },
                     { "exactly thirty days", now.addDays(-30) },
                     { "almost thirty days", now.addDays(-30).addSecs(60) },
                     { "today", now.addSecs(-60) } });
        LogCapture log;
        EventManager manager(m_temp->config(), m_temp->dirPath());

        QCOMPARE(namesOf(manager), QStringList({ "today", "almost thirty days" }));
        // The pruning is written back at once, leaving only the two kept entries in the store.
        QCOMPARE(storedCount(), 2);
        const QString deleted = "[EventManager] Deleted 2 event(s) older than ";
        const QStringList lines = log.texts();
        // Only the prefix is checked; the text after "older than " may vary.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.startsWith(deleted); }),
                 qPrintable(log.dump()));
    }

    void eventsSurviveARestart()
    {
        const QDateTime stamp = QDateTime::currentDateTime().addSecs(-30);
        {
            // The block ends the first manager's life before the second one loads the store it
            // wrote.
            EventManager manager(m_temp->config(), m_temp->dirPath());
            manager.push(new Event("General", "Application started", "", stamp));
            // One millisecond newer and full of awkward characters, so both millisecond timestamps
            // and the text must survive the file.
            manager.push(new Event("Board", "Ignition off", "two\nlines = and ; and \"quotes\"", stamp.addMSecs(1)));
        }
        EventManager manager(m_temp->config(), m_temp->dirPath());
        const QList<const Event*> events = eventsOf(manager);
        QCOMPARE(events.size(), 2);
        // Index 1 is the older event, because index 0 is the newest.
        QCOMPARE(events.at(1)->category(), QString("General"));
        QCOMPARE(events.at(1)->name(), QString("Application started"));
        QCOMPARE(events.at(1)->description(), QString());
        QCOMPARE(events.at(1)->timestamp(), stamp);
        QCOMPARE(events.at(0)->category(), QString("Board"));
        QCOMPARE(events.at(0)->name(), QString("Ignition off"));
        QCOMPARE(events.at(0)->description(), QString("two\nlines = and ; and \"quotes\""));
        QCOMPARE(events.at(0)->timestamp(), stamp.addMSecs(1));
    }

    // The store is written without QSettings but must read back through it
    // exactly, whatever a name or description holds.
    void storedTextsReadBackAsWritten_data()
    {
        // Each row puts the same text into category, name and description at once.
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Ignition on";
        QTest::newRow("empty") << "";
        QTest::newRow("separators") << "a,b;c=d #e";
        QTest::newRow("quotes and backslashes") << "say \"hi\" \\ C:\\path\\";
        QTest::newRow("edge spaces") << "  padded  ";
        QTest::newRow("control characters") << "two\nlines\tand\rreturn\a\b\f\v";
        QTest::newRow("Greek") << QString::fromUtf8("Σύνδεση τεχνικού");
        QTest::newRow("non-ASCII then hex digits") << QString::fromUtf8("é1aF9 ü0");
        // The literal is split so the \x01 escape stops before "abc"; otherwise a C++ hex escape
        // takes in every hex digit that follows.
        QTest::newRow("control then hex digits") << QString("x\x01" "abc");
        // The split keeps "\0" from being read as the octal escape \012, and the length 4 keeps
        // the NUL and both digits, which fromUtf8 would otherwise cut at the NUL.
        QTest::newRow("NUL then digits") << QString::fromUtf8("a\0" "12", 4);
        // A leading @ is how QSettings marks a typed value, so this text must still read back as
        // plain text.
        QTest::newRow("at sign first") << "@Variant(1)";
        // Brackets open an INI section and slashes separate QSettings keys, so both must come back
        // unchanged.
        QTest::newRow("brackets and slashes") << "[events] a/b\\c";
    }

    void storedTextsReadBackAsWritten()
    {
        QFETCH(QString, text);
        const QDateTime stamp = QDateTime::currentDateTime().addSecs(-5);
        {
            EventManager manager(m_temp->config(), m_temp->dirPath());
            // The earlier event makes the text event entry 1, the newer of two entries in a store
            // written oldest first.
            manager.push(new Event("Board", "first", "", stamp.addSecs(-1)));
            manager.push(new Event(text, text, text, stamp));
        }
        QSettings store(storePath(), QSettings::IniFormat);
        // QSettings reads the file here rather than the manager, so any escape QSettings cannot
        // parse fails these checks.
        QCOMPARE(store.beginReadArray("events"), 2);
        store.setArrayIndex(1);
        QCOMPARE(store.value("category").toString(), text);
        QCOMPARE(store.value("name").toString(), text);
        QCOMPARE(store.value("desc").toString(), text);
        QCOMPARE(store.value("timestamp").toDateTime(), stamp);
        store.setArrayIndex(0);
        QCOMPARE(store.value("name").toString(), QString("first"));
        store.endArray();
        // status() stays NoError only if the whole file parsed.
        QCOMPARE(store.status(), QSettings::NoError);
    }

    void viewIsNewestFirst()
    {
        const QDateTime now = QDateTime::currentDateTime();
        EventManager manager(m_temp->config(), m_temp->dirPath());
        // One dataChanged signal per push.
        QSignalSpy changed(&manager, &EventManager::dataChanged);
        // Pushed out of time order; the view is sorted by timestamp, not by arrival.
        manager.push(new Event("Test", "middle", "", now.addSecs(-20)));
        manager.push(new Event("Test", "oldest", "", now.addSecs(-30)));
        manager.push(new Event("Test", "newest", "", now.addSecs(-10)));

        QCOMPARE(changed.count(), 3);
        QCOMPARE(namesOf(manager), QStringList({ "newest", "middle", "oldest" }));
    }

    // A new event joins the view in its place, as if the view were built anew.
    void pushJoinsTheFilteredViewInItsPlace()
    {
        const QDateTime now = QDateTime::currentDateTime();
        EventManager manager(m_temp->config(), m_temp->dirPath());
        manager.push(new Event("Board", "Ignition on", "", now.addSecs(-20)));
        manager.applyFilter("ignition");
        // Hidden by the active name filter but still held, so clearing the filter shows it at the
        // top.
        manager.push(new Event("General", "Maintenance login", "", now.addSecs(-5)));
        // It has the same timestamp as Ignition on, yet is expected above it; among equal times
        // here, the later push shows first.
        manager.push(new Event("Board", "Ignition off", "", now.addSecs(-20)));
        manager.push(new Event("Board", "Ignition off again", "", now.addSecs(-30)));
        QCOMPARE(namesOf(manager), QStringList({ "Ignition off", "Ignition on", "Ignition off again" }));

        manager.applyFilter("");
        QCOMPARE(namesOf(manager),
                 QStringList({ "Maintenance login", "Ignition off", "Ignition on", "Ignition off again" }));
    }

    void nameFilterMatchesPartsIgnoringCase_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("names");

        QTest::newRow("ignition") << "ignition" << QStringList({ "Ignition off", "Ignition on" });
        // Matching ignores case and accepts any part of a name, so the whole of "IGNITION OFF"
        // matches only Ignition off.
        QTest::newRow("capitals") << "IGNITION OFF" << QStringList({ "Ignition off" });
        QTest::newRow("empty shows all")
            << "" << QStringList({ "Ignition off", "Ignition on", "Maintenance login", "Application started" });
        QTest::newRow("no match") << "dispenser" << QStringList();
    }
    void nameFilterMatchesPartsIgnoringCase()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, names);

        const QDateTime now = QDateTime::currentDateTime();
        EventManager manager(m_temp->config(), m_temp->dirPath());
        manager.push(new Event("General", "Application started", "", now.addSecs(-40)));
        manager.push(new Event("General", "Maintenance login", "", now.addSecs(-30)));
        manager.push(new Event("Board", "Ignition on", "", now.addSecs(-20)));
        manager.push(new Event("Board", "Ignition off", "", now.addSecs(-10)));
        LogCapture log;

        manager.applyFilter(filter);
        QCOMPARE(namesOf(manager), names);
        // The log line carries the filter text as given, including an empty one.
        QVERIFY(log.contains(QtInfoMsg, "[EventManager] Filtering : name=" + filter));
    }

    void periodFilterSelectsByDate_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");

        // Only events whose side of the range does not depend on the time of day are named.
        QTest::newRow("Last hour") << "Last hour" << QStringList({ "30 minutes ago" })
                                   << QStringList({ "90 minutes ago", "later today", "yesterday noon" });
        QTest::newRow("Last 2 hours") << "Last 2 hours" << QStringList({ "30 minutes ago", "90 minutes ago" })
                                      << QStringList({ "4 hours ago", "later today" });
        QTest::newRow("Last 5 hours") << "Last 5 hours" << QStringList({ "90 minutes ago", "4 hours ago" })
                                      << QStringList({ "yesterday noon", "6 days ago" });
        // Today runs from midnight to 23:59:59. An event half a second after that is hidden, as is
        // the last second of yesterday.
        QTest::newRow("Today") << "Today" << QStringList({ "today midnight", "later today" })
                               << QStringList({ "today 23:59:59.500", "yesterday 23:59:59", "yesterday noon" });
        // Yesterday likewise includes its 23:59:59.
        QTest::newRow("Yesterday") << "Yesterday" << QStringList({ "yesterday noon", "yesterday 23:59:59" })
                                   << QStringList({ "today midnight", "6 days ago" });
        QTest::newRow("Last week") << "Last week" << QStringList({ "yesterday noon", "6 days ago" })
                                   << QStringList({ "20 days ago", "later today" });
        // The 40-day event is still held after its push, as All history shows, so only the period
        // keeps it out here.
        QTest::newRow("Last month") << "Last month" << QStringList({ "6 days ago", "20 days ago" })
                                    << QStringList({ "40 days ago" });
        const QStringList all({ "30 minutes ago", "90 minutes ago", "4 hours ago", "today midnight", "later today",
                                "today 23:59:59.500", "yesterday noon", "yesterday 23:59:59", "6 days ago",
                                "20 days ago", "40 days ago" });
        QTest::newRow("All history") << "All history" << all << QStringList();
        // An unknown period name sets no date limit, just like All history.
        QTest::newRow("unknown name") << "Since ever" << all << QStringList();
    }
    void periodFilterSelectsByDate()
    {
        QFETCH(QString, period);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);

        const QDateTime now = QDateTime::currentDateTime();
        const QDate today = now.date();
        EventManager manager(m_temp->config(), m_temp->dirPath());
        auto add = [&](const QString& name, const QDateTime& timestamp) {
            manager.push(new Event("Test", name, "", timestamp));
        };
        add("30 minutes ago", now.addSecs(-1800));
        add("90 minutes ago", now.addSecs(-5400));
        add("4 hours ago", now.addSecs(-14400));
        // Events at fixed clock times probe the edges of the day ranges; the other events are
        // offsets from now.
        add("today midnight", QDateTime(today, QTime(0, 0)));
        add("later today", QDateTime(today, QTime(23, 59, 59)));
        add("today 23:59:59.500", QDateTime(today, QTime(23, 59, 59, 500)));
        add("yesterday noon", QDateTime(today.addDays(-1), QTime(12, 0)));
        add("yesterday 23:59:59", QDateTime(today.addDays(-1), QTime(23, 59, 59)));
        add("6 days ago", now.addDays(-6));
        add("20 days ago", now.addDays(-20));
        add("40 days ago", now.addDays(-40));

        // A period chosen before must not linger.
        manager.applyFilterPeriod("Last hour");
        // Capture starts after the first period, so the check below sees only the second call's
        // line.
        LogCapture log;
        manager.applyFilterPeriod(period);

        const QStringList names = namesOf(manager);
        for (const QString& name : shown)
            QVERIFY2(names.contains(name), qPrintable(name + " is missing from " + names.join(", ")));
        for (const QString& name : hidden)
            QVERIFY2(!names.contains(name), qPrintable(name + " is shown in " + names.join(", ")));
        QVERIFY(log.contains(QtInfoMsg, "[EventManager] Filtering (period) : " + period));
    }

    void nameAndPeriodFiltersCombine()
    {
        const QDateTime now = QDateTime::currentDateTime();
        EventManager manager(m_temp->config(), m_temp->dirPath());
        manager.push(new Event("Board", "Ignition on", "", now.addDays(-3)));
        manager.push(new Event("Board", "Ignition off", "", now.addSecs(-60)));
        manager.push(new Event("General", "Application started", "", now.addSecs(-30)));

        manager.applyFilter("ignition");
        // The filters combine: Ignition off is the only ignition event within the hour.
        manager.applyFilterPeriod("Last hour");
        QCOMPARE(namesOf(manager), QStringList({ "Ignition off" }));
        // Clearing the name filter keeps the period, so the 3-day-old Ignition on stays hidden.
        manager.applyFilter("");
        QCOMPARE(namesOf(manager), QStringList({ "Application started", "Ignition off" }));
    }

    void severityFilterChangesNothing()
    {
        EventManager manager(m_temp->config(), m_temp->dirPath());
        manager.push(new Event("Board", "Ignition on", "", QDateTime::currentDateTime()));
        LogCapture log;
        // The integer overload only logs the severity; the view is unchanged.
        manager.applyFilter(2);
        QCOMPARE(namesOf(manager), QStringList({ "Ignition on" }));
        QVERIFY(log.contains(QtInfoMsg, "[EventManager] Filtering : severity=2"));
    }

    void clearEmptiesLogAndStore()
    {
        EventManager manager(m_temp->config(), m_temp->dirPath());
        QSignalSpy changed(&manager, &EventManager::dataChanged);
        // Clearing an already empty log emits nothing.
        manager.clear();
        QCOMPARE(changed.count(), 0);

        manager.push(new Event("Board", "Ignition on", "", QDateTime::currentDateTime()));
        manager.clear();
        // One signal for the push and one for the clear.
        QCOMPARE(changed.count(), 2);
        QVERIFY(eventsOf(manager).isEmpty());
        // The store reports no entries afterwards, so the clear reached the file as well as
        // memory.
        QCOMPARE(storedCount(), 0);
    }

    void failedWriteIsLoggedAndEventsStayInMemory()
    {
        // A directory that cannot exist: its parent is a plain file.
        const QString blocker = m_temp->filePath("blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The store directory would lie under a plain file, so it can neither be created nor
        // written.
        EventManager manager(m_temp->config(), blocker + "/store");
        LogCapture log;

        // The event stays in memory even though saving it fails.
        manager.push(new Event("Board", "Ignition on", "", QDateTime::currentDateTime()));

        QCOMPARE(namesOf(manager), QStringList({ "Ignition on" }));
        int warnings = 0;
        for (const LogCapture::Message& message : log.messages())
            warnings += message.type == QtWarningMsg ? 1 : 0;
        // Exactly one warning for the one failed save, and it names the full store path followed
        // by an opening parenthesis.
        QCOMPARE(warnings, 1);
        QVERIFY2(log.texts("[EventManager] WARN: Cannot save events to " + blocker + "/store/events.ini (").size() == 1,
                 qPrintable(log.dump()));
    }

    // Returns empty bytes when the file cannot be opened, so a missing store compares as empty.
    QByteArray storeBytes() const
    {
        QFile file(storePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList filesBeside() const
    {
        // Hidden files are listed too, so any scratch or set-aside copy named events* in the
        // directory is counted.
        return QDir(m_temp->dirPath()).entryList({ "events*" }, QDir::Files | QDir::Hidden);
    }

    // A store replaced by another of the same size and time stamp (restored
    // from a copy, say) is read as it is now, not as it was read before.
    void storeReplacedBySameSizeAndTimeIsReadAsItIs()
    {
        writeNumberedStore(3);
        const QDateTime stamp = QFileInfo(storePath()).lastModified();
        // Replacing e1 with eX keeps the file length, and the modification time is restored below,
        // so size and time match what was written.
        const QByteArray replaced = storeBytes().replace("name=e1", "name=eX");
        {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(replaced), qint64(replaced.size()));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }

        EventManager manager(m_temp->config(), m_temp->dirPath());
        // Newest first: e2, then the edited e1, then e0.
        QCOMPARE(namesOf(manager), QStringList({ "e2", "eX", "e0" }));
    }

    // No room for the scratch copy is no fault of the store: it is read
    // all the same and never set aside.
    void storeIsReadWithoutRoomForAScratchCopy()
    {
        writeNumberedStore(2);
        const QString notAFolder = m_temp->filePath("not-a-folder");
        {
            QFile file(notAFolder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QByteArray tmp = qgetenv("TMPDIR");
        // On Unix QDir::tempPath follows TMPDIR, so pointing it at a plain file leaves no place
        // for temporary files.
        qputenv("TMPDIR", QFile::encodeName(notAFolder));
        EventManager manager(m_temp->config(), m_temp->dirPath());
        // Restored at once, and unset again if it was unset, since isNull tells an unset variable
        // apart from an empty one; later tests see the original setting.
        tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);

        QCOMPARE(namesOf(manager), QStringList({ "e1", "e0" }));
        // Only the store itself remains, so nothing was set aside.
        QCOMPARE(filesBeside(), QStringList { "events.ini" });
    }

    void damagedStoreIsSetAsideAndNeverOverwritten_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        // Each row damages a good nine-entry store by replacing the from bytes with to; an empty
        // from replaces the whole file.
        QTest::newRow("count not a number") << QByteArray("size=9") << QByteArray("size=x9");
        // Removes the size line entirely.
        QTest::newRow("count missing") << QByteArray("size=9\n") << QByteArray();
        QTest::newRow("count above the entries") << QByteArray("size=9") << QByteArray("size=12");
        QTest::newRow("count below the entries") << QByteArray("size=9") << QByteArray("size=1");
        // Renames one entry's timestamp key, leaving that entry without a time.
        QTest::newRow("entry without time stamp") << QByteArray("4\\timestamp=") << QByteArray("4\\when=");
        QTest::newRow("not a settings file") << QByteArray() << QByteArray("PK\x03\x04\x00\xff\xfe garbage\n");
    }

    void damagedStoreIsSetAsideAndNeverOverwritten()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        writeNumberedStore(9);
        QByteArray damaged = storeBytes();
        // Ensures the replacement actually hits; otherwise an undamaged store would be tested.
        QVERIFY(from.isEmpty() || damaged.contains(from));
        damaged = from.isEmpty() ? to : damaged.replace(from, to);
        {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(damaged);
            // Another time stamp: the settings cache of this process must not take it for the file it wrote.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        LogCapture log;

        EventManager manager(m_temp->config(), m_temp->dirPath());
        // This push must write a fresh store beside the set-aside copy, not over it.
        manager.push(new Event("Board", "Ignition on", "", QDateTime::currentDateTime()));

        const QStringList warnings = log.texts("[EventManager] WARN: ");
        // A single warning names the store, where it was set aside and the fresh start.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith("[EventManager] WARN: Event store " + storePath() + " ")
                     && warnings.first().endsWith(", starting with an empty event log"),
                 qPrintable(log.dump()));
        QCOMPARE(namesOf(manager), QStringList({ "Ignition on" }));
        QCOMPARE(storedCount(), 1);
        // The set-aside name is events.damaged- followed by 8 digits, a dash, 6 digits and .ini.
        const QStringList aside = filesBeside().filter(QRegularExpression("^events\\.damaged-\\d{8}-\\d{6}\\.ini$"));
        QCOMPARE(aside.size(), 1);
        QVERIFY2(warnings.first().contains("set aside as " + m_temp->filePath(aside.first())), qPrintable(warnings.first()));
        QFile kept(m_temp->filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy holds the damaged bytes exactly as they were.
        QCOMPARE(kept.readAll(), damaged);
        // events.ini plus the copy and nothing else, so no scratch file is left behind.
        QCOMPARE(filesBeside().size(), 2);
    }

    void fullDiskKeepsTheStoreAsItWas()
    {
        writeNumberedStore(3);
        const QByteArray before = storeBytes();
        EventManager manager(m_temp->config(), m_temp->dirPath());
        LogCapture log;
        {
            // While this FileSizeLimit is in scope, the push's save fails; active() confirms the
            // limit took effect.
            FileSizeLimit full(16);
            QVERIFY(full.active());
            manager.push(new Event("Board", "Ignition off", "", QDateTime::currentDateTime()));
        }
        QCOMPARE(log.texts("[EventManager] WARN: Cannot save events to " + storePath() + " (").size(), 1);
        // The failed save leaves the former file intact byte for byte, with no partial or scratch
        // file beside it.
        QCOMPARE(storeBytes(), before);
        QCOMPARE(filesBeside(), QStringList({ "events.ini" }));
        // The three loaded events plus the pushed one stay in memory.
        QCOMPARE(eventsOf(manager).size(), 4);

        // With room again, the next write stores every event held.
        manager.push(new Event("Board", "Ignition on", "", QDateTime::currentDateTime()));
        // Three loaded and two pushed events are all stored by this save, and no new warning
        // follows.
        QCOMPARE(storedCount(), 5);
        QCOMPARE(log.texts("[EventManager] WARN: ").size(), 1);
    }

    void defaultStoreLiesNextToTheProgram()
    {
        // Without a directory, the store is events.ini in the program's own directory.
        EventManager manager(m_temp->config());
        QCOMPARE(manager.storePath(), QCoreApplication::applicationDirPath() + "/events.ini");
    }
};

// Runs with a QCoreApplication, which suffices because these tests use no GUI or QML.
QTEST_GUILESS_MAIN(tst_EventManager)
#include "tst_EventManager.moc"
