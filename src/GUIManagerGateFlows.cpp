// The controller's gate flows: card issuing at the entry gate and the
// reaction to validated tickets at every gate.
#include "GUIManager.h"

#include "Event.h"
#include "NOVKv1Card.h"
#include "PayloadExcerpt.h"
#include "Transaction.h"

#include <QQmlContext>

#include <sched.h>

void GUIManager::issueCard()
{
    if (!isEntryGate()) {
        logWarning() << "WARN: Card issuing requested at an exit gate. Ignoring.";
        return;
    }
    // The driver's issue runs on; its pages stay.
    if (m_cardIssuer.issuing()) {
        logWarning() << "WARN: Card issue running. Tap ignored.";
        return;
    }

    NOVKv1Card::Ptr card(new NOVKv1Card());
    card->setCustomsId(1);
    card->setStatus("active");
    card->incrUsageCounter(1);
    card->addUsageLog("entry", m_deviceId, "quvo-rnd");

    if (m_issuesRunning == 0)
        m_cardPresented = false;
    m_timedGateStep.clear();
    m_gateStepTimer.stop();
    setErrorMessageScreen(QString());
    ++m_issuesRunning;
    emit processStarted();
    setMessage("Issuing card");
    showScreen();

    m_cardIssuer.issueCard(card, m_options.collectTimeoutSec)
        .fail([this](const manager::CardIssuer::Result& result) {
            --m_issuesRunning;
            setMessage("FAILED: " + result.error);
            logCritical() << "ERROR: Failed to issue card : " << result.error;
            // A refused overlapping call must not end the page of the running issue.
            if (m_issuesRunning == 0)
                onIssueFailed(result.error);
        })
        .done([this](const manager::CardIssuer::Result& result) {
            --m_issuesRunning;
            m_cardPresented = false;
            setMessage("Card collected");
            logInfo() << "Card issued successfully : " << (result.card ? result.card->uid() : QStringLiteral("<null>"));
            showScreen();
            QTimer::singleShot(m_options.nextCardDelayMs, this, [this] {
                logInfo() << "Preparing next card";
                setMessage("Preparing next card");
                m_cardIssuer.prepareCard()
                    .done([this](const manager::CardIssuer::Result&) {
                        // A tap during the preparation has its card and its message.
                        if (!m_cardIssuer.issuing())
                            setMessage("Ready to issue card");
                    })
                    .fail([this](const manager::CardIssuer::Result& failed) {
                        // The next driver would only meet the same empty stack.
                        if (lackOfCards(failed.error))
                            enterNoCards();
                    });
            });
        });
}

// The maintenance way out of "Too many failures", kept in the event log.
void GUIManager::resetCardIssuer()
{
    const QString before = manager::CardIssuer::stateToStr(m_cardIssuer.state())
        + (m_cardIssuer.reason().isEmpty() ? QString() : " (" + m_cardIssuer.reason() + ")");
    logInfo() << "Card issuer reset : was " << before << ", failed cards " << m_cardIssuer.failCount();
    m_eventLog.push(new Event("General", "Card issuer reset",
                              QString("State : %1\nFailed cards : %2").arg(before).arg(m_cardIssuer.failCount()),
                              QDateTime::currentDateTime()));
    m_cardIssuer.reset();
}

// The dispenser could not bring a card from its stack. It reports no stack
// level, so this is how an empty stack shows.
bool GUIManager::lackOfCards(const QString& error)
{
    return error.startsWith("Issue failed");
}

// The gate page shows an error sub-page chosen from the failure, then goes
// back to idle after a while; an empty stack keeps its page until a card is ready.
void GUIManager::onIssueFailed(const QString& error)
{
    m_cardPresented = false;
    if (lackOfCards(error)) {
        enterNoCards();
    } else {
        const ErrorScreen screen =
            m_cardIssuer.state() == manager::CardIssuer::Error ? ErrorOutOfOrder : ErrorRepeatAction;
        errorMessage(screen);
        setCurrentErrorScreen(screen);
        showGateStepFor("Error", m_options.gateIdleDelayMs);
    }
    emit processFinished();
}

void GUIManager::showGateStepFor(const QString& step, int msec)
{
    m_timedGateStep = step;
    m_gateStepTimer.start(msec);
    showScreen();
}

void GUIManager::enterNoCards()
{
    if (!isEntryGate())
        return;
    if (!m_noCards)
        logWarning() << "WARN: No cards available. Trying again every " << m_options.noCardsRetryMs << " msec";
    m_noCards = true;
    errorMessage(ErrorAvailableCards);
    setCurrentErrorScreen(ErrorAvailableCards);
    m_noCardsRetryTimer.start(m_options.noCardsRetryMs);
    showScreen();
}

// Brings a card onto the reader in the background while the stack was empty;
// the gate invites the next driver once one is there.
void GUIManager::retryPreparation()
{
    if (!m_noCards || m_preparing || m_issuesRunning > 0)
        return;
    logInfo() << "Preparing a card after the stack ran empty";
    m_preparing = true;
    m_cardIssuer.prepareCard()
        .done([this](const manager::CardIssuer::Result&) {
            m_preparing = false;
            m_noCards = false;
            m_noCardsRetryTimer.stop();
            logInfo() << "Card ready after the stack ran empty";
            if (!m_cardIssuer.issuing())
                setMessage("Ready to issue card");
            showScreen();
        })
        .fail([this](const manager::CardIssuer::Result& result) {
            m_preparing = false;
            logWarning() << "WARN: Still no card ready : " << result.error;
        });
}

// The card reached the mouth: the driver is asked to take it. A card there
// while no issue runs ends nothing.
void GUIManager::onCardInMouth()
{
    if (m_issuesRunning == 0 || !m_dispenser.cardInMouth())
        return;
    m_cardPresented = true;
    showScreen();
    emit processFinished();
}

void GUIManager::onTicketValidated(const Transaction& transaction)
{
    // The driver waits for the sound: the request goes out before anything
    // else is done with the ticket.
    const bool react = !m_session.sessionActive();
    if (react) {
        m_inspector.audioPlay(transaction.valid() ? ValidSound : InvalidSound);
        // The local broker that carries the request on to the sound service
        // is mostly woken on this very processor, where it would wait for
        // all that follows: it is given the processor first.
        sched_yield();
    }

    logWarning() << "NOKVTerminal ticket validated : " << int(transaction.type());
    logWarning() << "ExitGate : " << (transaction.valid() ? "true" : "false");
    const QVariantMap map = transaction.toMap();
    const bool changed = m_shownTransactionText.isNull() || map != m_shownTransaction;
    if (changed) {
        QString contents;
        QDebug(&contents) << map;
        m_shownTransactionText = manager::PayloadExcerpt::text(contents.toUtf8());
        m_shownTransaction = map;
    }
    logWarning() << "Contents : " << m_shownTransactionText;
    if (changed)
        m_qmlContext->setContextProperty("transaction", map);

    if (!react)
        return;

    if (transaction.valid()) {
        if (!isEntryGate()) {
            emit processStarted();
            showGateStepFor("Final", m_options.gateIdleDelayMs);
            emit processFinished();
        }
    } else {
        setScreen("Invalid", m_options.invalidScreenMs);
    }
}
