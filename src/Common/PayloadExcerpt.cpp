#include "PayloadExcerpt.h"

namespace manager {

QString PayloadExcerpt::text(const QByteArray& payload)
{
    if (payload.size() <= MaxBytes)
        return QString::fromUtf8(payload);
    int cut = MaxBytes;
    // Back to the start of the character the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(payload.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(payload.constData(), cut) + QStringLiteral("... (%1 bytes)").arg(payload.size());
}

} // namespace manager
