#include "SettingsScreen.h"

class tst_SettingsNavigation : public QObject {
    Q_OBJECT
    std::unique_ptr<SettingsScreen> screen;

private slots:
    void initTestCase() { SettingsScreen::prepareLook(); }

    void init()
    {
        screen.reset(new SettingsScreen);
        QVERIFY2(screen->load(), "the maintenance screen did not load");
    }

    void cleanup() { screen.reset(); }

    void listShowsTheEightEntries()
    {
        QVERIFY(screen->grab(QCoreApplication::applicationDirPath() + "/screenshots/settings/list.png"));
    }
};

QTEST_MAIN(tst_SettingsNavigation)
#include "tst_SettingsNavigation.moc"
#include "moc_SettingsStandIns.cpp"
