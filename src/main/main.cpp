#include "CommandLine.h"
#include "Config.h"
#include "GUIManager.h"
#include "ScreenshotWriter.h"
#include "UnixSignalWatcher.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <csignal>
#include <memory>

int main(int argc, char* argv[])
{
    qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
    // The Material colours of the screens come with the resources.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_CONF"))
        qputenv("QT_QUICK_CONTROLS_CONF", ":/qml/qtquickcontrols2.conf");

    // No high-DPI scaling: the screens are laid out in pixels for the 1024x600 panel.
    QGuiApplication app(argc, argv);
    app.setApplicationName("NOVKTerminalUI");
    app.setApplicationDisplayName("NOVKTerminal UI");
    app.setApplicationVersion("0.0.0");
    app.setOrganizationName("quvo");
    app.setOrganizationDomain("quvo.example");

    // A service stop or Ctrl+C ends the event loop, so everything below is destroyed in order.
    UnixSignalWatcher signalWatcher;
    signalWatcher.watch(SIGTERM);
    signalWatcher.watch(SIGINT);

    const QVariantMap overrides = parseCLIArgs();
    const QString configFile = overrides.value("config", "gui.conf").toString();

    Config config(configFile, GUIManager::Defaults);
    config.addOverrides(overrides);

    if (QFontDatabase::addApplicationFont(":/qml/fonts/DejaVuSans.ttf") == -1)
        qWarning().noquote().nospace() << "WARN: Cannot load the font :/qml/fonts/DejaVuSans.ttf";
    QGuiApplication::setFont(QFont("DejaVu Sans"));

    GUIManager manager(config);

    // Pictures of the window, for demonstrations and checks on machines
    // without a screen: after every page change, and on SIGUSR1.
    std::unique_ptr<ScreenshotWriter> screenshots;
    // A stop may come while the window loads, before the event loop runs.
    bool stopping = false;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::unixSignal, &app, [&screenshots, &stopping](int signum) {
        if (signum == SIGUSR1) {
            if (screenshots)
                screenshots->saveNow();
        } else {
            stopping = true;
            QCoreApplication::quit();
        }
    });

    manager.load();

    const QString screenshotDir = qEnvironmentVariable("NOVK_SCREENSHOT_DIR");
    if (!screenshotDir.isEmpty()) {
        screenshots = std::make_unique<ScreenshotWriter>(screenshotDir);
        screenshots->follow(manager);
        signalWatcher.watch(SIGUSR1);
    }
    if (stopping)
        return 0;
    return app.exec();
}
