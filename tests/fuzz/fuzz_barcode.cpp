// Maintenance barcodes, scanned while a technician is logged in: they carry
// the validator's and the network's settings.
#include "Config.h"
#include "FuzzController.h"
#include "FuzzHarness.h"
#include "SessionManager.h"

namespace {

class MaintenanceBarcodes {
public:
    void feed(const QByteArray& input)
    {
        SessionManager& session = m_controller.manager().session();
        if (!session.sessionActive())
            session.loginRequest(Config::builtinDefaults().value(QStringLiteral("gui/settingsPin")).toString());
        m_controller.deliver(m_topic, input);
    }

private:
    FuzzController m_controller;
    const QString m_topic = m_controller.topic(QStringLiteral("diz"), QStringLiteral("/barcode/maintenance/scanned"));
};

} // namespace

NOVK_FUZZ_TARGET(MaintenanceBarcodes)
