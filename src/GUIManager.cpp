/*
 * Runs the terminal's touch interface and ties it to the MQTT broker and the device managers
 * (validator, board, inspector, RFID reader, dispenser, card issuer, session and event log). The
 * constructor builds everything in a fixed order: window types, logging, config hooks, QML context
 * properties, the MQTT client, then the wiring of every manager's signals to handlers that log
 * events, publish state and call showScreen. load() must follow construction: it gives the broker
 * a head start, sets the language, waits for the window's precompiled types, loads the window and,
 * once the first frame is out, starts the background work. Settings are read through Config on
 * every access, and a write comes back through onConfigChanged, which emits the matching property
 * signals and re-applies the log and MQTT groups.
 */
#include "GUIManager.h"

#include "AtomicFileWriter.h"
#include "Connection.h"
#include "Event.h"
#include "EventLogin.h"
#include "EventLoginFailed.h"
#include "EventLogout.h"
#include "IPv4.h"
#include "Logger.h"
#include "Saturating.h"
#include "Secrets.h"
#include "SettingsSchema.h"
#include "Transaction.h"
#include "VADCamera.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QLocale>
#include <QQmlContext>
#include <QQuickWindow>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTextStream>
#include <QtQml>

#include <memory>

namespace {

// A Qt resource path. setLanguage loads this one file at most once and installs it for every
// language that is not English.
const char* const TranslationFile = ":/qml/translations/NOVKTerminalUI_el_GR.qm";

} // namespace

// Each helper returns a QDebug with quoting and automatic spaces turned off and the class prefix
// already written, so callers build a line out of several parts.
QDebug GUIManager::logDebug() { return qDebug().noquote().nospace() << "[GUIManager] "; }
QDebug GUIManager::logInfo() { return qInfo().noquote().nospace() << "[GUIManager] "; }
QDebug GUIManager::logWarning() { return qWarning().noquote().nospace() << "[GUIManager] "; }
QDebug GUIManager::logCritical() { return qCritical().noquote().nospace() << "[GUIManager] "; }

// Built once, during static initialisation, from Config's built-in values.
const QVariantMap GUIManager::Defaults = Config::builtinDefaults();

// Uses default-constructed Options for everything the caller does not choose.
GUIManager::GUIManager(Config& config)
    : GUIManager(config, Options())
{
}

// Members are built in their declaration order, not the order of this list. startWindowTypes uses
// m_engine and m_options, so both must be declared before m_qmlContext. Each MQTT manager takes
// its topic from the config at this point. An empty eventStoreDir puts the event log next to the
// executable.
GUIManager::GUIManager(Config& config, const Options& options)
    : QObject(nullptr)
    , m_options(options)
    , m_engine()
    , m_qmlContext(startWindowTypes())
    , m_translator()
    , m_config(config)
    , m_mqtt()
    , m_novkTerminal(m_mqtt, config.get("topics/diz").toString())
    , m_board(m_mqtt, config.get("topics/board").toString())
    , m_inspector(m_mqtt, config.get("topics/inspector").toString())
    , m_network(m_mqtt, config.get("topics/network").toString())
    , m_update(m_mqtt, config.get("topics/device").toString())
    , m_clock(m_mqtt, config.get("topics/device").toString(), nullptr, options.timedatectl,
              manager::Clock::CommandTimeoutMs, false)
    , m_rfid(m_mqtt, config.get("topics/rfid").toString())
    , m_dispenser(m_mqtt, config.get("topics/dispenser").toString())
    , m_cardIssuer(m_rfid, m_dispenser)
    , m_screenTimer()
    , m_displayOffTimer()
    , m_session(config, options.sessionLengthMs, options.loginLimits)
    , m_eventLog(config, options.eventStoreDir.isEmpty() ? QCoreApplication::applicationDirPath()
                                                         : options.eventStoreDir)
    , m_diagnostics(m_deviceId, m_board, m_network, m_novkTerminal, options.diagnosticsPaths)
{
    // With single-shot timers, start() arms exactly one timeout, and calling start() again while a
    // timer runs pushes that timeout later.
    m_screenTimer.setSingleShot(true);
    m_displayOffTimer.setSingleShot(true);
    for (QTimer* timer : { &m_loginTimer, &m_powerTimer, &m_startupTimer, &m_gateStepTimer })
        timer->setSingleShot(true);
    // An error page belongs to the issue that failed, not to the next run.
    setErrorOccured(false);

    // The device id is read first, so the first info published already carries it. The logger is
    // configured before initConfig prints the config, and the handlers are wired last.
    loadDeviceId();
    initLog();
    initConfig();
    initQml();
    initMqtt();
    initManagers();
    // Installed on the application, so eventFilter sees input sent to any object. This is skipped
    // when no application object exists.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

// The destructor body runs before any member is destroyed, so the QML roots, whose bindings point
// at members such as m_board and m_eventLog, go while those members are still alive.
GUIManager::~GUIManager()
{
    // The window goes first, while everything it binds to still exists.
    const auto roots = m_engine.rootObjects();
    for (QObject* root : roots)
        delete root;
}

void GUIManager::load()
{
    // Blocks for at most brokerHeadStartMs. The event loop keeps running during the wait, so MQTT
    // traffic is handled meanwhile.
    waitForBroker();
    // The window is made in its language, not made and then translated.
    setLanguage(m_config.get("gui/locale").toString());
    // Waits for the asynchronous compile started in the constructor, so the engine's load below
    // finds the types it needs already read.
    waitForWindowTypes();
    // The window starts on the page the controller names, whatever came
    // while the broker had its head start.
    m_engine.load(QUrl(m_options.qmlUrl));
    // Start-up is over for a person at the lane when the first picture is out.
    const auto roots = m_engine.rootObjects();
    // If loading failed or the first root is not a QQuickWindow, there is no frame to wait for,
    // and the background work starts at once.
    if (auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first())) {
        // The connection handle lives in a shared_ptr that the lambda captures. This lets the
        // handler disconnect itself after the first frame, so later frames do not repeat the work.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(window, &QQuickWindow::frameSwapped, this, [this, once, window] {
            disconnect(*once);
            logInfo() << "First frame shown";
            // What the first picture does not need comes after it.
            QTimer::singleShot(0, window, [this, window] {
                window->setProperty("allPages", true);
                startBackgroundWork();
            });
        });
    } else {
        startBackgroundWork();
    }
    // Logged after the window has been loaded, so the event lands after any events raised during
    // start-up.
    m_eventLog.push(new Event("General", "Application started", QString(), QDateTime::currentDateTime()));
}

