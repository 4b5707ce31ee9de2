#include "QrCodeSvg.h"

#include <QDebug>

QrCodeSvg::QrCodeSvg(QObject* parent)
    : QObject(parent)
{
}

QString QrCodeSvg::encodeSvg(const QString& text, unsigned short borderSize,
                             qrcodegen::QrCode::Ecc errorCorrection, QString* error)
{
    using qrcodegen::QrSegment;
    const QByteArray utf8 = text.toUtf8();
    // The text encoder reads a C string and would stop at a zero byte: such a
    // text goes into the symbol as plain bytes, all of them.
    const std::vector<QrSegment> segments = utf8.contains('\0')
        ? std::vector<QrSegment> { QrSegment::makeBytes(std::vector<std::uint8_t>(utf8.cbegin(), utf8.cend())) }
        : QrSegment::makeSegments(utf8.constData());

    // Data capacity of the largest symbol (version 40) by error-correction level, in bytes.
    static const int capacity[] = { 2956, 2334, 1666, 1276 };
    const int bits = QrSegment::getTotalBits(segments, 40);
    QString reason;
    if (bits < 0 || bits > capacity[static_cast<int>(errorCorrection)] * 8) {
        reason = QStringLiteral("Text of %1 bytes does not fit into a QR code").arg(utf8.size());
    } else {
        // The encoder reports an over-long text only by throwing; it must not take the program down.
        try {
            return renderSvg(qrcodegen::QrCode::encodeSegments(segments, errorCorrection), borderSize);
        } catch (const qrcodegen::data_too_long& tooLong) {
            reason = QStringLiteral("Text of %1 bytes does not fit into a QR code: %2").arg(utf8.size()).arg(tooLong.what());
        }
    }
    qCritical().noquote().nospace() << "[QrCodeSvg] ERROR: " << reason;
    if (error)
        *error = reason;
    return QString();
}

QString QrCodeSvg::renderSvg(const qrcodegen::QrCode& qr, unsigned short border)
{
    const int size = qr.getSize() + 2 * border;
    QString svg;
    svg.reserve(qr.getSize() * qr.getSize() * 10 + 400);
    svg += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    svg += QStringLiteral("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                          "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">");
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 %1 %1")
               .arg(size);
    svg += QStringLiteral("\" stroke=\"none\"><rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/><path d=\"");
    for (int y = 0; y < qr.getSize(); ++y) {
        for (int x = 0; x < qr.getSize(); ++x) {
            if (!qr.getModule(x, y))
                continue;
            if (x != 0 || y != 0)
                svg += QLatin1Char(' ');
            svg += QStringLiteral("M%1,%2h1v1h-1z").arg(x + border).arg(y + border);
        }
    }
    svg += QStringLiteral("\" fill=\"#000000\"/></svg>");
    return svg;
}
