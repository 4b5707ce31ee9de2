#pragma once

#include "Board.h"
#include "CardIssuer.h"
#include "Clock.h"
#include "Config.h"
#include "Diagnostics.h"
#include "Dispenser.h"
#include "EventManager.h"
#include "Inspector.h"
#include "MqttClient.h"
#include "NOVKTerminal.h"
#include "Network.h"
#include "RFID.h"
#include "SessionManager.h"
#include "Update.h"

#include <QColor>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QStringList>
#include <QTimer>
#include <QTranslator>
#include <QVariantMap>

class QQmlContext;
class Transaction;

// The program's controller: owns the broker connection, one proxy per device
// service, the card issuer, sessions, the event log and diagnostics; exposes
// itself to QML as "manager" and decides which screen the window shows.
//
// The gate flows, the maintenance barcode and the UI's own service topics are
// further operations of this class, each in a source file of its own.
class GUIManager : public QObject {
    Q_OBJECT

    Q_PROPERTY(QString screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString dynTr READ dynTr NOTIFY languageChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool showCursor READ showCursor WRITE setShowCursor NOTIFY showCursorChanged)
    Q_PROPERTY(bool showErrorDesc READ showErrorDesc WRITE setShowErrorDesc NOTIFY showErrorDescChanged)
    Q_PROPERTY(int displayOffMin READ displayOffMin WRITE setDisplayOffMin NOTIFY displayOffMinChanged)
    Q_PROPERTY(int shutdownDelaySec READ shutdownDelaySec WRITE setShutdownDelaySec NOTIFY shutdownDelaySecChanged)
    Q_PROPERTY(QColor screenSaverBg READ screenSaverBg NOTIFY screenSaverBgChanged)
    Q_PROPERTY(QString screenSaverImg READ screenSaverImg NOTIFY screenSaverImgChanged)
    Q_PROPERTY(Diagnostics* diagnostics READ diagnostics NOTIFY diagnosticsChanged)
    Q_PROPERTY(manager::Update* update READ update NOTIFY updateChanged)
    Q_PROPERTY(manager::Clock* clock READ clock NOTIFY clockChanged)
    Q_PROPERTY(int animSwitchSec READ animSwitchSec WRITE setAnimSwitchSec NOTIFY animSwitchSecChanged)
    Q_PROPERTY(bool isEntryGate READ isEntryGate WRITE setIsEntryGate NOTIFY isEntryGateChanged)
    Q_PROPERTY(bool errorOccured READ errorOccured WRITE setErrorOccured NOTIFY errorOccuredChanged)
    Q_PROPERTY(int currentErrorScreen READ currentErrorScreen WRITE setCurrentErrorScreen NOTIFY currentErrorScreenChanged)
    Q_PROPERTY(QString errorMessageScreen READ errorMessageScreen WRITE setErrorMessageScreen NOTIFY errorMessageScreenChanged)
    // Seconds the maintenance login stays locked after too many wrong PINs; 0 when open.
    Q_PROPERTY(int settingsLockoutSec READ settingsLockoutSec NOTIFY settingsLockoutSecChanged)
    Q_PROPERTY(int collectTimeoutSec READ collectTimeoutSec CONSTANT)
    // The gate page's sub-page while screen is "EntryGate": "Initial", "Busy",
    // "Error" or "Final".
    Q_PROPERTY(QString gateStep READ gateStep NOTIFY gateStepChanged)
    // The terminal's reason code while it works with a fault, for the gate page's mark.
    Q_PROPERTY(QString faultMark READ faultMark NOTIFY faultMarkChanged)

public:
    enum ErrorScreen {
        ErrorScannedoDcuments = 0,
        ErrorAvailableCards,
        ErrorRepeatAction,
        ErrorOutOfService,
        ErrorInvalidCard,
        ErrorBarrier,
        ErrorCameraData,
        ErrorOutOfOrder,
        ErrorUnregisteredDevice
    };
    Q_ENUM(ErrorScreen)

