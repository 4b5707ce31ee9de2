// Which page the window shows. The states that compete for it are listed
// once, in priority order; every event that changes one of them calls
// showScreen(), and the first state that holds picks the page.
#include "GUIManager.h"

struct GUIManager::ScreenChoice {
    QString page;
    QString message; // null: the message stays
    QString readers; // the validator's readers: "on", "off", or empty to leave them
};

GUIManager::ScreenChoice GUIManager::chooseScreen() const
{
    struct Rule {
        const char* state;
        bool (*holds)(const GUIManager&);
        ScreenChoice (*choice)(const GUIManager&);
    };
    using M = const GUIManager&;
    static const Rule rules[] = {
        { "going down", [](M m) { return m.m_powerTimer.isActive(); },
          [](M) { return ScreenChoice { "Busy", QString(), QString() }; } },
        { "no device identifier", [](M m) { return m.m_deviceId.isEmpty(); },
          [](M) { return ScreenChoice { "InitPage", QString(), QString() }; } },
        { "maintenance session", [](M m) { return m.m_session.sessionActive(); },
          [](M) { return ScreenChoice { "Settings", QString(), QString() }; } },
        // The maintenance entry is the one way past the screen saver.
        { "maintenance entry", [](M m) { return m.m_loginTimer.isActive(); },
          [](M) { return ScreenChoice { "Login", QString(), QString() }; } },
        { "ignition off", [](M m) { return m.m_ignitionOff; },
          [](M) { return ScreenChoice { "ScreenSaver", QString(), "off" }; } },
        { "broker lost", [](M m) { return m.m_brokerLost; },
          [](M) { return ScreenChoice { "OutOfOrder", "Disconnected", QString() }; } },
        { "terminal not heard from yet",
          [](M m) { return m.m_novkTerminal.status().isEmpty() && m.m_startupTimer.isActive(); },
          [](M) { return ScreenChoice { "Busy", QString(), QString() }; } },
        { "terminal initialising", [](M m) { return m.m_novkTerminal.status() == "init"; },
          [](M) { return ScreenChoice { "Busy", tr("Please Wait"), QString() }; } },
        { "terminal out of service", [](M m) { return m.m_novkTerminal.status() == "out-of-service"; },
          [](M m) { return ScreenChoice { "OutOfService", m.novkTerminalReason(), "off" }; } },
        { "terminal out of order", [](M m) { return m.m_novkTerminal.status() != "online"; },
          [](M m) { return ScreenChoice { "OutOfOrder", m.novkTerminalReason(), "off" }; } },
        { "card issuer in error",
          [](M m) { return m.isEntryGate() && m.m_cardIssuer.state() == manager::CardIssuer::Error; },
          [](M m) { return ScreenChoice { "OutOfOrder", m.m_cardIssuer.reason(), "off" }; } },
        { "page requested", [](M m) { return !m.m_requestedPage.isEmpty(); },
          [](M m) { return ScreenChoice { m.m_requestedPage, QString(), QString() }; } },
        { "gate", [](M) { return true; }, [](M) { return ScreenChoice { "EntryGate", QString(), "on" }; } },
    };
    for (const Rule& rule : rules) {
        if (rule.holds(*this))
            return rule.choice(*this);
    }
    return {};
}

// The gate page's sub-page, from the card issue or ticket that runs.
QString GUIManager::gateFlowStep() const
{
    if (!isEntryGate())
        return m_timedGateStep == "Final" ? m_timedGateStep : QStringLiteral("Initial");
    if (m_issuesRunning > 0)
        return m_cardPresented ? QStringLiteral("Final") : QStringLiteral("Busy");
    if (!m_timedGateStep.isEmpty())
        return m_timedGateStep;
    if (m_noCards)
        return QStringLiteral("Error");
    return QStringLiteral("Initial");
}

