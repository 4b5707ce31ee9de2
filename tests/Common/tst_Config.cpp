/*
 * Tests Config, which layers built-in defaults, values from an INI file and command-line
 * overrides, saves only real changes, watches the file for outside edits, and converts to and from
 * grouped JSON with validation. Every case gets a fresh QTemporaryDir from init. Config then
 * either creates the file with its defaults or reads bytes a test wrote just before constructing
 * it. The file-level helpers work on raw bytes, so tests can imitate editors and scripts that
 * bypass Config and compare exactly what it leaves on disk. Reactions to outside edits arrive
 * through the event loop, so those cases poll with QTRY_ macros or LogCapture::waitFor.
 */
#include "Config.h"
#include "LogCapture.h"
#include "Secrets.h"
#include "SettingsSchema.h"

#include <QtTest>

#include <cstdio>

namespace {

// If the file cannot be opened, the result is empty bytes, and comparisons then treat that as the
// file's content.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Rewrites the file in place, the way a simple editor or a script would.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // Truncate makes a shorter edit replace the whole file instead of leaving old bytes at its
    // end. QVERIFY2 inside this helper returns only from the helper, so a failed open marks the
    // case failed while the calling test goes on.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// The content is taken by value, so the caller's array is untouched; every occurrence of before is
// replaced, not only the first.
QByteArray replaced(QByteArray content, const QByteArray& before, const QByteArray& after)
{
    return content.replace(before, after);
}

} // namespace

