// What the plate camera sends: the first byte says which way it came (its
// device information or its plate list over HTTP, or a report over its TCP
// connection), the rest is the body.
#include "FuzzHarness.h"
#include "VADCamera.h"

namespace {

VADCamera::Options unreachable()
{
    VADCamera::Options options;
    // Port 1 on loopback: the camera's own requests find nobody.
    options.address = QStringLiteral("127.0.0.1:1");
    options.listenPort = 0;
    options.triggerIntervalMs = 3600000;
    return options;
}

class CameraInput {
public:
    void feed(const QByteArray& input)
    {
        if (input.isEmpty())
            return;
        const QByteArray body = input.mid(1);
        switch (quint8(input.at(0)) % 3) {
        case 0:
            m_camera.parseDeviceInfo(body);
            break;
        case 1:
            m_camera.parsePlateXml(body);
            break;
        default:
            m_camera.parseCameraReport(body);
            break;
        }
    }

private:
    VADCamera m_camera { unreachable() };
};

} // namespace

NOVK_FUZZ_TARGET(CameraInput)
