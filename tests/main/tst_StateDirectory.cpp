/*
 * Table-driven check of how StateDirectory picks its folder. Each row gives the command-line
 * option and the environment's folder list, and the folder, serial-number default and resolved
 * picture path that should follow.
 */
#include "StateDirectory.h"

#include <QtTest>

// Where the terminal keeps what it writes: the command line, then the service
// manager's folder, else the places it always used.
class tst_StateDirectory : public QObject {
    Q_OBJECT

private slots:
    void folderAndPlaces_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("deviceIdDefault");
        QTest::addColumn<QString>("pictures");

        // With neither source set, the default stays untouched and a relative name resolves to
        // itself.
        QTest::newRow("none: old places") << "" << "" << "" << "/etc/serialnumber" << "shots";
        QTest::newRow("service manager") << "" << "/var/lib/novk-terminal-ui" << "/var/lib/novk-terminal-ui"
                                         << "/var/lib/novk-terminal-ui/serialnumber"
                                         << "/var/lib/novk-terminal-ui/shots";
        // Folders separated by colons: only the first entry counts.
        QTest::newRow("service manager, several folders: the first")
            << "" << "/var/lib/a:/var/lib/b" << "/var/lib/a" << "/var/lib/a/serialnumber" << "/var/lib/a/shots";
        // The option's trailing slash is dropped, both from the folder and from every path built
        // on it.
        QTest::newRow("command line wins") << "/srv/ui/" << "/var/lib/a" << "/srv/ui" << "/srv/ui/serialnumber"
                                           << "/srv/ui/shots";
    }
    void folderAndPlaces()
    {
        QFETCH(QString, option);
        QFETCH(QString, environment);
        QFETCH(QString, folder);
        QFETCH(QString, deviceIdDefault);
        QFETCH(QString, pictures);

        QVariantMap overrides;
        // An empty option is left out of the map entirely, so the environment decides.
        if (!option.isEmpty())
            overrides.insert("stateDir", option);
        const StateDirectory state(overrides, environment);
        QCOMPARE(state.isSet(), !folder.isEmpty());
        QCOMPARE(state.path(), folder);

        QVariantMap defaults { { "gui/deviceId", "/etc/serialnumber" } };
        state.applyToDefaults(defaults);
        QCOMPARE(defaults.value("gui/deviceId").toString(), deviceIdDefault);
        QCOMPARE(state.resolve("shots"), pictures);
        // Absolute names pass through unchanged and an empty name gives a null string, whichever
        // row runs.
        QCOMPARE(state.resolve("/tmp/shots"), QString("/tmp/shots"));
        QCOMPARE(state.resolve(""), QString());
    }
};

QTEST_GUILESS_MAIN(tst_StateDirectory)
#include "tst_StateDirectory.moc"