// --- start-up --------------------------------------------------------------------

QQmlContext* GUIManager::startWindowTypes()
{
    // Once per process: a second controller (tests) finds the style in place.
    if (QQuickStyle::name() != QLatin1String("Material"))
        QQuickStyle::setStyle("Material");
    // The types must be registered before the component below begins compiling the QML that
    // imports them.
    qmlRegisterType<Transaction>("com.quvo.ticketing.transaction", 1, 0, "Transaction");
    qmlRegisterType<manager::Connection>("com.quvo.network.connection", 1, 0, "Connection");
    qmlRegisterType<IPv4>("com.quvo.network.ipv4", 1, 0, "IPv4");
    // QML can refer to the type and its enums under this URI, but cannot create one. Creating one
    // gives the error text shown.
    qmlRegisterUncreatableType<GUIManager>("com.quvo.gui", 1, 0, "GUIManager", "The controller exists once");
    // The engine keeps what it has read: the window's load finds it there.
    m_windowTypes = new QQmlComponent(&m_engine, QUrl(m_options.qmlUrl), QQmlComponent::Asynchronous, &m_engine);
    // The result initialises m_qmlContext. Every context property set in initQml lands in the
    // engine's root context.
    return m_engine.rootContext();
}

void GUIManager::waitForWindowTypes()
{
    // Null after the first call, so a repeated call does nothing.
    if (!m_windowTypes)
        return;
    // A nested event loop runs until the status leaves Loading, whether it becomes Ready or Error.
    // Other events, such as MQTT traffic, are handled meanwhile.
    if (m_windowTypes->isLoading()) {
        QEventLoop loop;
        connect(m_windowTypes, &QQmlComponent::statusChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Only the compiled types are needed, not the component, so it is deleted and the pointer
    // cleared.
    delete m_windowTypes;
    m_windowTypes = nullptr;
}

void GUIManager::startBackgroundWork()
{
    // Both branches of load() can lead here. The flag makes the clock read and the camera creation
    // happen only once.
    if (m_backgroundWorkStarted)
        return;
    m_backgroundWorkStarted = true;
    m_clock.readHost();
    if (!m_options.createCamera)
        return;
    VADCamera::Options camera;
    camera.address = m_config.get("camera/address").toString();
    // An empty configured address falls back to the loopback address.
    if (camera.address.isEmpty())
        camera.address = QStringLiteral("127.0.0.1");
    camera.listenPort = m_options.cameraListenPort;
    // The camera is parented to the controller, which owns it and deletes it along with itself.
    new VADCamera(camera, this);
}

// The local broker answers within a millisecond, the window takes a good part
// of a second to load: the terminal connects, announces itself and subscribes
// first. A broker that is not there holds the window back no longer than
// brokerHeadStartMs.
void GUIManager::waitForBroker()
{
    // There is nothing to wait for when the head start is zero or negative, when the client has no
    // connection object, or when the connection is already established.
    const manager::MqttConnection* connection = m_mqtt.connection();
    if (m_options.brokerHeadStartMs <= 0 || !connection || connection->state() == manager::MqttConnection::Connected)
        return;
    // The wait ends at whichever comes first: connected, disconnected (the broker refused or
    // dropped the connection) or the timeout. For example, with a 500 ms head start and no broker,
    // the window loads after 500 ms unless a disconnect comes sooner.
    QEventLoop loop;
    connect(&m_mqtt, &manager::MqttClient::connected, &loop, &QEventLoop::quit);
    connect(&m_mqtt, &manager::MqttClient::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(m_options.brokerHeadStartMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Also called from onConfigChanged whenever any "log/" key changes, so every setting is applied
// again from the current config.
void GUIManager::initLog()
{
    manager::Logger& logger = *manager::Logger::instance();
    logger.setLevel(m_config.get("log/level").toInt());
    logger.setStderr(m_config.get("log/stderr").toBool());
    logger.setSyslog(m_config.get("log/syslog").toBool());
    logger.setColor(m_config.get("log/color").toBool());
}

void GUIManager::initConfig()
{
    connect(&m_config, &Config::configChanged, this, &GUIManager::onConfigChanged);
    connect(&m_config, &Config::configFileChanged, this, &GUIManager::onConfigFileChanged);
    // The logger is already configured by initLog at this point, so the printout follows its level
    // and outputs.
    m_config.print();
}

void GUIManager::initQml()
{
    logInfo() << "QtQuick Style name is : " << QQuickStyle::name();

    // Context properties must be in place before the window loads, or its bindings to these names
    // would find nothing.
    m_qmlContext->setContextProperty("manager", this);
    m_qmlContext->setContextProperty("board", &m_board);
    m_qmlContext->setContextProperty("inspector", &m_inspector);
    // The value is a map of a default-constructed Transaction, not a live object: QML sees a fixed
    // copy.
    m_qmlContext->setContextProperty("transaction", Transaction().toMap());
    m_qmlContext->setContextProperty("eventLogManager", &m_eventLog);
    m_qmlContext->setContextProperty("network", &m_network);
    m_qmlContext->setContextProperty("validatorManager", &m_novkTerminal);

    connect(&m_screenTimer, &QTimer::timeout, this, &GUIManager::onScreenTimeout);

    // showScreen runs again when this timer expires.
    m_startupTimer.start(m_options.startupScreenMs);
    setMessage(tr("Initializing"));
    showScreen();
    setShowCursor(m_config.get("gui/showCursor").toBool());
}

void GUIManager::initMqtt()
{
    // initMqtt runs again on any "mqtt/" change. The handlers from the previous run are
    // disconnected first, so each signal reaches exactly one handler.
    for (const auto& c : qAsConst(m_mqttConnections))
        disconnect(c);
    m_mqttConnections.clear();

    // Remembered by the client before it connects, so the requests can be heard
    // as soon as the connection is reported.
    subscribeToTopics();
    m_mqttConnections << connect(&m_mqtt, &manager::MqttClient::connected, this, [this] {
        logInfo() << "Connected to MQTT broker";
        // The disconnect handler sets this flag and this handler clears it, so the flag follows
        // the last connection state reported.
        m_brokerLost = false;
        setMessage("Connected");
        showScreen();
        // The kept status first: whoever hears the terminal announce itself
        // finds its status of now on the broker, not the will of before.
        publishStatus();
        publishInfo();
        publishConfig();
    });
    m_mqttConnections << connect(&m_mqtt, &manager::MqttClient::disconnected, this, [this] {
        logWarning() << "WARN: Disconnected from MQTT broker";
        m_brokerLost = true;
        showScreen();
    });
    m_mqttConnections << connect(&m_mqtt, &manager::MqttClient::error, this,
                                 [](const QString& text) { logCritical() << "ERROR: " << text; });
    m_mqttConnections << connect(&m_mqtt, &manager::MqttClient::received, this, &GUIManager::processMqttMessage);

    // The client id is the application name and process id, for example "gui_812", so two
    // processes on one host do not take each other's session on the broker.
    m_mqtt.setClientId(QStringLiteral("%1_%2").arg(QCoreApplication::applicationName()).arg(QCoreApplication::applicationPid()));
    // The broker publishes this will on the status topic if the connection drops without a clean
    // disconnect. It must be set before connect() to reach the broker.
    m_mqtt.setWillMessage(goneStatus());
    m_mqtt.setWillTopic(statusTopic());
    m_mqtt.setHostLookup(m_options.hostLookup);
    m_mqtt.setHostname(m_config.get("mqtt/host").toString());
    m_mqtt.setPort(m_config.get("mqtt/port").toInt());
    m_mqtt.setUsername(m_config.get("mqtt/username").toString());
    m_mqtt.setPassword(m_config.get("mqtt/password").toString());
    // Connects asynchronously. The handlers above report the outcome.
    m_mqtt.connect();
    setMessage("Connecting");
}

void GUIManager::initManagers()
{
    // Every status change clears the readers' wish and redraws, as onNOKVTerminalStatusChanged
    // shows.
    connect(&m_novkTerminal, &manager::NOVKTerminal::statusChanged, this, &GUIManager::onNOKVTerminalStatusChanged);
    connect(&m_novkTerminal, &manager::NOVKTerminal::cardDetected, this, [](const QString& uid, const QString& type) {
        logWarning() << QStringLiteral("NOKVTerminal card detected : uid=%1, type=%2").arg(uid).arg(type);
    });
    connect(&m_novkTerminal, &manager::NOVKTerminal::cardRemoved, this,
            [] { logWarning() << "NOKVTerminal card removed"; });
    connect(&m_novkTerminal, &manager::NOVKTerminal::reasonChanged, this, &GUIManager::onNOKVTerminalReasonChanged);
    connect(&m_novkTerminal, &manager::NOVKTerminal::ticketValidated, this, &GUIManager::onTicketValidated);
    connect(&m_novkTerminal, &manager::NOVKTerminal::maintenanceBarcodeScanned, this,
            &GUIManager::onMaintenanceBarcodeScanned);
    connect(&m_board, &manager::Board::ignitionChanged, this, &GUIManager::onIgnitionChanged);
    connect(&m_board, &manager::Board::delayShutdownForChanged, this, &GUIManager::updateBoardShutdownDelay);
    // Every event pushed to the log, from any handler, is also published over MQTT.
    connect(&m_eventLog, &EventManager::added, this, &GUIManager::publishEvent);
    // Info is published again whenever the id changes, including the reload in loadDeviceId.
    connect(this, &GUIManager::deviceIdChanged, this, &GUIManager::publishInfo);
    connect(&m_session, &SessionManager::accessGranted, this, &GUIManager::settingsAccessGranted);
    connect(&m_session, &SessionManager::accessDenied, this, &GUIManager::settingsAccessDenied);
    connect(&m_session, &SessionManager::lockoutSecondsChanged, this, &GUIManager::settingsLockoutSecChanged);
    // Only this handler turns a failed login into a log entry, with the session's reason as its
    // text.
    connect(&m_session, &SessionManager::loginFailed, this,
            [this](const QString& reason) { m_eventLog.push(new EventLoginFailed(reason)); });
    connect(&m_session, &SessionManager::expired, this, &GUIManager::setIdleScreen);
    connect(&m_session, &SessionManager::sessionActiveChanged, this, &GUIManager::onSessionActiveChanged);
    connect(&m_displayOffTimer, &QTimer::timeout, this, &GUIManager::onDisplayOffTimeout);
    connect(this, &GUIManager::screenChanged, this, &GUIManager::onScreenChanged);
    connect(&m_inspector, &manager::Inspector::systemRebootStarted, this, [this] { showPowerScreen(tr("Rebooting")); });
    connect(&m_inspector, &manager::Inspector::systemShutdownStarted, this,
            [this] { showPowerScreen(tr("Shutting down")); });
    connect(&m_inspector, &manager::Inspector::powerRequestFailed, this, &GUIManager::onPowerRequestFailed);
    connect(&m_dispenser, &manager::Dispenser::cardInMouthChanged, this, &GUIManager::onCardInMouth);
    // Each of these timers re-runs showScreen when it expires.
    connect(&m_cardIssuer, &manager::CardIssuer::stateChanged, this, &GUIManager::showScreen);
    connect(&m_loginTimer, &QTimer::timeout, this, &GUIManager::showScreen);
    connect(&m_powerTimer, &QTimer::timeout, this, &GUIManager::showScreen);
    connect(&m_startupTimer, &QTimer::timeout, this, &GUIManager::showScreen);
    // The timed step is cleared before showScreen runs, so the redraw no longer sees it.
    connect(&m_gateStepTimer, &QTimer::timeout, this, [this] {
        m_timedGateStep.clear();
        showScreen();
    });
    // While this timer runs, each timeout retries the card preparation.
    connect(&m_noCardsRetryTimer, &QTimer::timeout, this, &GUIManager::retryPreparation);
}

void GUIManager::onSessionActiveChanged()
{
    // A login stops the login page's timer and logs the user. A logout logs the end of the session
    // and retries the preparation.
    if (m_session.sessionActive()) {
        m_loginTimer.stop();
        m_eventLog.push(new EventLogin(m_session.user()));
    } else {
        m_eventLog.push(new EventLogout());
        // The technician may have refilled the stack.
        retryPreparation();
    }
    showScreen();
    publishStatus();
}

// --- screens -------------------------------------------------------------------------

void GUIManager::setMessage(const QString& value)
{
    // Returning early on an equal value keeps QML from re-evaluating its bindings for nothing.
    if (value == m_message)
        return;
    m_message = value;
    emit messageChanged();
}

void GUIManager::setErrorMessageScreen(const QString& value)
{
    if (value == m_errorMessageScreen)
        return;
    logWarning() << "Error message changed : " << value;
    m_errorMessageScreen = value;
    emit errorMessageScreenChanged();
}

QString GUIManager::novkTerminalReason() const
{
    // The code comes alone, or followed by a newline and its text when gui/showErrorDesc is on.
    // For example, code "E12" with reason "Jam" gives "E12\nJam".
    QString text = m_novkTerminal.reasonCode();
    if (m_config.get("gui/showErrorDesc").toBool())
        text += "\n" + m_novkTerminal.reason();
    return text;
}

// Touches and key presses on the login page keep it open for its whole time again.
bool GUIManager::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::KeyPress:
        // Only a timer that is still running is restarted. Input after the login page has timed
        // out does not bring the timeout back.
        if (m_screen == "Login" && m_loginTimer.isActive())
            m_loginTimer.start(m_options.loginScreenMs);
        break;
    default:
        break;
    }
    // The base implementation's result is passed on, so the event still reaches its target.
    return QObject::eventFilter(watched, event);
}

void GUIManager::settingsLoginRequest(const QString& pin)
{
    m_session.loginRequest(pin);
}

void GUIManager::settingsLogoutRequest()
{
    m_session.logoutRequest();
}

void GUIManager::resetSessionTimer()
{
    // Without an active session there is no timer to reset, so the call does nothing.
    if (m_session.sessionActive())
        m_session.resetTimer();
}

void GUIManager::onNOKVTerminalStatusChanged()
{
    logInfo() << "NOVKTerminal status changed : " << m_novkTerminal.status();
    // Every status tells the readers again what they should do.
    m_readersWish.clear();
    showScreen();
    emit faultMarkChanged();
}

void GUIManager::onNOKVTerminalReasonChanged()
{
    logWarning() << "NOVKTerminal reason changed : " << m_novkTerminal.reasonCode() << " " << m_novkTerminal.reason();
    // Only a non-empty code is logged as a fault. Clearing the reason logs nothing, but the page
    // is still redrawn.
    if (!m_novkTerminal.reasonCode().isEmpty())
        m_eventLog.push(new Event("Fault", "Validator fault",
                                  m_novkTerminal.reasonCode() + QLatin1Char(' ') + m_novkTerminal.reason(),
                                  QDateTime::currentDateTime()));
    // The reason reaches the message where a page shows it; a card issue's
    // progress on the busy sub-page stays.
    showScreen();
    emit faultMarkChanged();
}

// --- display power, ignition, shutdown delay ------------------------------------------

void GUIManager::onScreenChanged()
{
    // Only these two page names count as fault pages for the display's power.
    updateDisplayPower(m_screen == "OutOfOrder" || m_screen == "OutOfService");
}

// The display goes dark only while a fault page stays up; any other page,
// the gate page included, needs it lit.
void GUIManager::updateDisplayPower(bool faultPageShown)
{
    // A value of 0 turns the feature off entirely: no dark timer is started, and the display is
    // not switched back on here.
    const int minutes = m_config.get("gui/displayOffMin").toInt();
    if (minutes == 0)
        return;
    if (faultPageShown) {
        logInfo() << "Staring Display OFF timer : " << minutes << " min(s)";
        // For example, 5 minutes with displayOffMinuteMs at 60000 gives 300000 ms. The saturating
        // product stops at the int limit instead of wrapping to a negative time. Each call while a
        // fault page is shown restarts the countdown.
        m_displayOffTimer.start(Saturating::multiply(minutes, m_options.displayOffMinuteMs));
        return;
    }
    if (m_displayOffTimer.isActive()) {
        logInfo() << "Stopping Display OFF timer.";
        m_displayOffTimer.stop();
    }
    // The board is asked for power only when the display is actually off, so repeated page changes
    // send no repeated commands.
    if (!m_board.peripheralPower("display")) {
        logInfo() << "Turning on Display.";
        m_board.setPeripheralPower("display", true);
    }
}

void GUIManager::onDisplayOffTimeout()
{
    logWarning() << "WARN: Turning off Display due to inactivity.";
    // Nothing here turns the display back on. updateDisplayPower does that on the next change to a
    // page that is not a fault page.
    m_board.setPeripheralPower("display", false);
}

void GUIManager::onIgnitionChanged()
{
    // The board reports a change twice, in its status and as an event: the
    // log lists it once.
    const bool logged = m_loggedIgnition == int(m_board.ignition());
    m_loggedIgnition = int(m_board.ignition());
    m_ignitionOff = !m_board.ignition();
    if (!m_ignitionOff) {
        if (!logged)
            m_eventLog.push(new Event("Board", "Ignition on", QString(), QDateTime::currentDateTime()));
        // Turning the ignition back on cancels a shutdown already scheduled. Turning it off ends
        // any session and schedules a shutdown after shutdownDelaySec.
        m_inspector.abortShutdown();
    } else {
        if (!logged)
            m_eventLog.push(new Event("Board", "Ignition off", QString(), QDateTime::currentDateTime()));
        m_loginTimer.stop();
        m_session.logoutRequest();
        m_inspector.scheduleShutdown(shutdownDelaySec());
    }
    showScreen();
}

void GUIManager::updateBoardShutdownDelay()
{
    // The board keeps the power on for a minute past our own shutdown.
    const int wanted = Saturating::add(shutdownDelaySec(), 60);
    const int current = m_board.delayShutdownFor();
    // The board is written only when its value differs, so every redelivery of
    // delayShutdownForChanged does not trigger another write.
    if (wanted == current)
        return;
    logWarning() << "WARN: Updating board shutdown delay to : " << wanted << " sec(s) (prev=" << current << ")";
    m_board.setDelayShutdownFor(wanted);
}

// --- language ----------------------------------------------------------------------------

void GUIManager::setLanguage(const QString& value)
{
    if (value == m_language)
        return;
    // A value the schema refuses changes nothing: no translator, no locale, no config write.
    const QString problem = SettingsSchema::problem("gui/locale", value);
    if (!problem.isEmpty()) {
        logWarning() << "WARN: Language refused : " << value << " (" << problem << ")";
        return;
    }
    logInfo() << "Language changed : " << value;

    // The translation file is loaded once, on the first non-English or English change. If loading
    // fails, m_language stays as it was, so a later call tries again.
    if (!m_translatorLoaded) {
        logInfo() << "Loading translation file : " << TranslationFile;
        if (!m_translator.load(TranslationFile)) {
            logCritical() << "ERROR: Failed to load translation file";
            return;
        }
        m_translatorLoaded = true;
    }

    const QLocale locale(value);
    // English needs no translator: the source strings are English, so removing the translator is
    // enough.
    if (locale.language() == QLocale::English) {
        QCoreApplication::removeTranslator(&m_translator);
    } else if (!QCoreApplication::installTranslator(&m_translator)) {
        logCritical() << "ERROR: Failed to install translator";
        return;
    }

    QLocale::setDefault(locale);
    // m_language is set before the config write. The write comes back through onConfigChanged into
    // setLanguage, which then stops at the equality check.
    m_language = value;
    m_config.set("gui/locale", value);
    // The screens re-translate through their dynTr bindings. Re-evaluating
    // every binding of the engine instead would have the on-screen keyboard
    // make a new input method, with a thread and a descriptor, each time.
    emit languageChanged();
}

// --- device identifier ----------------------------------------------------------------

void GUIManager::loadDeviceId()
{
    const QString path = m_config.get("gui/deviceId").toString();
    logInfo() << "Loading device id from : " << path;
    // If the file cannot be opened, the previous id stays in place and no signal is emitted.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        logCritical() << "ERROR: Could not load device S/N from file : " << path << " (" << file.errorString() << ")";
        return;
    }
    QTextStream in(&file);
    // The first non-empty line, trimmed, becomes the id, and later lines are ignored. The signal
    // fires even when the id read equals the old one.
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty())
            continue;
        m_deviceId = line.trimmed();
        emit deviceIdChanged();
        break;
    }
}

