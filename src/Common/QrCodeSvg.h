#pragma once

#include <QObject>
#include <QString>

#include <qrcodegen/qrcodegen.hpp>

// Renders a text as a QR code in SVG, one unit per module, for use as an image source.
class QrCodeSvg : public QObject {
    Q_OBJECT
public:
    explicit QrCodeSvg(QObject* parent = nullptr);

    // The whole SVG document, starting with the XML declaration; empty when the text does not fit
    // into the largest QR symbol at that error-correction level.
    static QString encodeSvg(const QString& text, unsigned short borderSize,
                             qrcodegen::QrCode::Ecc errorCorrection);
    static QString renderSvg(const qrcodegen::QrCode& qr, unsigned short border);
};
