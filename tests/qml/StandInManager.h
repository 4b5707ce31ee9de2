#pragma once

// A stand-in for the controller that the screens bind to as "manager": the
// same properties, signals and slots, no devices behind them. Slots record
// their calls so that a test can check what the screens asked for; helpers
// let a test play the controller's side (emit signals, change properties).
//
// Header only: a test that uses it adds
//     #include "moc_StandInManager.cpp"
// once, at the end of its source.

#include <QColor>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantMap>

class StandInManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(QString dynTr READ dynTr NOTIFY languageChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool showCursor READ showCursor WRITE setShowCursor NOTIFY showCursorChanged)
    Q_PROPERTY(bool showErrorDesc READ showErrorDesc NOTIFY showErrorDescChanged)
    Q_PROPERTY(QColor screenSaverBg READ screenSaverBg NOTIFY screenSaverBgChanged)
    Q_PROPERTY(QString screenSaverImg READ screenSaverImg NOTIFY screenSaverImgChanged)
    Q_PROPERTY(bool isEntryGate READ isEntryGate WRITE setIsEntryGate NOTIFY isEntryGateChanged)
    Q_PROPERTY(bool errorOccured READ errorOccured WRITE setErrorOccured NOTIFY errorOccuredChanged)
    Q_PROPERTY(int currentErrorScreen READ currentErrorScreen NOTIFY currentErrorScreenChanged)
    Q_PROPERTY(int collectTimeoutSec READ collectTimeoutSec CONSTANT)
    Q_PROPERTY(QString errorMessageScreen READ errorMessageScreen WRITE setErrorMessageScreen
                   NOTIFY errorMessageScreenChanged)
    Q_PROPERTY(int settingsLockoutSec READ settingsLockoutSec NOTIFY settingsLockoutSecChanged)
    Q_PROPERTY(QString gateStep READ gateStep WRITE setGateStep NOTIFY gateStepChanged)
    Q_PROPERTY(QString faultMark READ faultMark WRITE setFaultMark NOTIFY faultMarkChanged)

public:
    // The controller's numbering, so that tests can name the error screens.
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

    explicit StandInManager(QObject* parent = nullptr) : QObject(parent) {}

    QString screen() const { return m_screen; }
    QString deviceId() const { return m_deviceId; }
    QString language() const { return m_language; }
    QString dynTr() const { return QString(); }
    QString message() const { return m_message; }
    bool showCursor() const { return m_showCursor; }
    bool showErrorDesc() const { return false; }
    QColor screenSaverBg() const { return m_screenSaverBg; }
    QString screenSaverImg() const { return m_screenSaverImg; }
    bool isEntryGate() const { return m_isEntryGate; }
    bool errorOccured() const { return m_errorOccured; }
    int currentErrorScreen() const { return m_currentErrorScreen; }
    QString errorMessageScreen() const { return m_errorMessageScreen; }
    QString gateStep() const { return m_gateStep; }
    QString faultMark() const { return m_faultMark; }

    // Same rule as the controller: an unchanged name without a time-out is no change.
    void setScreen(const QString& value)
    {
        if (value == m_screen)
            return;
        m_screen = value;
        emit screenChanged();
    }
    void setDeviceId(const QString& value)
    {
        if (value == m_deviceId)
            return;
        m_deviceId = value;
        emit deviceIdChanged();
    }
    // Installing or removing the catalogue is the test's business; this only
    // announces the change, as the controller does after switching.
    void setLanguage(const QString& value)
    {
        m_language = value;
        emit languageChanged();
    }
    void setMessage(const QString& value)
    {
        if (value == m_message)
            return;
        m_message = value;
        emit messageChanged();
    }
    void setCurrentErrorScreen(int value)
    {
        if (value == m_currentErrorScreen)
            return;
        m_currentErrorScreen = value;
        emit currentErrorScreenChanged();
    }
    void setShowCursor(bool value)
    {
        if (value == m_showCursor)
            return;
        m_showCursor = value;
        emit showCursorChanged();
    }
    void setScreenSaver(const QColor& background, const QString& image)
    {
        m_screenSaverBg = background;
        m_screenSaverImg = image;
        emit screenSaverBgChanged();
        emit screenSaverImgChanged();
    }
    void setIsEntryGate(bool value)
    {
        if (value == m_isEntryGate)
            return;
        m_isEntryGate = value;
        emit isEntryGateChanged();
    }
    // Stored quietly: the controller keeps this flag in its settings and does
    // not announce changes, so screens must read it when they need it.
    void setErrorOccured(bool value) { m_errorOccured = value; }
    void setErrorMessageScreen(const QString& value)
    {
        if (value == m_errorMessageScreen)
            return;
        m_errorMessageScreen = value;
        emit errorMessageScreenChanged();
    }
    void setGateStep(const QString& value)
    {
        if (value == m_gateStep)
            return;
        m_gateStep = value;
        emit gateStepChanged();
    }
    void setFaultMark(const QString& value)
    {
        if (value == m_faultMark)
            return;
        m_faultMark = value;
        emit faultMarkChanged();
    }

    int settingsLockoutSec() const { return m_settingsLockoutSec; }
    void setSettingsLockoutSec(int value)
    {
        m_settingsLockoutSec = value;
        emit settingsLockoutSecChanged();
    }

    // What the screens asked for, in call order ("issueCard", "setMaintenanceScreen",
    // "settingsLoginRequest:8264", "saveDeviceIdRequest:K12345678", ...).
    QStringList calls;
    int lastTimeout = -1;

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
    void errorOccured(QString error);
    void powerRequestFailed(QString message);
    void screenSaverBgChanged();
    void screenSaverImgChanged();
    void currentErrorScreenChanged();
    void processStarted();
    void processFinished();
    void resetInitialScreen();
    void gateStepChanged();
    void faultMarkChanged();

