/*
 * Checks that EventListModel mirrors a source object's data list as rows, newest first, with name,
 * description, timestamp and local day roles. It also checks that each change of that list reaches
 * views as the fewest row removals and insertions, or as a reset when kept rows change order. A
 * source is either a real EventManager storing into a per-test TempConfig directory or a
 * ScriptedLog whose list the test sets directly. QAbstractItemModelTester watches most models from
 * before setSource, while a ChangeLog attached after setSource records only the change under test.
 */
#include "Event.h"
#include "EventListModel.h"
#include "EventManager.h"
#include "TempConfig.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace {

// A log that hands out whatever view it is given, in any order.
class ScriptedLog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant data READ data NOTIFY dataChanged)
public:
    // The list handed out as data; a test may assign it before setSource without any signal, while
    // show() replaces it and notifies.
    QList<QObject*> view;
    QVariant data() const { return QVariant::fromValue(view); }
    // The assignment comes before the emit, so a handler of dataChanged already reads the new
    // list.
    void show(const QList<QObject*>& events)
    {
        view = events;
        emit dataChanged();
    }
signals:
    void dataChanged();
};

// Reads NameRole from column 0 of every row, top to bottom, so a test can compare the whole row
// order in one step.
QStringList namesIn(const QAbstractItemModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data(EventListModel::NameRole).toString();
    return names;
}

// Every model signal, in order: "+row:count", "-row:count" or "reset".
class ChangeLog : public QObject {
public:
    // Counts come from the inclusive range, so rowsRemoved with first 3 and last 4 is logged as
    // "-3:2". Moves and data changes are not recorded at all.
    explicit ChangeLog(QAbstractItemModel& model)
    {
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { changes << QString("+%1:%2").arg(first).arg(last - first + 1); });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { changes << QString("-%1:%2").arg(first).arg(last - first + 1); });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { changes << "reset"; });
    }
    QStringList changes;
};

} // namespace

class tst_EventListModel : public QObject {
    Q_OBJECT

    std::unique_ptr<TempConfig> m_temp;

private slots:
    // A zone away from UTC, where the local day and the UTC day differ.
    void initTestCase() { qputenv("TZ", "Europe/Athens"); }
    // Each test gets a fresh TempConfig, so an EventManager built on its directory starts without
    // a stored log; cleanup drops it again.
    void init() { m_temp.reset(new TempConfig); }
    void cleanup() { m_temp.reset(); }

    void rowsShowTheLogNewestFirstWithTheirDay()
    {
        const QDateTime noon(QDate(2026, 3, 14), QTime(12, 0));
        // The events are pushed oldest first, yet the rows must come out newest first.
        EventManager log(m_temp->config(), m_temp->dirPath());
        log.push(new Event("Board", "Ignition on", "", noon.addDays(-1)));
        log.push(new Event("General", "Maintenance login", "User ID : 7", noon));

        EventListModel model;
        // Created before setSource, so the tester also checks the initial population.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(&log);

        QCOMPARE(model.rowCount(), 2);
        const QModelIndex newest = model.index(0, 0);
        QCOMPARE(newest.data(EventListModel::NameRole).toString(), QString("Maintenance login"));
        QCOMPARE(newest.data(EventListModel::DescriptionRole).toString(), QString("User ID : 7"));
        QCOMPARE(newest.data(EventListModel::TimestampRole).toDateTime(), noon);
        // The day role is the date as text: noon on the 14th gives "2026-03-14", and the event one
        // day earlier gives "2026-03-13".
        QCOMPARE(newest.data(EventListModel::DayRole).toString(), QString("2026-03-14"));
        QCOMPARE(model.index(1, 0).data(EventListModel::DayRole).toString(), QString("2026-03-13"));

        // These role names are what QML delegates use, as model.name in pagesCanCreateTheList.
        const QHash<int, QByteArray> roles = model.roleNames();
        QCOMPARE(roles.value(EventListModel::NameRole), QByteArray("name"));
        QCOMPARE(roles.value(EventListModel::DescriptionRole), QByteArray("description"));
        QCOMPARE(roles.value(EventListModel::DayRole), QByteArray("day"));
        QCOMPARE(roles.value(EventListModel::TimestampRole), QByteArray("timestamp"));
    }

