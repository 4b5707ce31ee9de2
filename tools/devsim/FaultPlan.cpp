/*
 * Keeps, for each operation in a fixed list, an armed fault and how many more calls it covers, and
 * turns console words into such entries. arm stores an entry, take is asked on each call of an
 * operation and counts its entry down, and describe and clear serve the console commands built by
 * commands. A negative count never runs down, so that fault stays until clear.
 */
#include "FaultPlan.h"

#include "CommandConsole.h"

FaultPlan::FaultPlan(const QStringList& operations) : m_operations(operations)
{
}

bool FaultPlan::arm(const QString& operation, Fault fault, int count)
{
    // The word all arms every known operation with the same fault and count, replacing whatever
    // each had, and it cannot fail.
    if (operation == "all") {
        for (const QString& op : m_operations)
            m_armed[op] = Armed{fault, count};
        return true;
    }
    // Names outside the list given at construction are refused and leave the armed set unchanged.
    if (!m_operations.contains(operation))
        return false;
    m_armed[operation] = Armed{fault, count};
    return true;
}

void FaultPlan::clear()
{
    m_armed.clear();
}

FaultPlan::Fault FaultPlan::take(const QString& operation)
{
    auto it = m_armed.find(operation);
    // No entry, a None fault or a zero count all let the call proceed normally, and nothing is
    // consumed.
    if (it == m_armed.end() || it->fault == Fault::None || it->count == 0)
        return Fault::None;
    const Fault fault = it->fault;
    // Only positive counts run down: with count 2 the first call leaves 1 and the second reaches 0
    // and removes the entry, while a count of -1 is never decremented.
    if (it->count > 0 && --it->count == 0)
        m_armed.erase(it);
    return fault;
}

QString FaultPlan::describe() const
{
    QStringList parts;
    // Walks the operation list rather than the hash, so the text keeps the construction order; an
    // operation armed with Fail for 2 calls reads "<op> fails 2x".
    for (const QString& op : m_operations) {
        const Armed armed = m_armed.value(op);
        if (armed.fault == Fault::None || armed.count == 0)
            continue;
        parts.append(op + " " + (armed.fault == Fault::Fail ? "fails" : "is silent") + " "
                     + (armed.count < 0 ? QStringLiteral("always")
                                        : QString::number(armed.count) + "x"));
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(", ");
}

QList<ConsoleCommand> FaultPlan::commands(const QString& service)
{
    const QString ops = " (" + m_operations.join(", ") + ")";
    auto armCommand = [this, service](const QString& word, Fault fault, const QString& help) {
        const QString usage = "<operation|all> [count|always]";
        return ConsoleCommand{
            service + " " + word, usage, help,
            [this, service, word, fault, usage](const QStringList& args, const QString&) {
                // Without a second argument the fault covers one call; always becomes -1, and any
                // other count must be 1 to 1000000.
                int count = 1;
                if (args.isEmpty() || args.size() > 2)
                    return ConsoleCommand::fail("usage: " + service + " " + word + " " + usage);
                if (args.size() == 2) {
                    if (args.at(1) == "always")
                        count = -1;
                    else if (!CommandConsole::parseInt(args.at(1), 1, 1000000, &count))
                        return ConsoleCommand::fail("count must be a positive number or 'always'");
                }
                if (!arm(args.first(), fault, count))
                    return ConsoleCommand::fail("unknown operation '" + args.first() + "'");
                return ConsoleCommand::done(service + " faults: " + describe());
            }};
    };
    return {
        armCommand("fail", Fault::Fail, "refuse the next call(s) of an operation" + ops),
        armCommand("silent", Fault::Silent, "leave the next call(s) unanswered" + ops),
        {service + " faults off", "", "clear every armed fault",
         [this, service](const QStringList&, const QString&) {
             clear();
             return ConsoleCommand::done(service + " faults: none");
         }},
    };
}
