#pragma once

#include <QString>

// Reads QR codes back from the SVG documents the program renders, with the
// zbarimg decoder (package zbar-tools), the way a phone would read the screen.
//
//     if (!qrDecoderAvailable()) QSKIP("zbarimg is not installed");
//     QString text, error;
//     QVERIFY2(decodeQrSvg(svg, &text, &error), qPrintable(error));

// The side of the document's square viewBox, or -1 when it has none.
int svgViewBoxSize(const QString& svg);

bool qrDecoderAvailable();

// Rasterises the document on a white canvas with a wide quiet zone (so the
// result does not depend on the symbol's own border) and decodes it.
// On failure returns false and says why in error.
bool decodeQrSvg(const QString& svg, QString* text, QString* error);
