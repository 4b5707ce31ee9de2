/*
 * Reads a QR code back from an SVG: renders it at 4 pixels per viewBox unit on a white canvas with
 * a border of 4 units, saves that as a PNG in a temporary directory and runs zbarimg on it. Each
 * step that fails sets error and returns false, leaving text untouched.
 */
#include "QrDecode.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Empty when no zbarimg is found on the search path.
QString decoderPath() { return QStandardPaths::findExecutable(QStringLiteral("zbarimg")); }

QImage rasterise(const QString& svg, int pixelsPerModule, int viewBoxSize)
{
    QByteArray bytes = svg.toUtf8();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "svg");
    // Each viewBox unit becomes pixelsPerModule pixels: a 29-unit viewBox at 4 gives a 116-pixel
    // square.
    reader.setScaledSize(QSize(viewBoxSize, viewBoxSize) * pixelsPerModule);
    const QImage symbol = reader.read();
    if (symbol.isNull())
        return QImage();
    // With 4 pixels per module the margin is 16 pixels a side, so 116 grows to 148.
    const int margin = 4 * pixelsPerModule;
    QImage canvas(symbol.size() + QSize(2 * margin, 2 * margin), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(margin, margin, symbol);
    return canvas;
}

} // namespace

int svgViewBoxSize(const QString& svg)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("viewBox=\"0 0 (\\d+) (\\d+)\"")).match(svg);
    // Only a viewBox starting at 0 0 with integer sides matches; unequal sides give -1 like no
    // viewBox at all.
    if (!m.hasMatch() || m.captured(1) != m.captured(2))
        return -1;
    return m.captured(1).toInt();
}

bool qrDecoderAvailable() { return !decoderPath().isEmpty(); }

bool decodeQrSvg(const QString& svg, QString* text, QString* error)
{
    const int n = svgViewBoxSize(svg);
    if (n <= 0) {
        *error = QStringLiteral("the document has no square viewBox");
        return false;
    }
    const QImage image = rasterise(svg, 4, n);
    if (image.isNull()) {
        *error = QStringLiteral("the SVG document could not be rendered (is the SVG image plug-in there?)");
        return false;
    }
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("qr.png"));
    if (!dir.isValid() || !image.save(png)) {
        *error = QStringLiteral("the rendered code could not be saved for the decoder");
        return false;
    }
    QProcess zbar;
    zbar.start(decoderPath(), { QStringLiteral("--raw"), QStringLiteral("-q"), png });
    // Gives up after 30 s; this also fails at once when the program could not be started.
    if (!zbar.waitForFinished(30000)) {
        *error = QStringLiteral("the decoder did not finish: ") + zbar.errorString();
        return false;
    }
    // A non-zero exit means no code was read from the image.
    if (zbar.exitCode() != 0) {
        *error = QStringLiteral("the decoder found no code: ") + QString::fromUtf8(zbar.readAllStandardError());
        return false;
    }
    QString decoded = QString::fromUtf8(zbar.readAllStandardOutput());
    // Only the last newline is removed, so several codes in one image come back as several lines.
    if (decoded.endsWith(QLatin1Char('\n')))
        decoded.chop(1);
    *text = decoded;
    return true;
}