    // The day is the local one: an event kept in UTC shows on the day it
    // was here, shortly after midnight.
    void dayIsTheLocalDate()
    {
        const QDateTime afterMidnight(QDate(2026, 7, 1), QTime(0, 30));
        // Athens runs at UTC+3 in July, so 00:30 local on 1 July is 21:30 UTC on 30 June; the day
        // role must still read 2026-07-01.
        const QDateTime inUtc = afterMidnight.toUTC();
        ScriptedLog log;
        // The second event has an invalid timestamp, for which the day role is an empty string.
        log.view = { new Event("Board", "Ignition off", "", inUtc, &log), new Event("Board", "Broken", "", QDateTime(), &log) };
        EventListModel model;
        model.setSource(&log);

        QCOMPARE(model.index(0, 0).data(EventListModel::DayRole).toString(), QString("2026-07-01"));
        QCOMPARE(model.index(1, 0).data(EventListModel::DayRole).toString(), QString());
    }

    void newEventAddsOneRowInItsPlace()
    {
        const QDateTime now = QDateTime::currentDateTime();
        EventManager log(m_temp->config(), m_temp->dirPath());
        log.push(new Event("Board", "Ignition on", "", now.addSecs(-30)));
        log.push(new Event("Board", "Ignition off", "", now.addSecs(-10)));
        EventListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(&log);
        ChangeLog changes(model);

        // Newer than both rows, so it lands at row 0. The next event, at -20 s, falls between
        // Ignition off (-10 s) and Ignition on (-30 s), which after the first insert is row 2.
        log.push(new Event("General", "Maintenance login", "", now));
        log.push(new Event("General", "Late report", "", now.addSecs(-20)));

        QCOMPARE(changes.changes, QStringList({ "+0:1", "+2:1" }));
        QCOMPARE(namesIn(model), QStringList({ "Maintenance login", "Ignition off", "Late report", "Ignition on" }));
    }

    // The log holds 1001 events at most: a new one beyond that takes the
    // oldest one's row away.
    void fullLogTradesTheOldestRowForTheNewOne()
    {
        const QDateTime first = QDateTime::currentDateTime().addSecs(-2000);
        {
            // Writes e0..e999, one second apart, straight into the store before the manager reads
            // it; the push below brings the log to 1001.
            QSettings store(m_temp->filePath("events.ini"), QSettings::IniFormat);
            store.beginWriteArray("events", 1000);
            for (int i = 0; i < 1000; ++i) {
                store.setArrayIndex(i);
                store.setValue("category", "Test");
                store.setValue("name", QString("e%1").arg(i));
                store.setValue("desc", "");
                store.setValue("timestamp", first.addSecs(i));
            }
            store.endArray();
        }
        EventManager log(m_temp->config(), m_temp->dirPath());
        log.push(new Event("Test", "e1000", "", first.addSecs(1000)));
        EventListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(&log);
        QCOMPARE(model.rowCount(), 1001);
        ChangeLog changes(model);

        log.push(new Event("Test", "newest", "", first.addSecs(1500)));

        // The oldest event, e0, sits at row 1000 and is removed before the new row goes in at 0.
        // The count therefore never goes past 1001, and row 1000 becomes e1.
        QCOMPARE(changes.changes, QStringList({ "-1000:1", "+0:1" }));
        QCOMPARE(model.rowCount(), 1001);
        QCOMPARE(model.index(0, 0).data(EventListModel::NameRole).toString(), QString("newest"));
        QCOMPARE(model.index(1000, 0).data(EventListModel::NameRole).toString(), QString("e1"));
    }

    void filtersRemoveAndBringBackRows()
    {
        const QDateTime now = QDateTime::currentDateTime();
        EventManager log(m_temp->config(), m_temp->dirPath());
        int age = 100;
        // Ages run from 100 down to 96 seconds, so the last name pushed is row 0 and the first is
        // row 4.
        for (const char* name : { "Ignition on", "Maintenance login", "Ignition off", "Maintenance logout", "Ignition on" })
            log.push(new Event("Board", name, "", now.addSecs(-age--)));
        EventListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(&log);
        ChangeLog changes(model);

        log.applyFilter("ignition");
        QCOMPARE(namesIn(model), QStringList({ "Ignition on", "Ignition off", "Ignition on" }));
        log.applyFilter("");
        QCOMPARE(namesIn(model),
                 QStringList({ "Ignition on", "Maintenance logout", "Ignition off", "Maintenance login", "Ignition on" }));
        log.applyFilterPeriod("Yesterday");
        QCOMPARE(model.rowCount(), 0);

        // The name filter hides Maintenance login at row 3, then Maintenance logout at row 1,
        // bottom up so the lower index stays valid. Clearing it brings them back top down at rows
        // 1 and 3. Yesterday then hides all five rows at once, since every event is only seconds
        // old.
        QCOMPARE(changes.changes, QStringList({ "-3:1", "-1:1", "+1:1", "+3:1", "-0:5" }));
    }

