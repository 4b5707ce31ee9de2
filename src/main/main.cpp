#include "CommandLine.h"
#include "Config.h"
#include "GUIManager.h"
#include "ScreenshotWriter.h"
#include "ServiceNotifier.h"
#include "StateDirectory.h"
#include "UnixSignalWatcher.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <csignal>
#include <memory>

namespace {

// Qt Quick draws with OpenGL unless told otherwise, and ends the program when
// no OpenGL context can be made (a broken driver, a platform without OpenGL).
// Such a terminal still gets its screens, drawn in software.
void chooseRenderer()
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") || !QQuickWindow::sceneGraphBackend().isEmpty())
        return;
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (context.create() && surface.isValid() && context.makeCurrent(&surface)) {
        context.doneCurrent();
        return;
    }
    qWarning().noquote().nospace() << "WARN: No OpenGL context can be created, using the software renderer";
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

// The system's copy of the font is shared with other programs and read only
// where it is used; the copy in the resources, for a machine without it,
// costs the whole font in memory.
const char* const SystemFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const BuiltInFontFile = ":/qml/fonts/DejaVuSans.ttf";

void loadFont(const QString& systemFile)
{
    if (QFile::exists(systemFile) && QFontDatabase::addApplicationFont(systemFile) != -1)
        return;
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(BuiltInFontFile)) == -1)
        qWarning().noquote().nospace() << "WARN: Cannot load the font " << BuiltInFontFile;
}

} // namespace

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
    chooseRenderer();

    // A service stop or Ctrl+C leaves the broker and then ends the event loop,
    // so everything below is destroyed in order.
    UnixSignalWatcher signalWatcher;
    signalWatcher.watch(SIGTERM);
    signalWatcher.watch(SIGINT);

    QVariantMap overrides = parseCLIArgs();
    const QString configFile = overrides.value("config", "gui.conf").toString();
    const StateDirectory state(overrides, qEnvironmentVariable("STATE_DIRECTORY"));
    overrides.remove("stateDir");
    state.prepare();

    QVariantMap defaults = GUIManager::Defaults;
    state.applyToDefaults(defaults);
    Config config(configFile, defaults);
    config.addOverrides(overrides);

    loadFont(qEnvironmentVariable("NOVK_FONT_FILE", QString::fromLatin1(SystemFontFile)));
    QGuiApplication::setFont(QFont("DejaVu Sans"));

    // The host's timedatectl unless another is named: a demonstration gives
    // one that changes nothing on the machine it runs on.
    GUIManager::Options options;
    const QString timedatectl = qEnvironmentVariable("NOVK_TIMEDATECTL");
    if (!timedatectl.isEmpty())
        options.timedatectl = timedatectl;
    if (state.isSet()) {
        options.eventStoreDir = state.path();
        options.diagnosticsPaths.reportDir = state.path();
    }

    GUIManager manager(config, options);

    // Under a service manager: ready after the first frame, watchdog fed while
    // the event loop turns and the window draws, stopping on a stop request.
    ServiceNotifier notifier;

    // Pictures of the window, for demonstrations and checks on machines
    // without a screen: after every page change, and on SIGUSR1.
    std::unique_ptr<ScreenshotWriter> screenshots;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::unixSignal, &app, [&screenshots, &manager, &notifier](int signum) {
        if (signum == SIGUSR1) {
            if (screenshots)
                screenshots->saveNow();
        } else {
            notifier.notifyStopping();
            manager.stopService();
        }
    });
    // A stop may come and be done while the window loads, before the event loop runs.
    bool stopped = false;
    QObject::connect(&manager, &GUIManager::serviceStopped, &app, [&stopped] {
        stopped = true;
        QCoreApplication::quit();
    }, Qt::QueuedConnection);

    manager.load();
    if (stopped)
        return 0;

    for (QObject* root : manager.engine().rootObjects()) {
        if (auto* window = qobject_cast<QQuickWindow*>(root)) {
            notifier.follow(window);
            break;
        }
    }

    const QString screenshotDir = state.resolve(qEnvironmentVariable("NOVK_SCREENSHOT_DIR"));
    if (!screenshotDir.isEmpty()) {
        screenshots = std::make_unique<ScreenshotWriter>(screenshotDir);
        screenshots->follow(manager);
        signalWatcher.watch(SIGUSR1);
    }

    return app.exec();
}