void GUIManager::setDeviceId(const QString& value)
{
    if (value == m_deviceId)
        return;
    logWarning() << "Device ID changed : " << value;
    // The identifier shown is the one on disk: an unsaved one would be gone after a restart.
    if (!saveDeviceId(value))
        return;
    m_deviceId = value;
    emit deviceIdChanged();
}

bool GUIManager::saveDeviceId(const QString& value)
{
    const QString path = m_config.get("gui/deviceId").toString();
    logInfo() << "Saving device id to : " << path;
    QString error;
    // The value is written as UTF-8 with no trailing newline. loadDeviceId reads it back as the
    // file's first line.
    if (!AtomicFileWriter::write(path, value.toUtf8(), &error)) {
        logCritical() << "ERROR: Could not save device S/N to file : " << path << " (" << error << ")";
        emit errorOccured(error);
        return false;
    }
    return true;
}

void GUIManager::saveDeviceIdRequest(const QString& deviceId)
{
    logInfo() << "Save Device Id request : " << deviceId;
    setDeviceId(deviceId);
    // The page is redrawn whether the save worked or not.
    showScreen();
}

// --- power and exit ------------------------------------------------------------------------

// The inspector's started signal shows the busy page; an unsent request shows why instead.
void GUIManager::shutdownRequest()
{
    // This only sends the request. The busy page appears when the inspector reports that the
    // shutdown started, and a failure arrives through onPowerRequestFailed.
    m_inspector.systemShutdown();
}