    // Where the controller reaches the host and how long its waits last.
    // The defaults are the terminal's; tests point them elsewhere.
    struct Options {
        // How the broker's host name is looked up.
        manager::MqttConnection::HostLookup hostLookup = manager::MqttConnection::systemHostLookup();
        QString eventStoreDir;            // empty: next to the executable
        int sessionLengthMs = 600000;
        SessionManager::LoginLimits loginLimits;
        int exitDelayMs = 2000;
        int nextCardDelayMs = 2000;
        int collectTimeoutSec = 60;       // the driver's time to take the card
        int gateIdleDelayMs = 5000;       // error or "nice trip" sub-page before idle
        int invalidScreenMs = 3000;
        int startupScreenMs = 10000;      // waiting for the terminal's first status
        int loginScreenMs = 15000;        // counted again from every touch or key press
        int powerScreenMs = 30000;        // shutting down, rebooting, exiting
        int noCardsRetryMs = 30000;       // background preparation while the stack is empty
        int displayOffMinuteMs = 60000;   // one minute of "gui/displayOffMin"
        QString qmlUrl = QStringLiteral("qrc:/qml/main.qml");
        Diagnostics::Paths diagnosticsPaths;
        QString timedatectl = QStringLiteral("timedatectl");
        // How long load() lets the broker connection come up before the window.
        int brokerHeadStartMs = 200;
        bool createCamera = true;
        quint16 cameraListenPort = 8000;
    };

    // How long an issued card waits in the mouth for the driver to take it
    // (the gate page counts it down).
    int collectTimeoutSec() const { return m_options.collectTimeoutSec; }

    // The sounds the inspector service plays for a ticket and a maintenance barcode.
    static constexpr const char* ValidSound = "/opt/quvo/novkterminalui/Valid.wav";
    static constexpr const char* InvalidSound = "/opt/quvo/novkterminalui/Invalid.wav";

    // The shortest shutdown delay after ignition off, whatever the setting says.
    static constexpr int MinShutdownDelaySec = 5;

    // The built-in settings (keys, types and defaults) handed to the store.
    static const QVariantMap Defaults;

    explicit GUIManager(Config& config);
    GUIManager(Config& config, const Options& options);
    ~GUIManager() override;

    void load();
    // A clean stop: tells the broker's other clients that the UI is gone
    // (the status the will would give, kept by the broker) and leaves the
    // broker; serviceStopped() follows once that is done.
    void stopService();

    QString screen() const { return m_screen; }
    void setScreen(const QString& value);
    QString deviceId() const { return m_deviceId; }
    void setDeviceId(const QString& value);
    QString language() const { return m_language; }
    void setLanguage(const QString& value);
    QString dynTr() const { return QString(); }
    QString message() const { return m_message; }
    void setMessage(const QString& value);

    bool showCursor() const;
    void setShowCursor(bool value);
    bool showErrorDesc() const;
    void setShowErrorDesc(bool value);
    int displayOffMin() const;
    void setDisplayOffMin(int value);
    int shutdownDelaySec() const;
    void setShutdownDelaySec(int value);
    QColor screenSaverBg() const;
    QString screenSaverImg() const;
    int animSwitchSec() const;
    void setAnimSwitchSec(int value);
    bool isEntryGate() const;
    void setIsEntryGate(bool value);
    bool errorOccured() const;
    void setErrorOccured(bool value);
    int currentErrorScreen() const;
    void setCurrentErrorScreen(int value);
    QString errorMessageScreen() const { return m_errorMessageScreen; }
    void setErrorMessageScreen(const QString& value);
    int settingsLockoutSec() const { return m_session.lockoutSeconds(); }
    // The range or the values a setting takes, for the settings pages.
    Q_INVOKABLE QVariantMap settingDescription(const QString& key) const;
    QString gateStep() const { return m_gateStep; }
    QString faultMark() const;