public slots:
    void settingsLoginRequest(QString pin) { calls << QStringLiteral("settingsLoginRequest:") + pin; }
    void settingsLogoutRequest() { calls << QStringLiteral("settingsLogoutRequest"); }
    void setIdleScreen() { calls << QStringLiteral("setIdleScreen"); }
    // A timed screen is always announced, even under the same name.
    void setScreen(QString value, int timeout)
    {
        lastTimeout = timeout;
        m_screen = value;
        emit screenChanged();
    }
    void saveDeviceIdRequest(QString deviceId)
    {
        calls << QStringLiteral("saveDeviceIdRequest:") + deviceId;
    }
    void setMaintenanceScreen() { calls << QStringLiteral("setMaintenanceScreen"); }
    void issueCard() { calls << QStringLiteral("issueCard"); }

    int collectTimeoutSec() const { return 60; }

private:
    QString m_screen = QStringLiteral("Busy");
    QString m_deviceId;
    QString m_language = QStringLiteral("en_US");
    QString m_message;
    bool m_showCursor = true;
    QColor m_screenSaverBg = QColor(Qt::black);
    QString m_screenSaverImg = QStringLiteral("qrc:/qml/images/Icons/orvo-logo-top-gr.svg");
    bool m_isEntryGate = true;
    bool m_errorOccured = false;
    int m_currentErrorScreen = 0;
    QString m_errorMessageScreen;
    int m_settingsLockoutSec = 0;
    QString m_gateStep = QStringLiteral("Initial");
    QString m_faultMark;
};

// The other objects the screens may reach, as plain objects, and a default
// validation result in the form the controller publishes it.
inline QVariantMap standInTransaction(bool valid = false, const QString& denyReason = QString())
{
    return QVariantMap{{QStringLiteral("valid"), valid},
                       {QStringLiteral("type"), 0},
                       {QStringLiteral("denyReason"), denyReason},
                       {QStringLiteral("denyReasonId"), 0},
                       {QStringLiteral("fareProduct"), QString()},
                       {QStringLiteral("passengeType"), QString()},
                       {QStringLiteral("details"), QVariantMap()}};
}

// Sets every context property the window expects, in the controller's order.
inline void exposeStandIns(QQmlEngine& engine, StandInManager& manager, QObject& peers)
{
    QQmlContext* context = engine.rootContext();
    context->setContextProperty(QStringLiteral("manager"), &manager);
    for (const char* name : {"board", "inspector"}) {
        auto* peer = new QObject(&peers);
        peer->setObjectName(QLatin1String(name));
        context->setContextProperty(QLatin1String(name), peer);
    }
    context->setContextProperty(QStringLiteral("transaction"), standInTransaction());
    for (const char* name : {"eventLogManager", "network", "validatorManager"}) {
        auto* peer = new QObject(&peers);
        peer->setObjectName(QLatin1String(name));
        context->setContextProperty(QLatin1String(name), peer);
    }
}