void GUIManager::rebootRequest()
{
    m_inspector.systemReboot();
}

void GUIManager::onPowerRequestFailed(const QString& what, const QString& reason)
{
    logCritical() << "ERROR: System " << what << " not requested : " << reason;
    // The device stays up: the page that says it is going down must go.
    if (m_powerTimer.isActive()) {
        m_powerTimer.stop();
        showScreen();
    }
    // Any value of what other than "reboot" is reported as a failed shutdown. The reason follows
    // on its own line.
    emit powerRequestFailed((what == QLatin1String("reboot") ? tr("The terminal could not be restarted")
                                                             : tr("The terminal could not be shut down"))
                            + "\n" + reason);
}

void GUIManager::exitRequest()
{
    showPowerScreen(tr("Exiting"));
    // The exit page stays up for exitDelayMs before the application exits with code 0.
    QTimer::singleShot(m_options.exitDelayMs, qApp, [] { QCoreApplication::exit(0); });
}

// --- configuration --------------------------------------------------------------------------

void GUIManager::onConfigChanged(const QVariantMap& changes)
{
    // Secret values are masked before the changes reach the debug log.
    logDebug() << "Config changed : "
               << QJsonDocument(Secrets::masked(QJsonObject::fromVariantMap(changes)).toObject())
                      .toJson(QJsonDocument::Compact);

    // Every matching entry acts, in this order; the "log" and "mqtt" groups
    // once each however many of their keys changed.
    if (changes.contains("gui/deviceId")) {
        logInfo() << "Device id changed. Re-loading";
        // A new id path means the id is read again from the new file.
        loadDeviceId();
    }
    if (changes.contains("gui/showCursor")) {
        logInfo() << "Cursor changed : " << (showCursor() ? "visible" : "hidden");
        emit showCursorChanged();
    }
    if (changes.contains("gui/displayOffMin")) {
        logInfo() << "Display OFF interval changed : " << displayOffMin() << " min(s)";
        emit displayOffMinChanged();
    }
    if (changes.contains("gui/shutdownDelaySec")) {
        logInfo() << "Shutdown delay changed : " << shutdownDelaySec() << " sec(s)";
        // The board's own delay is derived from this setting, so it is pushed to the board before
        // QML hears of the change.
        updateBoardShutdownDelay();
        emit shutdownDelaySecChanged();
    }
    // setLanguage checks the value against the schema. A value it refuses stays in the config but
    // does not change the language.
    if (changes.contains("gui/locale"))
        setLanguage(m_config.get("gui/locale").toString());
    if (changes.contains("gui/showErrorDesc")) {
        logInfo() << "Show Error description changed : " << (showErrorDesc() ? "YES" : "NO");
        showScreen();
        emit showErrorDescChanged();
    }
    if (changes.contains("gui/screenSaverBg")) {
        logInfo() << "Screen-saver background changed : " << m_config.get("gui/screenSaverBg").toString();
        emit screenSaverBgChanged();
    }
    if (changes.contains("gui/screenSaverImg")) {
        logInfo() << "Screen-saver image changed : " << screenSaverImg();
        emit screenSaverImgChanged();
    }
    if (changes.contains("gui/animSwitchSec")) {
        logInfo() << "GIFs animation changed : " << animSwitchSec() << " msec(s)";
        emit animSwitchSecChanged();
    }
    if (changes.contains("gui/isEntryGate")) {
        // An exit gate shows no card issue's page, and no issuer's fault.
        showScreen();
        emit isEntryGateChanged();
    }
    if (changes.contains("gui/errorOccured"))
        emit errorOccuredChanged();
    if (changes.contains("gui/currentErrorScreen"))
        emit currentErrorScreenChanged();

    const QStringList keys = changes.keys();
    static const QRegularExpression logKey(QStringLiteral("log\\/.+"));
    static const QRegularExpression mqttKey(QStringLiteral("mqtt\\/.+"));
    // Keys are matched against the group patterns, and a group is applied once no matter how many
    // of its keys changed.
    if (!keys.filter(logKey).isEmpty()) {
        logInfo() << "Log configuration changed. Applying.";
        initLog();
    }
    if (!keys.filter(mqttKey).isEmpty()) {
        logInfo() << "MQTT configuration changed. Applying.";
        initMqtt();
    }

    // The current configuration is published after every change, including changes that no branch
    // above handled.
    publishConfig();
}