    Diagnostics* diagnostics() { return &m_diagnostics; }
    manager::Update* update() { return &m_update; }
    manager::Clock* clock() { return &m_clock; }

    // For tests and tools: the objects the controller owns.
    QQmlApplicationEngine& engine() { return m_engine; }
    manager::MqttClient& mqtt() { return m_mqtt; }
    manager::NOVKTerminal& terminal() { return m_novkTerminal; }
    manager::Board& board() { return m_board; }
    manager::Inspector& inspector() { return m_inspector; }
    manager::Network& network() { return m_network; }
    manager::CardIssuer& cardIssuer() { return m_cardIssuer; }
    SessionManager& session() { return m_session; }
    EventManager& eventLog() { return m_eventLog; }
    const QTimer& screenTimer() const { return m_screenTimer; }
    const QTimer& loginTimer() const { return m_loginTimer; }
    const QTimer& displayOffTimer() const { return m_displayOffTimer; }

signals:
    void screenChanged();
    void deviceIdChanged();
    void languageChanged();
    void errorMessageScreenChanged();
    void settingsAccessGranted();
    void settingsAccessDenied();
    void settingsLockoutSecChanged();
    void messageChanged();
    void showCursorChanged();
    void isEntryGateChanged();
    void errorOccuredChanged();
    void showErrorDescChanged();
    void displayOffMinChanged();
    void shutdownDelaySecChanged();
    void errorOccured(QString error);
    void diagnosticsChanged();
    void updateChanged();
    void clockChanged();
    void barcodeConfigurationApplied(QStringList configList);
    // Nothing of the barcode was applied; reason names every fault, one a line.
    void barcodeConfigurationRejected(QString reason);
    void screenSaverBgChanged();
    void screenSaverImgChanged();
    void animSwitchSecChanged();
    void currentErrorScreenChanged();
    void processStarted();
    void processFinished();
    void resetInitialScreen();
    void serviceStopped();
    void gateStepChanged();
    void faultMarkChanged();
    // A shutdown or reboot that was not requested, with what went wrong.
    void powerRequestFailed(QString message);

public slots:
    void settingsLoginRequest(const QString& pin);
    void settingsLogoutRequest();
    void setIdleScreen();
    void setOutOfOrderScreen(const QString& message);
    void setScreen(const QString& value, int timeout);
    void saveDeviceIdRequest(const QString& deviceId);
    void setMaintenanceScreen();
    void shutdownRequest();
    void rebootRequest();
    void exitRequest();
    void issueCard();
    // Maintenance: issuing starts again after too many failed cards.
    void resetCardIssuer();
    // Activity in the maintenance area keeps the session alive.
    void resetSessionTimer();

protected:
    // Touches and key presses while the login page is up keep it up.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Log lines of every part of the controller carry its tag.
    static QDebug logDebug();
    static QDebug logInfo();
    static QDebug logWarning();
    static QDebug logCritical();

    void initConfig();
    void initLog();
    void waitForBroker();
    // Sets the style and starts reading the window's types; gives the engine's root context.
    QQmlContext* startWindowTypes();
    void waitForWindowTypes();
    // What the first picture does not need: the host's time zones and the
    // camera. Started once the window has its first frame.
    void startBackgroundWork();
    void initQml();
    void initMqtt();
    void initManagers();
    void publishInfo();
    void publishStatus();
    void publishConfig();
    // Each new entry of the event log, not kept by the broker.
    void publishEvent(const Event* event);
    void subscribeToTopics();
    // The status the broker keeps once the UI has gone, by its will or a clean stop.
    static QByteArray goneStatus();
    QString statusTopic() const;
    void processMqttMessage(const QByteArray& data, const QByteArray& topic);
    void applyConfigChanges(const QJsonDocument& document);
    void loadDeviceId();
    bool saveDeviceId(const QString& value);
    void onScreenTimeout();
    void onDisplayOffTimeout();
    void onScreenChanged();
    void updateDisplayPower(bool faultPageShown);

