#include "CommandLine.h"
#include "Config.h"
#include "UnixSignalWatcher.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <csignal>

int main(int argc, char* argv[])
{
    qputenv("QT_IM_MODULE", "qtvirtualkeyboard");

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
    QObject::connect(&signalWatcher, &UnixSignalWatcher::unixSignal, &app, [] { QCoreApplication::quit(); });

    const QVariantMap overrides = parseCLIArgs();
    const QString configFile = overrides.value("config", "gui.conf").toString();

    Config config(configFile, Config::builtinDefaults());
    config.addOverrides(overrides);

    if (QFontDatabase::addApplicationFont(":/qml/fonts/DejaVuSans.ttf") == -1)
        qWarning().noquote().nospace() << "WARN: Cannot load the font :/qml/fonts/DejaVuSans.ttf";
    QGuiApplication::setFont(QFont("DejaVu Sans"));

    // The UI controller goes here: constructed with the store, then load().
    //   GUIManager manager(config);
    //   manager.load();

    return app.exec();
}