void GUIManager::onConfigFileChanged()
{
    logWarning() << "WARN: Configuration file changed!";
    // A change to the file itself is only logged and printed here.
    m_config.print();
}

// --- settings-backed properties ----------------------------------------------------------

QVariantMap GUIManager::settingDescription(const QString& key) const
{
    return SettingsSchema::describe(key);
}

bool GUIManager::setGuiValue(const QString& key, const QVariant& value)
{
    // An unchanged value returns false and writes nothing. For a real change, the property's
    // signal is emitted by onConfigChanged when Config reports it, not here.
    if (m_config.get(key) == value)
        return false;
    m_config.set(key, value);
    return true;
}

bool GUIManager::showCursor() const { return m_config.get("gui/showCursor").toBool(); }
void GUIManager::setShowCursor(bool value) { setGuiValue("gui/showCursor", value); }
bool GUIManager::showErrorDesc() const { return m_config.get("gui/showErrorDesc").toBool(); }
void GUIManager::setShowErrorDesc(bool value) { setGuiValue("gui/showErrorDesc", value); }
int GUIManager::displayOffMin() const { return m_config.get("gui/displayOffMin").toInt(); }
void GUIManager::setDisplayOffMin(int value) { setGuiValue("gui/displayOffMin", value); }
int GUIManager::shutdownDelaySec() const
{
    // Less would leave no time to turn the ignition back on.
    return qMax(MinShutdownDelaySec, m_config.get("gui/shutdownDelaySec").toInt());
}
void GUIManager::setShutdownDelaySec(int value) { setGuiValue("gui/shutdownDelaySec", value); }
QString GUIManager::screenSaverImg() const { return m_config.get("gui/screenSaverImg").toString(); }
int GUIManager::animSwitchSec() const { return m_config.get("gui/animSwitchSec").toInt(); }
void GUIManager::setAnimSwitchSec(int value) { setGuiValue("gui/animSwitchSec", value); }
bool GUIManager::isEntryGate() const { return m_config.get("gui/isEntryGate").toBool(); }
void GUIManager::setIsEntryGate(bool value) { setGuiValue("gui/isEntryGate", value); }
bool GUIManager::errorOccured() const { return m_config.get("gui/errorOccured").toBool(); }
void GUIManager::setErrorOccured(bool value) { setGuiValue("gui/errorOccured", value); }
int GUIManager::currentErrorScreen() const { return m_config.get("gui/currentErrorScreen").toInt(); }
void GUIManager::setCurrentErrorScreen(int value) { setGuiValue("gui/currentErrorScreen", value); }