    // Screen selection: the states that compete for the window, one table in
    // priority order (GUIManagerScreens.cpp). Every event that changes one of
    // them calls showScreen(), which shows the winner.
    struct ScreenChoice;
    ScreenChoice chooseScreen() const;
    void showScreen();
    QString gateFlowStep() const;
    void showPowerScreen(const QString& message);
    void openLogin(int timeout);
    void onNOKVTerminalStatusChanged();
    void onNOKVTerminalReasonChanged();
    void onMaintenanceBarcodeScanned(const QJsonObject& data);
    void onIgnitionChanged();
    void onConfigChanged(const QVariantMap& changes);
    void onConfigFileChanged();
    void updateBoardShutdownDelay();
    void onPowerRequestFailed(const QString& what, const QString& reason);
    void errorMessage(int error);
    QString novkTerminalReason() const;
    void switchValidatorReaders(bool on);

    // Gate flows
    void onTicketValidated(const Transaction& transaction);
    void onIssueFailed(const QString& error);
    void onCardInMouth();
    void showGateStepFor(const QString& step, int msec);
    static bool lackOfCards(const QString& error);
    void enterNoCards();
    void retryPreparation();
    void onSessionActiveChanged();
    bool setGuiValue(const QString& key, const QVariant& value);

    // The newest fault of this run as published, for the info document.
    QJsonObject m_lastFault;
    QString m_screen;
    QString m_deviceId;
    QString m_errorMessageScreen;
    QString m_language;
    QString m_message;
    // The ignition state last written to the event log; -1 before the first.
    int m_loggedIgnition = -1;
    // The last validation result given to the screens, and its log excerpt:
    // the same result again (a card shown twice) is neither formatted nor
    // handed to the screens a second time.
    QVariantMap m_shownTransaction;
    QString m_shownTransactionText;
    Options m_options;
    bool m_backgroundWorkStarted = false;
    // The window's types, read on the engine's own thread while the rest of
    // the controller is made and the broker answers.
    QQmlComponent* m_windowTypes = nullptr;
    QQmlApplicationEngine m_engine;
    QQmlContext* m_qmlContext;
    QTranslator m_translator;
    Config& m_config;
    manager::MqttClient m_mqtt;
    manager::NOVKTerminal m_novkTerminal;
    manager::Board m_board;
    manager::Inspector m_inspector;
    manager::Network m_network;
    manager::Update m_update;
    manager::Clock m_clock;
    manager::RFID m_rfid;
    manager::Dispenser m_dispenser;
    manager::CardIssuer m_cardIssuer;
    QTimer m_screenTimer;       // ends the requested page
    QTimer m_displayOffTimer;
    SessionManager m_session;
    EventManager m_eventLog;
    Diagnostics m_diagnostics;

    QList<QMetaObject::Connection> m_mqttConnections;
    QStringList m_subscribedBases;
    bool m_translatorLoaded = false;
    // Issues handed to the card issuer and not settled yet (a refused
    // overlapping one settles at once and must not end the running one).
    int m_issuesRunning = 0;
    bool m_validatorReadersOn = false;
    bool m_validatorReaderSwitchPending = false;

    // The states screen selection weighs (besides the proxies' and the session's).
    QString m_requestedPage;    // a page asked for, until m_screenTimer ends it
    QTimer m_loginTimer;        // the login page is open while it runs
    QTimer m_powerTimer;        // the device is going down while it runs
    QTimer m_startupTimer;      // no status from the terminal yet
    bool m_ignitionOff = false; // as the board last reported
    bool m_brokerLost = false;
    bool m_cardPresented = false; // the running issue's card waits in the mouth
    QString m_timedGateStep;    // a gate sub-page shown until m_gateStepTimer ends
    QTimer m_gateStepTimer;
    bool m_noCards = false;     // the stack ran empty; no card is ready
    QTimer m_noCardsRetryTimer;
    bool m_preparing = false;
    QString m_gateStep;
    QString m_readersWish;      // "on", "off" or empty: leave them
};
