#pragma once

#include "ServiceProxy.h"

namespace manager {

// A device service that publishes everything below its base topic and is
// switched on and off with empty commands (the barcode scanner, the GPS
// receiver). It has nothing to refresh: the service publishes on change.
class SwitchableProxy : public ServiceProxy {
    Q_OBJECT

public:
    SwitchableProxy(MqttClient& mqtt, const QString& base, QObject* parent = nullptr);

public slots:
    void enable();
    void disable();
};

} // namespace manager
