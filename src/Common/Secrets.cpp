#include "Secrets.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

const QString Secrets::Mask = QStringLiteral("********");

bool Secrets::isSecretName(const QString& name)
{
    // Split "obu_password", "settingsPin" and "gui/settingsPin" into words.
    static const QRegularExpression boundary(QStringLiteral("[^A-Za-z]+|(?<=[a-z])(?=[A-Z])"));
    const QStringList words = name.split(boundary, Qt::SkipEmptyParts);
    for (const QString& word : words) {
        const QString lower = word.toLower();
        if (lower == QLatin1String("password") || lower == QLatin1String("passwd") || lower == QLatin1String("pin"))
            return true;
    }
    return false;
}

QString Secrets::mask(const QString& value)
{
    return value.isEmpty() ? QString() : Mask;
}

QJsonValue Secrets::masked(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            array[i] = masked(array.at(i));
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!isSecretName(it.key()))
            it.value() = masked(it.value());
        else if (it.value().isString())
            it.value() = mask(it.value().toString());
        else if (!it.value().isNull())
            it.value() = Mask;
    }
    return object;
}

QString Secrets::maskedUrl(const QUrl& url)
{
    if (url.password().isEmpty())
        return url.toString();
    QUrl copy(url);
    copy.setPassword(Mask);
    return copy.toString();
}

QString Secrets::maskedText(const QString& text)
{
    // A cheap look first: most lines hold nothing that could be a secret.
    if (!text.contains(QLatin1String("pass"), Qt::CaseInsensitive)
        && !text.contains(QLatin1String("pin"), Qt::CaseInsensitive)
        && !text.contains(QLatin1String("://")))
        return text;

    // "name": value, where value is a string, a number or a word.
    static const QRegularExpression member(QStringLiteral(
        R"re("((?:[^"\\]|\\.)*)"(\s*:\s*)("(?:[^"\\]|\\.)*"?|[^\s,{}\[\]"]+))re"));
    // scheme://user:password@
    static const QRegularExpression urlPassword(QStringLiteral(R"re(([A-Za-z][A-Za-z0-9+.-]*://[^\s:/@"]*:)([^\s@"/]*)@)re"));

    QString result;
    int last = 0;
    QRegularExpressionMatchIterator it = member.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (!isSecretName(match.captured(1)))
            continue;
        const QString value = match.captured(3);
        const bool emptyString = value == QLatin1String("\"\"");
        const bool plain = value == QLatin1String("null") || emptyString;
        result += text.midRef(last, match.capturedStart(3) - last);
        result += plain ? value : QStringLiteral("\"%1\"").arg(Mask);
        last = match.capturedEnd(3);
    }
    result += text.midRef(last);
    result.replace(urlPassword, QStringLiteral("\\1") + Mask + QStringLiteral("@"));
    return result;
}

QByteArray Secrets::maskedText(const QByteArray& text)
{
    const QString original = QString::fromUtf8(text);
    const QString masked = maskedText(original);
    // Untouched bytes stay as they came, even where they are not UTF-8.
    return masked == original ? text : masked.toUtf8();
}
