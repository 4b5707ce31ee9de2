// What the plate camera sends: the first byte says which way it came (its
// device information or its plate list over HTTP, or reports over its TCP
// connection, cut into documents as they arrive in two pieces split where the
// second byte says), the rest is the body.
#include "FuzzHarness.h"
#include "JsonDocumentStream.h"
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
            readReports(body);
            break;
        }
    }

private:
    void readReports(const QByteArray& data)
    {
        if (data.isEmpty())
            return;
        const QByteArray stream = data.mid(1);
        const int split = quint8(data.at(0)) % (stream.size() + 1);
        JsonDocumentStream reports(VADCamera::Options().maxReportBytes);
        for (const QByteArray& piece : { stream.left(split), stream.mid(split) }) {
            reports.append(piece);
            QByteArray text;
            for (JsonDocumentStream::Result result = reports.next(&text); result != JsonDocumentStream::Result::NeedMore;
                 result = reports.next(&text)) {
                if (result == JsonDocumentStream::Result::TooLarge)
                    return;
                m_camera.parseCameraReport(text);
            }
        }
    }

    VADCamera m_camera { unreachable() };
};

} // namespace

NOVK_FUZZ_TARGET(CameraInput)
