// Reconfiguration by a scanned maintenance barcode, during a session only.
#include "GUIManager.h"

#include "Ethernet.h"
#include "IPv4.h"
#include "NOKVTerminalConfig.h"

#include <QUrl>

void GUIManager::onMaintenanceBarcodeScanned(const QJsonObject& data)
{
    logInfo() << "Maintenance Barcode scanned";
    if (!m_session.sessionActive()) {
        logWarning() << "WARN: Maintenance session is not active. Ignoring.";
        return;
    }

    QStringList applied;

    if (data.contains("validator")) {
        const QString text = data.value("validator").toObject().value("obc").toString();
        const QUrl url(text, QUrl::TolerantMode);
        if (!text.isEmpty() && url.isValid()) {
            logInfo() << "Applying NOVKTerminal configuration";
            applied << QStringLiteral("OBC : %1").arg(url.toString());
            m_novkTerminal.config()->setObuUrl(url);
            m_novkTerminal.saveConfig();
        } else {
            logWarning() << "WARN: OBC URL is not valid : " << text;
        }
    }

    const QJsonObject network = data.value("network").toObject();
    if (data.contains("network") && network.contains("eth0")) {
        const QJsonObject eth0 = network.value("eth0").toObject();
        const QString method = eth0.value("method").toString();
        const QString address = eth0.value("address").toString();
        const QString netmask = eth0.value("netmask").toString();
        const QString gateway = eth0.value("gateway").toString();
        const QString dns0 = eth0.value("dns0").toString();
        const QString dns1 = eth0.value("dns1").toString();

        manager::Ethernet* ethernet = m_network.ethernet();
        if (ethernet->interface() == "eth0") {
            applied << QStringLiteral("Method : %1").arg(method) << QStringLiteral("Address : %1").arg(address)
                    << QStringLiteral("Netmask : %1").arg(netmask) << QStringLiteral("Gateway : %1").arg(gateway)
                    << QStringLiteral("DNS #0 : %1").arg(dns0) << QStringLiteral("DNS #1 : %1").arg(dns1);
            const bool manual = method == "manual";
            ethernet->setMethod(manual ? "manual" : "auto");
            IPv4* config = ethernet->config();
            config->setAddress(manual ? address : QString());
            config->setMask(manual ? netmask : QString());
            config->setGateway(manual ? gateway : QString());
            config->setDns0(manual ? dns0 : QString());
            config->setDns1(manual ? dns1 : QString());
            logInfo() << "Applying Ethernet configuration to eth0";
            ethernet->save();
        } else {
            logWarning() << "WARN: Active ethernet interface is not 'eth0' : " << ethernet->interface();
        }
    }

    if (applied.isEmpty())
        return;
    m_inspector.audioPlay(ValidSound);
    m_board.setLedValid();
    emit barcodeConfigurationApplied(applied);
}
