// Change sets for the program's settings, as "<base>/config/set" brings them.
#include "FuzzController.h"
#include "FuzzHarness.h"

namespace {

class Settings {
public:
    void feed(const QByteArray& input) { m_controller.deliver(m_topic, input); }

private:
    FuzzController m_controller;
    const QString m_topic = m_controller.topic(QStringLiteral("ui"), QStringLiteral("/config/set"));
};

} // namespace

NOVK_FUZZ_TARGET(Settings)
