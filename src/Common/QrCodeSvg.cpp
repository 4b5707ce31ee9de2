#include "QrCodeSvg.h"

#include <QDebug>

QrCodeSvg::QrCodeSvg(QObject* parent)
    : QObject(parent)
{
}

QString QrCodeSvg::encodeSvg(const QString& text, unsigned short borderSize,
                             qrcodegen::QrCode::Ecc errorCorrection)
{
    const QByteArray utf8 = text.toUtf8();
    // The encoder reports an over-long text only by throwing; it must not take the program down.
    try {
        const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(utf8.constData(), errorCorrection);
        return renderSvg(qr, borderSize);
    } catch (const qrcodegen::data_too_long& error) {
        qCritical().noquote().nospace() << "[QrCodeSvg] ERROR: Text of " << utf8.size()
                                        << " bytes does not fit into a QR code: " << error.what();
    }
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
