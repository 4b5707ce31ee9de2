#pragma once

#include <QByteArray>
#include <QString>

namespace manager {

// What a log line shows of a message body: a service gone wrong may send
// megabytes, and every copy of them in the log crowds out what matters.
class PayloadExcerpt {
public:
    // Bytes of a body a log line shows at most.
    static constexpr int MaxBytes = 512;

    // The body itself when it fits; otherwise its first bytes (never half a
    // character) followed by "... (<total> bytes)". Secrets are masked.
    static QString text(const QByteArray& payload);
};

} // namespace manager
