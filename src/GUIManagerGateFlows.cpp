// The controller's gate flows: card issuing at the entry gate and the
// reaction to validated tickets at every gate.
#include "GUIManager.h"

#include "NOVKv1Card.h"
#include "Transaction.h"

#include <QQmlContext>

void GUIManager::issueCard()
{
    if (!isEntryGate()) {
        logWarning() << "WARN: Card issuing requested at an exit gate. Ignoring.";
        return;
    }

    NOVKv1Card::Ptr card(new NOVKv1Card());
    card->setCustomsId(1);
    card->setStatus("active");
    card->incrUsageCounter(1);
    card->addUsageLog("entry", m_deviceId, "quvo-rnd");

    setErrorOccured(false);
    ++m_issuesRunning;
    emit processStarted();
    setMessage("Issuing card");

    m_cardIssuer.issueCard(card, 60)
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
            setMessage("Card collected");
            logInfo() << "Card issued successfully : " << (result.card ? result.card->uid() : QStringLiteral("<null>"));
            setIdleScreen();
            QTimer::singleShot(m_options.nextCardDelayMs, this, [this] {
                logInfo() << "Preparing next card";
                setMessage("Preparing next card");
                m_cardIssuer.prepareCard().done(
                    [this](const manager::CardIssuer::Result&) { setMessage("Ready to issue card"); });
            });
        });
}

// The gate page shows an error sub-page chosen from the failure, then goes
// back to idle after a while.
void GUIManager::onIssueFailed(const QString& error)
{
    ErrorScreen screen = ErrorRepeatAction;
    if (error.startsWith("Issue failed"))
        screen = ErrorAvailableCards;
    else if (m_cardIssuer.state() == manager::CardIssuer::Error)
        screen = ErrorOutOfOrder;
    errorMessage(screen);
    setCurrentErrorScreen(screen);
    setErrorOccured(true);
    emit processFinished();
    QTimer::singleShot(m_options.gateIdleDelayMs, this, &GUIManager::setIdleScreen);
}

// The card reached the mouth: the driver is asked to take it.
void GUIManager::onCardInMouth()
{
    if (m_issuesRunning > 0 && m_dispenser.cardInMouth())
        emit processFinished();
}

void GUIManager::onTicketValidated(const Transaction& transaction)
{
    // The driver waits for the sound: the request goes out before anything
    // else is done with the ticket.
    const bool react = !m_session.sessionActive();
    if (react)
        m_inspector.audioPlay(transaction.valid() ? ValidSound : InvalidSound);

    logWarning() << "NOKVTerminal ticket validated : " << int(transaction.type());
    logWarning() << "ExitGate : " << (transaction.valid() ? "true" : "false");
    const QVariantMap map = transaction.toMap();
    {
        QString contents;
        QDebug(&contents) << map;
        logWarning() << "Contents : " << contents;
    }
    m_qmlContext->setContextProperty("transaction", map);

    if (!react)
        return;

    if (transaction.valid()) {
        if (!isEntryGate()) {
            emit processStarted();
            QTimer::singleShot(m_options.gateIdleDelayMs, this, &GUIManager::setIdleScreen);
        }
        emit processFinished();
    } else {
        setScreen("Invalid", m_options.invalidScreenMs);
    }
}
