/*
 * Checks JsonInput against a table of JSON texts. For each row, repeatedKey must return the key
 * that an object names twice, or a null string. parse must refuse a document with a repeated key,
 * giving IllegalValue and a warning. Any other document must come out exactly as
 * QJsonDocument::fromJson gives it, with the same error code. The rows mix keys that only look
 * alike (sibling objects, arrays, quoted values), repeats hidden by escapes or nesting, long
 * objects built by manyKeys, and malformed texts.
 */
#include "JsonInput.h"

#include <QtTest>

using manager::JsonInput;

class tst_JsonInput : public QObject {
    Q_OBJECT

private slots:
    void repeatedKeysAreRefused_data();
    void repeatedKeysAreRefused();
};

namespace {

// An object of count keys "k0", "k1", ...; the last names key again, if any.
QByteArray manyKeys(int count, int again)
{
    // For example, manyKeys(2, 0) gives {"k0":0,"k1":1,"k0":0}. With again below zero the closing
    // key is "last", which never matches a k-key.
    QByteArray text = "{";
    for (int i = 0; i < count; ++i)
        text += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    text += again < 0 ? QByteArray("\"last\":0}") : "\"k" + QByteArray::number(again) + "\":0}";
    return text;
}

} // namespace

void tst_JsonInput::repeatedKeysAreRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("repeated");

    QTest::newRow("distinct keys") << QByteArray(R"({"a":1,"b":{"c":[true,null]}})") << QString();
    QTest::newRow("one key in sibling objects") << QByteArray(R"({"a":{"k":1},"b":{"k":2}})") << QString();
    QTest::newRow("one key in the objects of an array") << QByteArray(R"([{"k":1},{"k":2}])") << QString();
    // The keys here sit inside string values, so a scan that ignores quoting would find a false
    // repeat.
    QTest::newRow("keys quoted inside values") << QByteArray(R"({"a":"\"a\": 1","b":"{\"a\":2}"})") << QString();
    QTest::newRow("a value that reads like a key") << QByteArray(R"({"a":"a","b":"a"})") << QString();
    // The text never closes, yet no repeat is reported; parse must then give Qt's own error.
    QTest::newRow("malformed, cut short") << QByteArray(R"({"a":{"b":1})") << QString();
    QTest::newRow("at the top") << QByteArray(R"({"a":1,"a":2})") << QString("a");
    QTest::newRow("with objects as values") << QByteArray(R"({"a":{"b":1},"a":{"c":2}})") << QString("a");
    QTest::newRow("deeper, with arrays as values") << QByteArray(R"({"x":[{"a":[1],"b":0,"a":[2]}]})") << QString("a");
    QTest::newRow("after a nested object ends") << QByteArray(R"({"a":{"b":1,"c":2},"c":2,"a":3})") << QString("a");
    QTest::newRow("spelled with an escape") << QByteArray(R"({"a":{},"\u0061":{}})") << QString("a");
    // An unknown escape in an earlier key must not stop the later repeat from being seen.
    QTest::newRow("after a key with an unknown escape") << QByteArray(R"({"gate\y":1,"a":[1],"a":[2]})") << QString("a");
    QTest::newRow("spelled once in UTF-8, once with an escape") << QByteArray("{\"gr\xc3\xbcn\":1,\"gr\\u00fcn\":2}")
                                                            << QString::fromUtf8("gr\xc3\xbcn");
    QTest::newRow("in an object of many keys") << manyKeys(40, 3) << QString("k3");
    QTest::newRow("many keys, none twice") << manyKeys(40, -1) << QString();
    // chopped(1) drops the closing brace, so "in" and a nested object can be added as further
    // keys. The outer and inner objects then hold the same twenty keys.
    const QByteArray many = manyKeys(20, -1).chopped(1);
    QTest::newRow("many keys, the same keys in a nested object") << QByteArray(many + ",\"in\":" + manyKeys(20, -1) + "}")
                                                                 << QString();
    QTest::newRow("in a nested object after many keys") << QByteArray(many + ",\"in\":" + manyKeys(20, 7) + "}")
                                                        << QString("k7");
    QTest::newRow("many keys, one again after a nested object")
        << QByteArray(many + ",\"in\":" + manyKeys(20, -1) + ",\"k5\":1}") << QString("k5");
    // The repeat wins over the later syntax error: the expected error is IllegalValue, not the one
    // Qt would report for the trailing text.
    QTest::newRow("in a document that is malformed later") << QByteArray(R"({"a":[1],"a":[2]} trailing)") << QString("a");
}

// A peer that names a key twice gets its document refused, with a log line;
// every other document reads as Qt's parser reads it.
void tst_JsonInput::repeatedKeysAreRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, repeated);

    QCOMPARE(JsonInput::repeatedKey(text), repeated);
    QJsonParseError error;
    // The warning must be expected before parse runs. An expected message that never arrives fails
    // the test, so the log line is checked too.
    if (!repeated.isNull())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QString("^\\[JSON\\] Key \"%1\" named twice").arg(repeated)));
    const QJsonDocument document = JsonInput::parse(text, &error);
    // Accepted texts must match Qt in both document and error code, so JsonInput changes nothing
    // beyond the duplicate check.
    if (repeated.isNull()) {
        QJsonParseError qtError;
        const QJsonDocument expected = QJsonDocument::fromJson(text, &qtError);
        QCOMPARE(document, expected);
        QCOMPARE(error.error, qtError.error);
    } else {
        QVERIFY(document.isNull());
        QCOMPARE(error.error, QJsonParseError::IllegalValue);
    }
}

QTEST_GUILESS_MAIN(tst_JsonInput)
#include "tst_JsonInput.moc"