    // However the view changes, the rows end up as the log shows them; rows
    // that stay in their order are never rebuilt.
    void rowsFollowAnyChangeOfTheView_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("changes");

        QTest::newRow("same view") << "abc" << "abc" << QStringList();
        QTest::newRow("first rows") << "" << "abc" << QStringList({ "+0:3" });
        QTest::newRow("all gone") << "abc" << "" << QStringList({ "-0:3" });
        QTest::newRow("new at the top") << "bcd" << "abcd" << QStringList({ "+0:1" });
        QTest::newRow("new in the middle") << "abd" << "abcd" << QStringList({ "+2:1" });
        QTest::newRow("oldest gone") << "abcd" << "abc" << QStringList({ "-3:1" });
        QTest::newRow("new at the top, oldest gone") << "bcde" << "abcd" << QStringList({ "-3:1", "+0:1" });
        // Kept rows b, c, f and h stay in order. Removals go bottom up (g at 6, d and e at 3, a at
        // 0), then insertions go top down (x at 0, y and z at 3).
        QTest::newRow("runs gone and come") << "abcdefgh" << "xbcyzfh"
                                            << QStringList({ "-6:1", "-3:2", "-0:1", "+0:1", "+3:2" });
        QTest::newRow("everything new") << "abc" << "xyz" << QStringList({ "-0:3", "+0:3" });
        // Kept rows out of their former order cannot be reached by removals and insertions alone,
        // so a reset is expected.
        QTest::newRow("two swap places") << "abcd" << "acbd" << QStringList({ "reset" });
        QTest::newRow("reversed") << "abcd" << "dcba" << QStringList({ "reset" });
    }

    void rowsFollowAnyChangeOfTheView()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QStringList, changes);

        ScriptedLog log;
        QHash<QChar, QObject*> events;
        // Each letter maps to one Event, created on first use and reused after that, so a letter
        // found in both views is the same object in both lists.
        const auto viewOf = [&](const QString& names) {
            QList<QObject*> view;
            for (const QChar name : names) {
                if (!events.contains(name))
                    events.insert(name, new Event("Test", name, "", QDateTime::currentDateTime(), &log));
                view << events.value(name);
            }
            return view;
        };
        // Assigned without a signal, because setSource reads the list as it stands.
        log.view = viewOf(before);
        EventListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(&log);
        ChangeLog seen(model);

        // show() emits dataChanged, the only cue the model gets that the list changed.
        log.show(viewOf(after));

        QCOMPARE(namesIn(model).join(QString()), after);
        QCOMPARE(seen.changes, changes);
    }

    void goneLogLeavesNoRows()
    {
        // Made on the heap so it can be deleted while the model still points at it; its event is a
        // child and is destroyed with it.
        auto* log = new ScriptedLog;
        log->view = { new Event("Test", "a", "", QDateTime::currentDateTime(), log) };
        EventListModel model;
        model.setSource(log);
        QCOMPARE(model.rowCount(), 1);

        // The model notices the source's destruction on its own: its rows drop to zero and
        // source() becomes null.
        delete log;
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.source());
    }

    // The page creates the list itself, in whatever program shows it.
    void pagesCanCreateTheList()
    {
        ScriptedLog log;
        log.view = { new Event("Test", "Ignition on", "", QDateTime::currentDateTime(), &log) };
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The page imports the module that provides EventListModel and forwards its own source
        // property to the model through an alias.
        component.setData("import QtQuick 2.15\nimport com.quvo.eventlog 1.0\n"
                          "ListView { property alias source: rows.source\n"
                          "           model: EventListModel { id: rows }\n"
                          "           delegate: Item { property string name: model.name } }",
                          QUrl());
        // create() returns null on error, and errorString() then gives the reason. The unique_ptr
        // deletes the list before the engine, which was declared earlier.
        std::unique_ptr<QObject> list(component.create());
        QVERIFY2(list, qPrintable(component.errorString()));
        list->setProperty("source", QVariant::fromValue<QObject*>(&log));
        // ListView's count follows the model's rowCount once the source is set.
        QCOMPARE(list->property("count").toInt(), 1);
    }
};

QTEST_MAIN(tst_EventListModel)
#include "tst_EventListModel.moc"
