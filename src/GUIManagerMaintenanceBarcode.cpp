// Reconfiguration by a scanned maintenance barcode, during a session only.
// The whole barcode is checked first: one bad value and nothing is applied.
#include "GUIManager.h"

#include "Ethernet.h"
#include "IPv4.h"
#include "NOKVTerminalConfig.h"
#include "Secrets.h"
#include "SettingsSchema.h"

#include <QUrl>

namespace {

using Format = SettingsSchema::Format;

// The Ethernet fields of a barcode, in the order of the applied list.
struct EthernetFields {
    // Members absent from the barcode leave these empty, and an empty method counts as not
    // "manual".
    QString method, address, netmask, gateway, dns0, dns1;
};

// Reads member name of object as text into value; a member that is there
// but not a text is a fault.
bool readText(const QJsonObject& object, const char* name, QString* value, QStringList* faults, const QString& where)
{
    // An absent member is not a fault: the function returns true and leaves value untouched, so
    // optional fields keep their defaults. It returns false only after recording a fault for a
    // member of the wrong type.
    const QJsonValue member = object.value(QLatin1String(name));
    if (member.isUndefined())
        return true;
    if (!member.isString()) {
        *faults << QStringLiteral("%1 \"%2\" is not a text").arg(where, QLatin1String(name));
        return false;
    }
    *value = member.toString().trimmed();
    return true;
}

} // namespace

