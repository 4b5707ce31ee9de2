#include "PayloadExcerpt.h"

#include "Secrets.h"

namespace manager {

QString PayloadExcerpt::text(const QByteArray& body)
{
    // Secrets go before the cut, so that no cut can leave half of one showing.
    const QByteArray payload = Secrets::maskedText(body);
    if (payload.size() <= MaxBytes)
        return QString::fromUtf8(payload);
    int cut = MaxBytes;
    // Back to the start of the character the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(payload.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(payload.constData(), cut) + QStringLiteral("... (%1 bytes)").arg(body.size());
}

} // namespace manager
