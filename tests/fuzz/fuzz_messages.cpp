// Every message the program takes from the broker: the topic on the first
// line, the payload after it. The proxies and the controller all see it, as
// they do when the client broadcasts what arrives.
#include "FuzzController.h"
#include "FuzzHarness.h"

namespace {

class Messages {
public:
    void feed(const QByteArray& input)
    {
        const int end = input.indexOf('\n');
        if (end < 0)
            m_controller.deliver(QString::fromUtf8(input), QByteArray());
        else
            m_controller.deliver(QString::fromUtf8(input.left(end)), input.mid(end + 1));
    }

private:
    FuzzController m_controller;
};

} // namespace

NOVK_FUZZ_TARGET(Messages)
