#include "QrCodeSvg.h"
#include "QrDecode.h"

#include <QtTest>

#include <QImageReader>
#include <QRegularExpression>

using Ecc = qrcodegen::QrCode::Ecc;
Q_DECLARE_METATYPE(Ecc)

namespace {

const QString kHeader = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 ");

} // namespace

class tst_QrCodeSvg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void documentHasDeclarationViewBoxAndOnePathPerDarkModule_data();
    void documentHasDeclarationViewBoxAndOnePathPerDarkModule();
    void symbolDecodesBackToTheText_data();
    void symbolDecodesBackToTheText();
    void textTooLongForAnySymbolGivesEmptyDocument();
    void zeroByteDoesNotEndTheText();
};

void tst_QrCodeSvg::initTestCase()
{
    QVERIFY2(QImageReader::supportedImageFormats().contains("svg"),
             "the SVG image format plug-in is missing, so the rendered code cannot be checked");
}

void tst_QrCodeSvg::documentHasDeclarationViewBoxAndOnePathPerDarkModule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("border");
    QTest::addColumn<Ecc>("ecc");
    QTest::newRow("report text, border 1") << "SN0001;2024-05-01 10:20;SAM not present;;OK;ERROR" << 1 << Ecc::MEDIUM;
    QTest::newRow("no border") << "A" << 0 << Ecc::LOW;
    QTest::newRow("wide border") << "12345" << 4 << Ecc::HIGH;
}

void tst_QrCodeSvg::documentHasDeclarationViewBoxAndOnePathPerDarkModule()
{
    QFETCH(QString, text);
    QFETCH(int, border);
    QFETCH(Ecc, ecc);

    const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(text.toUtf8().constData(), ecc);
    const QString svg = QrCodeSvg::encodeSvg(text, border, ecc);
    const int n = qr.getSize() + 2 * border;

    QVERIFY2(svg.startsWith(kHeader + QStringLiteral("%1 %1\" stroke=\"none\">").arg(n)),
             qPrintable("unexpected document start: " + svg.left(300)));
    QVERIFY2(svg.contains(QLatin1String("<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/><path d=\"M")),
             "the background or the path does not come right after the svg element");
    QVERIFY2(svg.endsWith(QLatin1String("\" fill=\"#000000\"/></svg>")), qPrintable(svg.right(80)));
    QVERIFY2(!svg.contains(QLatin1Char('\n')) && !svg.contains(QLatin1Char('\r')), "the document holds line breaks");

    int dark = 0;
    for (int y = 0; y < qr.getSize(); ++y)
        for (int x = 0; x < qr.getSize(); ++x)
            dark += qr.getModule(x, y) ? 1 : 0;
    QCOMPARE(svg.count(QLatin1String("h1v1h-1z")), dark);
    // The top-left module belongs to a finder pattern and is always dark.
    QVERIFY2(svg.contains(QStringLiteral("<path d=\"M%1,%1h1v1h-1z M%2,%1h1v1h-1z").arg(border).arg(border + 1)),
             "the path does not start at the top-left module with blank-separated modules");
}

void tst_QrCodeSvg::symbolDecodesBackToTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("border");
    QTest::addColumn<Ecc>("ecc");
    QTest::newRow("device report")
        << "SN0001;2024-05-01 10:20;SAM not present;1.2.3;4.5.6;7.8;1.0.0;;;OK;OK;OK;OK;OK;OK;OK;OK;OK;MISSING;OK;OK;OK"
           ";OK;OK;OK;OK;OK;OK;OK;ERROR;OK;OK;OK"
        << 1 << Ecc::MEDIUM;
    QTest::newRow("digits only") << "0123456789" << 1 << Ecc::MEDIUM;
    QTest::newRow("non-latin text as UTF-8") << QStringLiteral("Κάρτα ΟΚ") << 1 << Ecc::QUARTILE;
    QTest::newRow("long text, no border") << QString(600, QLatin1Char('x')) << 0 << Ecc::LOW;
}

void tst_QrCodeSvg::symbolDecodesBackToTheText()
{
    QFETCH(QString, text);
    QFETCH(int, border);
    QFETCH(Ecc, ecc);

    if (!qrDecoderAvailable())
        QSKIP("zbarimg is not installed (scripts/setup.sh installs it)");

    const QString svg = QrCodeSvg::encodeSvg(text, border, ecc);
    QString decoded;
    QString error;
    QVERIFY2(decodeQrSvg(svg, &decoded, &error), qPrintable(error));
    QCOMPARE(decoded, text);
}

void tst_QrCodeSvg::textTooLongForAnySymbolGivesEmptyDocument()
{
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^\\[QrCodeSvg\\] ERROR: Text of 3000 bytes does not fit")));
    QVERIFY(QrCodeSvg::encodeSvg(QString(3000, QLatin1Char('x')), 1, Ecc::MEDIUM).isEmpty());
}

// The decoder cannot show a zero byte; the symbol must at least hold more than the text before it.
void tst_QrCodeSvg::zeroByteDoesNotEndTheText()
{
    const QString withZero = QString::fromUtf8("2.1\0x;more fields", 18);
    const QString svg = QrCodeSvg::encodeSvg(withZero, 1, Ecc::MEDIUM);
    QVERIFY(!svg.isEmpty());
    QVERIFY2(svg != QrCodeSvg::encodeSvg(QStringLiteral("2.1"), 1, Ecc::MEDIUM), "the text was cut at the zero byte");
}

QTEST_MAIN(tst_QrCodeSvg)
#include "tst_QrCodeSvg.moc"