void GUIManager::onMaintenanceBarcodeScanned(const QJsonObject& data)
{
    logInfo() << "Maintenance Barcode scanned";
    // Outside a session the barcode is dropped with no sound, LED or signal.
    if (!m_session.sessionActive()) {
        logWarning() << "WARN: Maintenance session is not active. Ignoring.";
        return;
    }

    QStringList faults;

    // The validator's on-board computer.
    QUrl obc;
    const bool hasValidator = data.contains("validator");
    if (hasValidator) {
        const QJsonValue validator = data.value("validator");
        QString text;
        // A non-object validator is a fault and obc stays an empty URL; since validator is
        // present, nothing else is applied.
        if (!validator.isObject()) {
            faults << QStringLiteral("\"validator\" is not an object");
        } else if (readText(validator.toObject(), "obc", &text, &faults, QStringLiteral("validator"))) {
            // When "obc" is absent, text stays empty and is still judged by checkFormat.
            const QString why = SettingsSchema::checkFormat(Format::ServiceUrl, text);
            if (why.isEmpty())
                obc = QUrl(text, QUrl::StrictMode);
            else
                faults << QStringLiteral("OBC URL \"%1\": %2").arg(Secrets::maskedText(text).left(80), why);
        }
    }

    // The Ethernet port; other interfaces must at least be well formed.
    EthernetFields eth0;
    bool hasEth0 = false;
    if (data.contains("network")) {
        const QJsonValue network = data.value("network");
        // Checking goes on after this fault: toObject() of a non-object gives an empty object, so
        // the loop and the eth0 lookup find nothing.
        if (!network.isObject())
            faults << QStringLiteral("\"network\" is not an object");
        const QJsonObject interfaces = network.toObject();
        // Every interface must be an object even though only eth0 is applied; {"wlan0": "x"}
        // rejects the whole barcode.
        for (auto it = interfaces.begin(); it != interfaces.end(); ++it) {
            if (!it.value().isObject())
                faults << QStringLiteral("network \"%1\" is not an object").arg(it.key());
        }
        const QJsonValue entry = interfaces.value("eth0");
        // A non-object eth0 already has its fault from the loop; hasEth0 stays false.
        if (entry.isObject()) {
            hasEth0 = true;
            const QJsonObject object = entry.toObject();
            const QString where = QStringLiteral("eth0");
            readText(object, "method", &eth0.method, &faults, where);
            const struct {
                const char* name;
                QString* value;
                bool required;
            } addresses[] = { { "address", &eth0.address, true },  { "netmask", &eth0.netmask, true },
                              { "gateway", &eth0.gateway, false }, { "dns0", &eth0.dns0, false },
                              { "dns1", &eth0.dns1, false } };
            // Method is read before the addresses because only "manual" gets their format checked;
            // with "dhcp", an address "foo" passes as long as it is a text.
            const bool manual = eth0.method == "manual";
            for (const auto& field : addresses) {
                // A wrong-typed member already has its fault; skipping the format check avoids a
                // second fault for the same field.
                if (!readText(object, field.name, field.value, &faults, where) || !manual)
                    continue;
                // In manual mode address and netmask are required, while gateway and the DNS
                // servers may be empty.
                if (field.value->isEmpty() && field.required)
                    faults << QStringLiteral("eth0 \"%1\" is empty").arg(QLatin1String(field.name));
                else if (!field.value->isEmpty() && !SettingsSchema::checkFormat(Format::IPv4, *field.value).isEmpty())
                    faults << QStringLiteral("eth0 \"%1\" \"%2\" is not an IPv4 address")
                                  .arg(QLatin1String(field.name), field.value->left(64));
            }
        }
    }

    // Only a barcode with no other fault gets this one, e.g. {"network": {"wlan0": {}}}.
    if (faults.isEmpty() && !hasValidator && !hasEth0)
        faults << QStringLiteral("no validator or eth0 settings");
    // Nothing is applied once any fault is found: the driver hears the invalid sound and every
    // fault is logged and signalled.
    if (!faults.isEmpty()) {
        for (const QString& fault : qAsConst(faults))
            logWarning() << "WARN: Maintenance barcode rejected : " << fault;
        m_inspector.audioPlay(InvalidSound);
        m_board.setLedInvalid();
        emit barcodeConfigurationRejected(faults.join(QLatin1Char('\n')));
        return;
    }

    QStringList applied;
    if (hasValidator) {
        logInfo() << "Applying NOVKTerminal configuration";
        applied << QStringLiteral("OBC : %1").arg(Secrets::maskedUrl(obc));
        m_novkTerminal.config()->setObuUrl(obc);
        m_novkTerminal.saveConfig();
    }
    if (hasEth0) {
        manager::Ethernet* ethernet = m_network.ethernet();
        // The eth0 settings reach only an active interface named eth0; otherwise they are logged
        // and left out of applied.
        if (ethernet->interface() == "eth0") {
            applied << QStringLiteral("Method : %1").arg(eth0.method) << QStringLiteral("Address : %1").arg(eth0.address)
                    << QStringLiteral("Netmask : %1").arg(eth0.netmask) << QStringLiteral("Gateway : %1").arg(eth0.gateway)
                    << QStringLiteral("DNS #0 : %1").arg(eth0.dns0) << QStringLiteral("DNS #1 : %1").arg(eth0.dns1);
            const bool manual = eth0.method == "manual";
            // Any method other than "manual" becomes "auto" and clears every address field.
            ethernet->setMethod(manual ? "manual" : "auto");
            IPv4* config = ethernet->config();
            config->setAddress(manual ? eth0.address : QString());
            config->setMask(manual ? eth0.netmask : QString());
            config->setGateway(manual ? eth0.gateway : QString());
            config->setDns0(manual ? eth0.dns0 : QString());
            config->setDns1(manual ? eth0.dns1 : QString());
            logInfo() << "Applying Ethernet configuration to eth0";
            ethernet->save();
        } else {
            logWarning() << "WARN: Active ethernet interface is not 'eth0' : " << ethernet->interface();
        }
    }

    // With only eth0 given on a device whose interface differs, nothing was applied: no sound, LED
    // or signal follows.
    if (applied.isEmpty())
        return;
    m_inspector.audioPlay(ValidSound);
    m_board.setLedValid();
    emit barcodeConfigurationApplied(applied);
}