void GUIManager::showScreen()
{
    const ScreenChoice choice = chooseScreen();
    const bool gateWasIdle = m_screen == "EntryGate" && m_gateStep == "Initial";

    if (!choice.message.isNull())
        setMessage(choice.message);
    if (choice.readers != m_readersWish) {
        m_readersWish = choice.readers;
        if (!choice.readers.isEmpty())
            switchValidatorReaders(choice.readers == "on");
    }

    const QString step = gateFlowStep();
    if (step != m_gateStep) {
        logInfo() << "Gate step : " << step;
        m_gateStep = step;
        // The error page belongs to the failed issue alone.
        setErrorOccured(step == "Error");
        emit gateStepChanged();
    }
    if (choice.page != m_screen) {
        logInfo() << "Setting screen : " << choice.page;
        m_screen = choice.page;
        emit screenChanged();
    }
    if (m_screen == "EntryGate" && m_gateStep == "Initial" && !gateWasIdle)
        emit resetInitialScreen();
}

// A page asked for by name shows until its time is up, as far as the states
// above it allow; without a time it stays until the idle screen is asked for.
void GUIManager::setScreen(const QString& value)
{
    m_screenTimer.stop();
    m_requestedPage = value;
    showScreen();
}

void GUIManager::setScreen(const QString& value, int timeout)
{
    if (value == "Login") {
        openLogin(timeout);
        return;
    }
    logInfo() << "Requested screen : " << value << " (timeout=" << timeout << " msec)";
    // Asked for again, the page gets its whole time again.
    m_screenTimer.start(timeout);
    m_requestedPage = value;
    showScreen();
}

void GUIManager::onScreenTimeout()
{
    logInfo() << "Screen timeout : " << m_requestedPage;
    m_requestedPage.clear();
    showScreen();
}

void GUIManager::setIdleScreen()
{
    m_screenTimer.stop();
    m_requestedPage.clear();
    m_loginTimer.stop();
    showScreen();
}

void GUIManager::setOutOfOrderScreen(const QString& message)
{
    setMessage(message);
    setScreen("OutOfOrder");
}

void GUIManager::showPowerScreen(const QString& message)
{
    setMessage(message);
    m_powerTimer.start(m_options.powerScreenMs);
    showScreen();
}

void GUIManager::openLogin(int timeout)
{
    logInfo() << "Opening the maintenance login (timeout=" << timeout << " msec)";
    m_loginTimer.start(timeout);
    showScreen();
}

void GUIManager::setMaintenanceScreen()
{
    if (m_session.sessionActive()) {
        showScreen();
    } else if (m_screen == "Login") {
        // A second press leaves the login.
        m_loginTimer.stop();
        showScreen();
    } else {
        openLogin(m_options.loginScreenMs);
    }
}

QString GUIManager::faultMark() const
{
    static const QStringList marked { "#0002", "#0003", "#0004", "#0005", "#0006", "#0007" };
    const QString code = m_novkTerminal.reasonCode();
    return m_novkTerminal.status() == "online" && marked.contains(code) ? code : QString();
}

// The terminal proxy reports a fault by passing through "offline" and back to
// "online" within one status message. Switching the readers off and on for
// that would leave them off (the proxy's flags change only with the next
// status, so the switch back on is skipped), and a service that reports the
// switch in its status would answer with the same fault, endlessly. So only
// the last wish of such a burst is carried out, once it has settled.
void GUIManager::switchValidatorReaders(bool on)
{
    m_validatorReadersOn = on;
    if (m_validatorReaderSwitchPending)
        return;
    m_validatorReaderSwitchPending = true;
    QTimer::singleShot(0, this, [this] {
        m_validatorReaderSwitchPending = false;
        if (m_validatorReadersOn) {
            m_novkTerminal.enableRfid();
            m_novkTerminal.enableBarcode();
        } else {
            m_novkTerminal.disableRfid();
            m_novkTerminal.disableBarcode();
        }
    });
}
