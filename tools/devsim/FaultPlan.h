#pragma once

#include "ConsoleCommand.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Failures armed from the console for a service's request/response
// operations: the next calls of an operation are refused, or never answered.
class FaultPlan {
public:
    enum class Fault { None, Fail, Silent };

    explicit FaultPlan(const QStringList& operations);

    QStringList operations() const { return m_operations; }
    // count < 0 keeps the fault until it is cleared.
    bool arm(const QString& operation, Fault fault, int count);
    void clear();
    // The fault due for this call of the operation; consumes one count.
    Fault take(const QString& operation);
    QString describe() const;

    // "<service> fail", "<service> silent" and "<service> faults off".
    QList<ConsoleCommand> commands(const QString& service);

private:
    struct Armed {
        Fault fault = Fault::None;
        int count = 0;
    };
    QStringList m_operations;
    QHash<QString, Armed> m_armed;
};