class tst_Config : public QObject {
    Q_OBJECT

private:
    // Owned through a raw pointer that init creates and cleanup deletes, so each case's directory
    // and everything written into it is removed after that case.
    QTemporaryDir* m_dir = nullptr;
    QString m_path;

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath("gui.conf");
    }
    void cleanup()
    {
        delete m_dir;
        m_dir = nullptr;
    }

    void firstStartWritesEveryDefaultToANewFile()
    {
        LogCapture log;
        Config config(m_path, Config::builtinDefaults());

        QVERIFY2(QFile::exists(m_path), "the settings file was not created");
        QVERIFY2(log.contains(QtWarningMsg, "[Config] Creating default config file : " + m_path), qPrintable(log.dump()));

        QSettings file(m_path, QSettings::IniFormat);
        // The built-in defaults hold 31 keys in the four groups gui, log, mqtt and topics. The
        // same count appears wherever a full file or listing is checked below.
        QCOMPARE(file.allKeys().size(), 31);
        QCOMPARE(file.childGroups(), QStringList({ "gui", "log", "mqtt", "topics" }));
        QCOMPARE(file.value("mqtt/port").toString(), QString("1883"));
        QCOMPARE(file.value("gui/settingsPin").toString(), QString("8264"));
        QCOMPARE(config.keys(), Config::builtinDefaults().keys());
    }

    void defaultsKeepTheirTypesAcrossRestarts()
    {
        // The second pass reads the file the first pass wrote, so it checks that values coming
        // back from INI text are typed as Int and Bool rather than left as strings.
        for (int start = 0; start < 2; ++start) {
            Config config(m_path, Config::builtinDefaults());
            QCOMPARE(int(config.get("mqtt/port").type()), int(QVariant::Int));
            QCOMPARE(int(config.get("log/syslog").type()), int(QVariant::Bool));
            QCOMPARE(int(config.get("log/level").type()), int(QVariant::Int));
            QCOMPARE(config.get("mqtt/host").toString(), QString("localhost"));
        }
    }

    void fileValuesWinOverDefaultsAndOverridesWinOverBoth()
    {
        // The file sets one known key and adds an unknown group. Missing known keys fall back to
        // their defaults, the unknown key is kept as read, and a key in neither gives an invalid
        // QVariant.
        writeFile(m_path, "[mqtt]\nhost=filehost\n[extra]\nthing=kept\n");
        Config config(m_path, Config::builtinDefaults());
        QCOMPARE(config.get("mqtt/host").toString(), QString("filehost"));
        QCOMPARE(config.get("mqtt/port").toInt(), 1883);
        QCOMPARE(config.get("extra/thing").toString(), QString("kept"));
        QVERIFY(!config.get("no/such").isValid());

        // An override shadows what get returns, but it is held apart from the stored values and is
        // never saved.
        config.addOverrides({ { "mqtt/host", "clihost" } });
        QCOMPARE(config.get("mqtt/host").toString(), QString("clihost"));
        QVERIFY2(readFile(m_path).contains("host=filehost"), "an override must never reach the file");
    }

    void setStoresSignalsAndSavesOnlyRealChanges_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("changes");

        // Values are compared after being put in the key's type, so the text 1883 equals the
        // stored port 1883 and causes no change. A key outside the defaults is stored as given.
        QTest::newRow("same number") << "mqtt/port" << QVariant(1883) << false;
        QTest::newRow("same number as text") << "mqtt/port" << QVariant("1883") << false;
        QTest::newRow("same flag") << "log/syslog" << QVariant(true) << false;
        QTest::newRow("new number") << "mqtt/port" << QVariant(8883) << true;
        QTest::newRow("new text") << "gui/locale" << QVariant("en_US") << true;
        QTest::newRow("new flag") << "log/color" << QVariant(true) << true;
        QTest::newRow("unknown key") << "extra/thing" << QVariant("x") << true;
    }
    void setStoresSignalsAndSavesOnlyRealChanges()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, changes);

        Config config(m_path, Config::builtinDefaults());
        const QByteArray before = readFile(m_path);
        QSignalSpy changed(&config, &Config::configChanged);
        QSignalSpy fileChanged(&config, &Config::configFileChanged);

        config.set(key, value);

        // set never emits configFileChanged; that signal is kept for edits made from outside.
        QCOMPARE(fileChanged.count(), 0);
        if (!changes) {
            QCOMPARE(changed.count(), 0);
            QVERIFY2(readFile(m_path) == before, "an unchanged value rewrote the file");
            return;
        }
        QCOMPARE(changed.count(), 1);
        // configChanged carries a map of only the changed keys and their new values.
        QCOMPARE(changed.at(0).at(0).toMap(), QVariantMap({ { key, value } }));
        QCOMPARE(config.get(key), value);
        QSettings file(m_path, QSettings::IniFormat);
        QCOMPARE(file.value(key).toString(), value.toString());
    }

    void setOfANewValueEndsTheOverrideAndSameValueKeepsIt()
    {
        Config config(m_path, Config::builtinDefaults());
        config.addOverrides({ { "mqtt/host", "clihost" } });

        // Setting the value the stored layer already holds changes nothing and leaves the override
        // in force; a different value ends the override and is saved.
        config.set("mqtt/host", "localhost");
        QCOMPARE(config.get("mqtt/host").toString(), QString("clihost"));

        config.set("mqtt/host", "brokerhost");
        QCOMPARE(config.get("mqtt/host").toString(), QString("brokerhost"));
        QVERIFY(readFile(m_path).contains("host=brokerhost"));
    }

    void outsideEditOfTwoValuesIsReportedOnce()
    {
        Config config(m_path, Config::builtinDefaults());
        QSignalSpy changed(&config, &Config::configChanged);
        QSignalSpy fileChanged(&config, &Config::configFileChanged);

        QByteArray content = readFile(m_path);
        // Both values change in one write, so one configChanged with both keys and one
        // configFileChanged must follow, however often the watcher fires.
        content = replaced(content, "host=localhost", "host=brokerhost");
        content = replaced(content, "port=1883", "port=8883");
        writeFile(m_path, content);

        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(fileChanged.count(), 1);
        const QVariantMap changes = changed.at(0).at(0).toMap();
        QCOMPARE(changes.keys(), QStringList({ "mqtt/host", "mqtt/port" }));
        QCOMPARE(config.get("mqtt/host").toString(), QString("brokerhost"));
        QCOMPARE(config.get("mqtt/port").toInt(), 8883);
    }

    void outsideRewriteWithIdenticalValuesIsIgnored()
    {
        Config config(m_path, Config::builtinDefaults());
        QSignalSpy changed(&config, &Config::configChanged);
        QSignalSpy fileChanged(&config, &Config::configFileChanged);

        // Reordered and respaced, but the same values.
        writeFile(m_path, "[mqtt]\nport = 1883\nhost = localhost\n");
        // Nothing is expected to arrive, so a fixed wait replaces polling; 200 ms gives the
        // watcher time to react if it wrongly did.
        QTest::qWait(200);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(fileChanged.count(), 0);

        // The watcher is still there for a real change.
        writeFile(m_path, "[mqtt]\nport=1884\n");
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toMap(), QVariantMap({ { "mqtt/port", QVariant(1884) } }));
    }

    void fileReplacedByRenameStaysWatched()
    {
        Config config(m_path, Config::builtinDefaults());
        QSignalSpy changed(&config, &Config::configChanged);

        // Each round swaps the path for a new file by rename, replacing the host value Config
        // currently holds so the search text matches the file. Two rounds show the watch survives
        // the replacement more than once.
        const QString temp = m_dir->filePath("gui.conf.tmp");
        for (const QByteArray& host : { QByteArray("firsthost1"), QByteArray("secondhost12") }) {
            writeFile(temp, replaced(readFile(m_path), QByteArray("host=") + config.get("mqtt/host").toByteArray(),
                                     "host=" + host));
            // std::rename returns 0 on success.
            QCOMPARE(std::rename(qPrintable(temp), qPrintable(m_path)), 0);
            QTRY_VERIFY2(config.get("mqtt/host").toByteArray() == host,
                         qPrintable("the edit to " + host + " was not picked up"));
        }
        QCOMPARE(changed.count(), 2);
    }

    void deletedFileKeepsTheSettingsAndIsWrittenAgainOnSet()
    {
        Config config(m_path, Config::builtinDefaults());
        config.set("mqtt/host", "brokerhost");
        QSignalSpy changed(&config, &Config::configChanged);
        LogCapture log;

        // After deletion Config keeps its values in memory, warns and emits nothing. The next set
        // writes a complete file again, all 31 keys including the host set earlier.
        QVERIFY(QFile::remove(m_path));
        QTRY_VERIFY2(log.contains(QtWarningMsg, "[Config] WARN: Config file vanished, keeping current settings : " + m_path),
                     qPrintable(log.dump()));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(config.get("mqtt/host").toString(), QString("brokerhost"));

        config.set("gui/locale", "en_US");
        QSettings file(m_path, QSettings::IniFormat);
        QCOMPARE(file.allKeys().size(), 31);
        QCOMPARE(file.value("mqtt/host").toString(), QString("brokerhost"));
    }

    // Many editors and deploy tools save by deleting the file and writing a
    // new one; the file may also stay away for a while.
    void editsByDeleteAndCreateAreSeen_data()
    {
        QTest::addColumn<bool>("awayForAWhile");
        QTest::newRow("at once") << false;
        QTest::newRow("after a while") << true;
    }

    void editsByDeleteAndCreateAreSeen()
    {
        QFETCH(bool, awayForAWhile);
        Config config(m_path, Config::builtinDefaults());
        QSignalSpy changed(&config, &Config::configChanged);
        LogCapture log;

        for (const QByteArray& host : { QByteArray("firsthost"), QByteArray("secondhost") }) {
            const QByteArray content = replaced(readFile(m_path), "host=" + config.get("mqtt/host").toByteArray(),
                                                "host=" + host);
            QVERIFY(QFile::remove(m_path));
            // Waits until Config has noticed the file is gone before creating it again. The same
            // LogCapture spans both rounds, so the expected count of vanished warnings is 1 in the
            // first round and 2 in the second.
            if (awayForAWhile)
                QVERIFY(log.waitFor("[Config] WARN: Config file vanished, keeping current settings : " + m_path,
                                    host == "firsthost" ? 1 : 2));
            writeFile(m_path, content);
            QTRY_VERIFY2(config.get("mqtt/host").toByteArray() == host,
                         qPrintable("the edit to " + host + " was not picked up"));
        }
        QCOMPARE(changed.count(), 2);
    }

    // An edit of the same length within one tick of the file system's clock
    // leaves the file's size and time stamp as they were: it is read all the same.
    void sameLengthEditWithTheSameTimeStampIsSeen_data()
    {
        QTest::addColumn<bool>("recreate");
        QTest::newRow("in place") << false;
        QTest::newRow("deleted and created") << true;
    }

    void sameLengthEditWithTheSameTimeStampIsSeen()
    {
        QFETCH(bool, recreate);
        writeFile(m_path, "[mqtt]\nhost=hostaaaa\n");
        Config config(m_path, Config::builtinDefaults());
        QCOMPARE(config.get("mqtt/host").toString(), QString("hostaaaa"));

        // Both hosts have the same length, so after the write the file's size is unchanged.
        // Setting the modification time back to the old stamp leaves size and time exactly as
        // before, and only the content tells the edit apart.
        const QDateTime stamp = QFileInfo(m_path).lastModified();
        const QByteArray edited = replaced(readFile(m_path), "host=hostaaaa", "host=hostbbbb");
        if (recreate)
            QVERIFY(QFile::remove(m_path));
        writeFile(m_path, edited);
        {
            QFile file(m_path);
            // The inner scope closes the file right after the time is set back.
            QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        QTRY_COMPARE(config.get("mqtt/host").toString(), QString("hostbbbb"));

        // And a later write keeps the edit rather than what was read before it.
        config.set("gui/locale", "en_US");
        QVERIFY2(readFile(m_path).contains("host=hostbbbb"), readFile(m_path).constData());
    }

    // No room for the scratch copy (a full or missing temporary folder) is
    // no fault of the file: it is read all the same and never set aside.
    void fileIsReadWithoutRoomForAScratchCopy()
    {
        writeFile(m_path, "[mqtt]\nhost=filehost\n");
        // TMPDIR is pointed at a regular file so no scratch file can be created there. It is
        // restored right after construction, or unset if it was unset before.
        const QByteArray tmp = qgetenv("TMPDIR");
        writeFile(m_dir->filePath("not-a-folder"), "x");
        qputenv("TMPDIR", QFile::encodeName(m_dir->filePath("not-a-folder")));
        LogCapture log;
        Config config(m_path, Config::builtinDefaults());
        tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);

        QCOMPARE(config.get("mqtt/host").toString(), QString("filehost"));
        QVERIFY2(!log.contains("unreadable"), qPrintable(log.dump()));
        // Only the settings file itself is in the folder: no scratch copy and no set-aside copy.
        // Its bytes are left exactly as written.
        QCOMPARE(QDir(m_dir->path()).entryList({ "gui.conf*" }, QDir::Files), QStringList { "gui.conf" });
        QCOMPARE(readFile(m_path), QByteArray("[mqtt]\nhost=filehost\n"));
    }

    // Texts in other scripts are written as they are (UTF-8) and read back
    // the same; files of older versions, which escaped them, read the same.
    void textIsReadAsUtf8AndCommasStayInIt_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The rows cover raw UTF-8, the escaped form, and commas, which QSettings' INI format
        // would split into a string list: plain, with a blank, inside quotes, and mixed with
        // escapes. Each must come back as the one expected string.
        QTest::newRow("UTF-8") << QByteArray("[mqtt]\nusername=Πύλη εισόδου ✓\n") << "mqtt/username"
                               << QString::fromUtf8("Πύλη εισόδου ✓");
        QTest::newRow("escaped by an older version") << QByteArray("[mqtt]\nusername=\\x3a0\\x3cd\\x3bb\\x3b7\n")
                                                     << "mqtt/username" << QString::fromUtf8("Πύλη");
        QTest::newRow("comma") << QByteArray("[mqtt]\npassword=ab,cd\n") << "mqtt/password" << "ab,cd";
        QTest::newRow("comma and space") << QByteArray("[mqtt]\npassword=ab, cd\n") << "mqtt/password" << "ab, cd";
        QTest::newRow("commas in quotes") << QByteArray("[mqtt]\npassword=\"a,b,c\"\n") << "mqtt/password" << "a,b,c";
        QTest::newRow("comma and escapes") << QByteArray("[mqtt]\nusername=\\x3a9,\\\"x\\\"\n") << "mqtt/username"
                                           << QString::fromUtf8("Ω,\"x\"");
    }

    void textIsReadAsUtf8AndCommasStayInIt()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        writeFile(m_path, file);
        {
            Config config(m_path, Config::builtinDefaults());
            QCOMPARE(config.get(key), QVariant(expected));
            // Written again with another change, and read again the same.
            config.set("gui/locale", "en_US");
        }
        // The first Config is gone, so this one reads the file that the save above rewrote and
        // must get the same text back.
        Config again(m_path, Config::builtinDefaults());
        QCOMPARE(again.get(key), QVariant(expected));
    }

    void textIsWrittenAsUtf8()
    {
        const QString text = QString::fromUtf8("Είσοδος, λωρίδα 2");
        {
            Config config(m_path, Config::builtinDefaults());
            config.set("mqtt/username", text);
        }
        // The file must hold the text's raw UTF-8 bytes rather than escapes, and a new Config must
        // read it back unchanged.
        QVERIFY2(readFile(m_path).contains(text.toUtf8()), readFile(m_path).constData());
        Config again(m_path, Config::builtinDefaults());
        QCOMPARE(again.get("mqtt/username").toString(), text);
    }

    // A settings file that cannot be read is someone's work (or the only
    // trace of what went wrong): it is reported and kept under a new name,
    // and the defaults are written to a new file.
    void unreadableFileIsReportedAndKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        // The length is given explicitly so the zero bytes inside the literal are kept.
        QTest::newRow("binary garbage") << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0[mqtt]\nhost=x\n", 22)
                                        << "holds binary data";
        QTest::newRow("empty") << QByteArray() << "holds no settings";
        QTest::newRow("only blanks and comments") << QByteArray("\n  \n; nothing\n") << "holds no settings";
        QTest::newRow("not UTF-8") << QByteArray("[gui]\nscreenSaverBg=caf\xe9\n") << "is not UTF-8 text";
        // This row's content is only a marker: a directory is created at the settings path instead
        // of a file.
        QTest::newRow("a folder in its place") << QByteArray("folder") << "cannot be read";
    }

    void unreadableFileIsReportedAndKeptAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        const bool folder = content == "folder";
        if (folder)
            QVERIFY(QDir().mkpath(m_path));
        else
            writeFile(m_path, content);

        LogCapture log;
        Config config(m_path, Config::builtinDefaults());

        const QStringList aside = QDir(m_dir->path()).entryList({ "gui.conf.unreadable-*" });
        // Exactly one copy is set aside, and exactly one warning names the problem, the copy's
        // path and the original path. The copy holds the original bytes, Config runs on its
        // defaults with a new 31-key file, and a later set leaves the copy alone.
        QCOMPARE(aside.size(), 1);
        const QString asidePath = m_dir->filePath(aside.first());
        const QStringList warnings = log.texts("[Config] WARN: Config file " + problem);
        QVERIFY2(warnings.size() == 1, qPrintable(log.dump()));
        QVERIFY2(warnings.first().endsWith(", kept as " + asidePath + " : " + m_path), qPrintable(warnings.first()));
        if (!folder)
            QCOMPARE(readFile(asidePath), content);
        QCOMPARE(config.get("mqtt/host").toString(), QString("localhost"));
        QCOMPARE(QSettings(m_path, QSettings::IniFormat).allKeys().size(), 31);

        config.set("mqtt/host", "brokerhost");
        if (!folder)
            QCOMPARE(readFile(asidePath), content);
    }

    // An editor may leave the file half written for a moment: an unreadable
    // outside edit changes nothing, and the next save keeps it aside.
    void unreadableOutsideEditKeepsTheSettingsAndIsKeptAsideAtTheNextSave()
    {
        Config config(m_path, Config::builtinDefaults());
        config.set("mqtt/host", "brokerhost");
        QSignalSpy changed(&config, &Config::configChanged);
        LogCapture log;

        // The length 10 keeps the leading zero bytes that make the content binary.
        const QByteArray garbage("\0\0\x01garbage", 10);
        writeFile(m_path, garbage);
        // An unreadable outside edit leaves the values in memory as they were. The bad file is set
        // aside only at the next set, which then writes both the earlier and the new value.
        QVERIFY(log.waitFor("[Config] WARN: Config file holds binary data, keeping current settings : " + m_path));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(config.get("mqtt/host").toString(), QString("brokerhost"));

        config.set("gui/locale", "en_US");
        const QStringList aside = QDir(m_dir->path()).entryList({ "gui.conf.unreadable-*" });
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(m_dir->filePath(aside.first())), garbage);
        QSettings file(m_path, QSettings::IniFormat);
        QCOMPARE(file.value("mqtt/host").toString(), QString("brokerhost"));
        QCOMPARE(file.value("gui/locale").toString(), QString("en_US"));
    }

    void fromJsonTakesOnlyKnownChangedKeys_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QVariantMap>("changes");

        // Values equal to the current ones give no signal, no rewrite and no new keys; new values
        // in two groups give one signal carrying both.
        QTest::newRow("same values") << QByteArray(R"({"mqtt": {"host": "localhost", "port": 1883}})") << QVariantMap();
        QTest::newRow("two new values")
            << QByteArray(R"({"mqtt": {"host": "brokerhost"}, "log": {"level": 3}})")
            << QVariantMap({ { "mqtt/host", "brokerhost" }, { "log/level", 3 } });
    }
    void fromJsonTakesOnlyKnownChangedKeys()
    {
        QFETCH(QByteArray, json);
        QFETCH(QVariantMap, changes);

        Config config(m_path, Config::builtinDefaults());
        const QByteArray before = readFile(m_path);
        QSignalSpy changed(&config, &Config::configChanged);

        // fromJson takes an object of groups, each holding names and values, and treats them as
        // keys of the form group/name.
        config.fromJson(QJsonDocument::fromJson(json).object());

        if (changes.isEmpty()) {
            QCOMPARE(changed.count(), 0);
            QVERIFY2(readFile(m_path) == before, "the file was rewritten without a change");
            QCOMPARE(config.keys(), Config::builtinDefaults().keys());
            return;
        }
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toMap(), changes);
        QSettings file(m_path, QSettings::IniFormat);
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            QCOMPARE(file.value(it.key()).toString(), it.value().toString());
    }

    void fromJsonLeavesOverridesInForce()
    {
        Config config(m_path, Config::builtinDefaults());
        config.addOverrides({ { "mqtt/host", "clihost" } });
        // fromJson saves the new host to the file, but get still returns the override.
        config.fromJson(QJsonDocument::fromJson(R"({"mqtt": {"host": "brokerhost"}})").object());
        QCOMPARE(config.get("mqtt/host").toString(), QString("clihost"));
        QVERIFY(readFile(m_path).contains("host=brokerhost"));
    }

    void toJsonGroupsKeysAndKeepsValueTypes()
    {
        // The file adds a key outside any group and a group whose name holds an escaped slash.
        // toJson lists only the four default groups, and values keep their JSON types.
        writeFile(m_path, "stray=1\n[mqtt]\nport=8883\n[a]\nb%2Fc=deep\n");
        Config config(m_path, Config::builtinDefaults());

        const QJsonObject json = config.toJson();
        QCOMPARE(json.keys(), QStringList({ "gui", "log", "mqtt", "topics" }));
        QCOMPARE(json.value("mqtt").toObject().keys(),
                 QStringList({ "base", "host", "password", "port", "username" }));
        QCOMPARE(json.value("log").toObject().value("level"), QJsonValue(2));
        QCOMPARE(json.value("log").toObject().value("syslog"), QJsonValue(true));
        QCOMPARE(json.value("mqtt").toObject().value("host"), QJsonValue("localhost"));
        QCOMPARE(json.value("mqtt").toObject().value("port"), QJsonValue(8883));
        QCOMPARE(json.value("gui").toObject().size(), 14);
        // The group sizes add up to the defaults: gui 14 plus topics 8 plus mqtt 5 leaves 4 for
        // log, and 31 in all.
        QCOMPARE(json.value("topics").toObject().size(), 8);
    }

    void toJsonAndFromJsonRoundTrip()
    {
        Config source(m_path, Config::builtinDefaults());
        source.set("gui/locale", "en_US");
        source.set("mqtt/port", 8883);
        source.set("mqtt/password", "s3cret");

        QTemporaryDir otherDir;
        Config target(otherDir.filePath("gui.conf"), Config::builtinDefaults());
        QSignalSpy changed(&target, &Config::configChanged);
        // Only locale and port change in the target; the password arrives masked and is not taken,
        // so configChanged lists just those two keys.
        target.fromJson(source.toJson());

        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toMap(), QVariantMap({ { "gui/locale", "en_US" }, { "mqtt/port", 8883 } }));
        // The password travelled masked, so the target keeps its own (empty) one.
        QCOMPARE(target.get("mqtt/password").toString(), QString());
        // A set password is shown as eight asterisks, while an empty one stays empty rather than
        // being masked.
        QCOMPARE(source.toJson().value("mqtt").toObject().value("password").toString(), QString("********"));
        QCOMPARE(target.toJson().value("mqtt").toObject().value("password").toString(), QString());
    }

    void printListsEveryValueAndMasksThePasswordAndPin()
    {
        Config config(m_path, Config::builtinDefaults());
        config.set("mqtt/password", "s3cret");
        config.set("gui/settingsPin", "4711");
        config.addOverrides({ { "mqtt/host", "clihost" } });

        LogCapture log;
        config.print();

        const QStringList lines = log.texts();
        const QString dashes = "[Config] " + QString(60, '-');
        // Three header lines (dashes, title with the path, dashes), one line per key and a closing
        // line of dashes make 31 plus 4. Names are padded to the width of the longest,
        // gui/currentErrorScreen. Overrides are shown in force, and every line is logged at info
        // level.
        QCOMPARE(lines.size(), 31 + 4);
        QCOMPARE(lines.at(0), dashes);
        QCOMPARE(lines.at(1), "[Config]  SETTINGS (" + m_path + ")");
        QCOMPARE(lines.at(2), dashes);
        QCOMPARE(lines.last(), dashes);
        QVERIFY2(!log.dump().contains("s3cret"), "the MQTT password was printed in clear");
        QVERIFY(lines.contains("[Config]  mqtt/password          : ********"));
        QVERIFY2(!log.dump().contains("4711"), "the maintenance PIN was printed in clear");
        QVERIFY(lines.contains("[Config]  gui/settingsPin        : ********"));
        QVERIFY(lines.contains("[Config]  mqtt/host              : clihost"));
        QVERIFY(lines.contains("[Config]  mqtt/port              : 1883"));
        QVERIFY(lines.contains("[Config]  gui/currentErrorScreen : 0"));
        for (const LogCapture::Message& message : log.messages())
            QCOMPARE(message.type, QtInfoMsg);
    }

    void printShowsAnEmptyPasswordAsEmpty()
    {
        Config config(m_path, Config::builtinDefaults());
        LogCapture log;
        config.print();
        // An empty password is printed as empty, not as asterisks.
        QVERIFY2(log.contains("[Config]  mqtt/password          : "), qPrintable(log.dump()));
    }
    // A change set from outside is taken whole or not at all.
    void fromJsonRefusesTheWholeSetForAnyBadValue_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("refused");

        // A text of 100000 characters; its refusal entry must still show a value shorter than 100
        // characters.
        const QByteArray huge = "{\"gui\": {\"errorMessageScreen\": \"" + QByteArray(100000, 'x') + "\"}}";
        QTest::newRow("port as text") << QByteArray(R"({"mqtt": {"port": "abc"}})") << QStringList { "mqtt/port" };
        QTest::newRow("port as numeric text") << QByteArray(R"({"mqtt": {"port": "1884"}})") << QStringList { "mqtt/port" };
        QTest::newRow("port zero") << QByteArray(R"({"mqtt": {"port": 0}})") << QStringList { "mqtt/port" };
        QTest::newRow("port above 65535") << QByteArray(R"({"mqtt": {"port": 65536}})") << QStringList { "mqtt/port" };
        QTest::newRow("fraction") << QByteArray(R"({"gui": {"displayOffMin": 2.5}})") << QStringList { "gui/displayOffMin" };
        QTest::newRow("display timer as text") << QByteArray(R"({"gui": {"displayOffMin": "abc"}})")
                                               << QStringList { "gui/displayOffMin" };
        QTest::newRow("largest int as shutdown delay") << QByteArray(R"({"gui": {"shutdownDelaySec": 2147483647}})")
                                                       << QStringList { "gui/shutdownDelaySec" };
        QTest::newRow("log level 9") << QByteArray(R"({"log": {"level": 9}})") << QStringList { "log/level" };
        QTest::newRow("flag as text") << QByteArray(R"({"log": {"syslog": "yes"}})") << QStringList { "log/syslog" };
        QTest::newRow("null PIN") << QByteArray(R"({"gui": {"settingsPin": null}})") << QStringList { "gui/settingsPin" };
        QTest::newRow("PIN as number") << QByteArray(R"({"gui": {"settingsPin": 1234}})") << QStringList { "gui/settingsPin" };
        QTest::newRow("PIN with letters") << QByteArray(R"({"gui": {"settingsPin": "12ab"}})") << QStringList { "gui/settingsPin" };
        QTest::newRow("locale not offered") << QByteArray(R"({"gui": {"locale": "xx_YY"}})") << QStringList { "gui/locale" };
        QTest::newRow("nested junk") << QByteArray(R"({"gui": {"locale": {"a": [1, {"b": null}]}}})")
                                     << QStringList { "gui/locale" };
        QTest::newRow("huge text") << huge << QStringList { "gui/errorMessageScreen" };
        QTest::newRow("host with a blank") << QByteArray(R"({"mqtt": {"host": "evil host"}})") << QStringList { "mqtt/host" };
        QTest::newRow("empty host") << QByteArray(R"({"mqtt": {"host": ""}})") << QStringList { "mqtt/host" };
        QTest::newRow("empty base topic") << QByteArray(R"({"mqtt": {"base": ""}})") << QStringList { "mqtt/base" };
        QTest::newRow("topic with a wildcard") << QByteArray("{\"topics\": {\"diz\": \"quvo/#\"}}") << QStringList { "topics/diz" };
        QTest::newRow("not a colour") << QByteArray(R"({"gui": {"screenSaverBg": "rainbow"}})")
                                      << QStringList { "gui/screenSaverBg" };
        QTest::newRow("device identifier file") << QByteArray(R"({"gui": {"deviceId": "/etc/passwd"}})")
                                                << QStringList { "gui/deviceId" };
        QTest::newRow("screen saver image file") << QByteArray(R"({"gui": {"screenSaverImg": "/etc/shadow"}})")
                                                 << QStringList { "gui/screenSaverImg" };
        QTest::newRow("unknown name beside a good value") << QByteArray(R"({"gui": {"displayOffMin": 5, "noSuch": 1}})")
                                                          << QStringList { "gui/noSuch" };
        QTest::newRow("unknown group") << QByteArray(R"({"nope": {"host": "x"}})") << QStringList { "nope/host" };
        QTest::newRow("group not an object") << QByteArray(R"({"mqtt": "host=x"})") << QStringList { "mqtt" };
        // This row mixes two bad values with good ones, and only the bad keys may be named in the
        // result.
        QTest::newRow("every bad value named")
            << QByteArray(R"({"mqtt": {"port": -1, "host": "ok.example"}, "gui": {"showCursor": 1, "displayOffMin": 5}})")
            << QStringList { "mqtt/port", "gui/showCursor" };
    }
    void fromJsonRefusesTheWholeSetForAnyBadValue()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, refused);

        Config config(m_path, Config::builtinDefaults());
        const QByteArray before = readFile(m_path);
        const QJsonObject settingsBefore = config.toJson();
        QSignalSpy changed(&config, &Config::configChanged);
        LogCapture log;

        // fromJson returns one entry per refused key, each with the key, a reason and a shortened
        // value, and logs each as a warning. When anything is refused, nothing is applied: no
        // signal, the same file bytes and the same toJson.
        const QJsonArray result = config.fromJson(QJsonDocument::fromJson(json).object());

        QStringList keys;
        for (const QJsonValue& entry : result) {
            keys << entry.toObject().value("key").toString();
            QVERIFY2(!entry.toObject().value("reason").toString().isEmpty(), "a refusal says why");
            QVERIFY2(entry.toObject().value("value").toString().size() < 100, "a refused value is shown cut short");
            QVERIFY2(log.contains(QtWarningMsg, "[Config] WARN: Refused " + keys.last() + " = "
                                                    + entry.toObject().value("value").toString() + " : "
                                                    + entry.toObject().value("reason").toString()),
                     qPrintable(log.dump()));
        }
        keys.sort();
        refused.sort();
        QCOMPARE(keys, refused);
        QCOMPARE(changed.count(), 0);
        QVERIFY2(readFile(m_path) == before, "a refused change set rewrote the file");
        QCOMPARE(config.toJson(), settingsBefore);
    }

    void fromJsonKeepsSecretsSentBackMaskedAndFilesSentBackUnchanged()
    {
        Config config(m_path, Config::builtinDefaults());
        config.set("mqtt/password", "s3cret");
        QSignalSpy changed(&config, &Config::configChanged);

        // What "/config" showed, sent back with one change.
        QJsonObject document = config.toJson();
        QJsonObject gui = document.value("gui").toObject();
        QCOMPARE(gui.value("settingsPin").toString(), QString("********"));
        gui.insert("displayOffMin", 5);
        document.insert("gui", gui);

        // An empty array means nothing was refused.
        QCOMPARE(config.fromJson(document), QJsonArray());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toMap(), QVariantMap({ { "gui/displayOffMin", 5 } }));
        QCOMPARE(config.get("mqtt/password").toString(), QString("s3cret"));
        QCOMPARE(config.get("gui/settingsPin").toString(), QString("8264"));
        QSettings file(m_path, QSettings::IniFormat);
        QCOMPARE(file.value("mqtt/password").toString(), QString("s3cret"));
        QCOMPARE(file.value("gui/deviceId").toString(), QString("/etc/serialnumber"));
    }

    // The settings file is read in each setting's type; a value that does not
    // fit leaves the default in force, says so, and leaves the file alone.
    void fileValuesAreTypedAndBadOnesFallBackToTheDefault_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("warned");

        // Well-formed values are put in the key's type, blanks are trimmed, and an empty PIN read
        // from the file is accepted. Each malformed value leaves the default in force with exactly
        // one warning.
        QTest::newRow("number") << QByteArray("[gui]\ndisplayOffMin=11\n") << "gui/displayOffMin" << QVariant(11) << false;
        QTest::newRow("number with blanks") << QByteArray("[mqtt]\nport= 8883 \n") << "mqtt/port" << QVariant(8883) << false;
        QTest::newRow("flag") << QByteArray("[gui]\nshowCursor=false\n") << "gui/showCursor" << QVariant(false) << false;
        QTest::newRow("empty PIN") << QByteArray("[gui]\nsettingsPin=\n") << "gui/settingsPin" << QVariant(QString()) << false;
        QTest::newRow("number as a word") << QByteArray("[gui]\ndisplayOffMin=abc\n") << "gui/displayOffMin" << QVariant(3) << true;
        QTest::newRow("port zero") << QByteArray("[mqtt]\nport=0\n") << "mqtt/port" << QVariant(1883) << true;
        QTest::newRow("port too large") << QByteArray("[mqtt]\nport=99999999999\n") << "mqtt/port" << QVariant(1883) << true;
        QTest::newRow("flag as a word") << QByteArray("[log]\nsyslog=maybe\n") << "log/syslog" << QVariant(true) << true;
        QTest::newRow("short PIN") << QByteArray("[gui]\nsettingsPin=12\n") << "gui/settingsPin" << QVariant("8264") << true;
        QTest::newRow("unknown locale") << QByteArray("[gui]\nlocale=tlh\n") << "gui/locale" << QVariant("el_GR") << true;
        QTest::newRow("empty device identifier file") << QByteArray("[gui]\ndeviceId=\n") << "gui/deviceId"
                                                      << QVariant("/etc/serialnumber") << true;
    }
    void fileValuesAreTypedAndBadOnesFallBackToTheDefault()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        QFETCH(bool, warned);

        writeFile(m_path, content);
        LogCapture log;
        Config config(m_path, Config::builtinDefaults());

        QCOMPARE(config.get(key), expected);
        // Comparing the user types makes sure the value is an int or a bool, not merely something
        // equal to one after conversion.
        QCOMPARE(config.get(key).userType(), expected.userType());
        const QString group = key.section('/', 0, 0);
        const QString name = key.section('/', 1);
        // In toJson, secret keys appear as Secrets::mask of the value and all other keys as plain
        // JSON.
        QCOMPARE(config.toJson().value(group).toObject().value(name),
                 SettingsSchema::isSecret(key) ? QJsonValue(Secrets::mask(expected.toString()))
                                               : QJsonValue::fromVariant(expected));
        const QStringList warnings = log.texts("[Config] WARN:");
        QCOMPARE(warnings.size(), int(warned));
        if (warned) {
            QVERIFY2(warnings.first().startsWith("[Config] WARN: Invalid " + key + " = "), qPrintable(warnings.first()));
            QVERIFY2(warnings.first().contains(" in " + m_path + " : "), "the warning names the file");
            // The warning reads Invalid key = value in path : reason, and ends with the default
            // being kept, in the form SettingsSchema::shown gives it.
            QVERIFY2(warnings.first().endsWith("; keeping " + SettingsSchema::shown(key, expected)), qPrintable(warnings.first()));
        }
        // The file is never rewritten to repair the bad value.
        QCOMPARE(readFile(m_path), content);
    }

    void setRefusesValuesThatDoNotFit()
    {
        Config config(m_path, Config::builtinDefaults());
        const QByteArray before = readFile(m_path);
        QSignalSpy changed(&config, &Config::configChanged);
        LogCapture log;

        // set returns false for each refusal: text for a number, 100000 minutes out of range, and
        // a null PIN. None of them is stored, signalled or saved.
        QVERIFY(!config.set("mqtt/port", "abc"));
        QVERIFY(!config.set("gui/displayOffMin", 100000));
        QVERIFY(!config.set("gui/settingsPin", QVariant()));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(readFile(m_path), before);
        QVERIFY2(log.contains(QtWarningMsg, "[Config] WARN: Refused mqtt/port = \"abc\" : not a whole number"),
                 qPrintable(log.dump()));

        // A double with no fraction is accepted and stored as the int 1440, while the 2.5 refused
        // in the JSON rows is not.
        QVERIFY(config.set("gui/displayOffMin", 1440.0));
        QCOMPARE(config.get("gui/displayOffMin"), QVariant(1440));
    }

    void commandLineValuesAreTypedAndBadOnesIgnored()
    {
        Config config(m_path, Config::builtinDefaults());
        LogCapture log;
        // Override text is put in the key's type, so the port text becomes the int 8883. Log level
        // 9 is ignored with a warning and the default 2 stays. A key outside the defaults is kept
        // as given.
        config.addOverrides({ { "mqtt/port", "8883" }, { "log/level", 9 }, { "config", "other.conf" } });

        QCOMPARE(config.get("mqtt/port"), QVariant(8883));
        QCOMPARE(config.get("log/level"), QVariant(2));
        QCOMPARE(config.get("config").toString(), QString("other.conf"));
        QVERIFY2(log.contains(QtWarningMsg, "[Config] WARN: Ignored the command line's log/level = 9 : not between 0 and 4"),
                 qPrintable(log.dump()));
    }

};

// QTEST_GUILESS_MAIN runs the cases under a QCoreApplication, whose event loop delivers the file
// watcher's notifications.
QTEST_GUILESS_MAIN(tst_Config)
#include "tst_Config.moc"
