#pragma once

#include <QObject>
#include <QString>

#include <qrcodegen/qrcodegen.hpp>

// Renders a text as a QR code in SVG, one unit per module, for use as an image source.
class QrCodeSvg : public QObject {
    Q_OBJECT
public:
    explicit QrCodeSvg(QObject* parent = nullptr);

    // The whole SVG document, starting with the XML declaration, holding every byte of the text's
    // UTF-8 form; empty when the text does not fit into the largest QR symbol at that
    // error-correction level, with the reason in *error when asked.
    static QString encodeSvg(const QString& text, unsigned short borderSize,
                             qrcodegen::QrCode::Ecc errorCorrection, QString* error = nullptr);
    static QString renderSvg(const qrcodegen::QrCode& qr, unsigned short border);
};