QColor GUIManager::screenSaverBg() const
{
    QColor color;
    // A name QColor cannot parse gives an invalid colour, not an error.
    color.setNamedColor(m_config.get("gui/screenSaverBg").toString());
    return color;
}

// --- error screens ---------------------------------------------------------------------------

void GUIManager::errorMessage(int error)
{
    logWarning() << "Error : " << error;
    // QT_TR_NOOP only marks the texts for translation. tr() below translates the chosen one in the
    // language current at call time.
    static const char* const texts[] = {
        QT_TR_NOOP("Please scan your documents \n Unable to issue a card due to an error in the previous step"),
        QT_TR_NOOP("There are no cards available \n Please wait for assistance"),
        QT_TR_NOOP("Please try again"),
        QT_TR_NOOP("The device is currently Out Of Service \n Please wait for assistance"),
        QT_TR_NOOP("Invalid Card \n Please insert the correct card"),
        QT_TR_NOOP("Barrier Error \n Please wait for assistance"),
        QT_TR_NOOP("Camera Error \n Please wait for assistance"),
        QT_TR_NOOP("The device is Out Of Order"),
        QT_TR_NOOP("Unregistered device"),
    };
    // The check assumes ErrorUnregisteredDevice is the index of the last text. For example, error
    // 2 shows "Please try again", translated, while -1 or any value past the last index clears the
    // message.
    setErrorMessageScreen(error >= 0 && error <= ErrorUnregisteredDevice ? tr(texts[error]) : QString());
}
