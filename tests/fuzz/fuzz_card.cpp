// Card records as the reader returns them, read into a card, read back the
// way the screens and the issuer do, given a new usage and written again.
#include "FuzzHarness.h"
#include "JsonInput.h"
#include "NOVKv1Card.h"

#include <QJsonDocument>

namespace {

class CardRecords {
public:
    void feed(const QByteArray& input)
    {
        // Read as the reader's proxy reads its messages.
        const QJsonObject record = manager::JsonInput::parse(input).object();
        Tag::typeToStr(Tag::fromJson(record)->type());
        const NOVKv1Card::Ptr card = NOVKv1Card::fromJson(record);
        card->status();
        card->customsId();
        card->lastUsage();
        card->incrUsageCounter(1);
        card->addUsageLog(QStringLiteral("entry"), QStringLiteral("NOVK-FUZZ-0001"), QStringLiteral("fuzz"));
        QJsonDocument(card->toJson()).toJson();
        NOVKv1Card::fromJson(card->toJson());
    }
};

} // namespace

NOVK_FUZZ_TARGET(CardRecords)
