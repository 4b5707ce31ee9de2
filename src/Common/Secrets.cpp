/*
 * Decides by name which values are secret and masks them in JSON values, URLs and free text. Every
 * path shares the one word rule in isSecretName. masked walks JSON trees recursively. maskedText
 * finds quoted members with a regular expression and then masks URL passwords. The byte form
 * returns new bytes only when something changed.
 */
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
    // Splitting on non-letters and on each step from lower to upper case turns "gui/settingsPin"
    // into "gui", "settings", "Pin". "passbackTime" gives "passback" and "Time", so no whole word
    // matches.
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
        // Secret strings go through mask. Other non-null secret values, numbers, objects and lists
        // alike, become Mask whole, and null stays null. Members that are not secret are walked
        // into.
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

    // "name": value, where value is a string, a number, a word, or the
    // opening of an object or a list.
    static const QRegularExpression member(QStringLiteral(
        R"re("((?:[^"\\]|\\.)*)"(\s*:\s*)("(?:[^"\\]|\\.)*"?|[{\[]|[^\s,{}\[\]"]+))re"));
    // scheme://user:password@
    static const QRegularExpression urlPassword(QStringLiteral(R"re(([A-Za-z][A-Za-z0-9+.-]*://[^\s:/@"]*:)([^\s@"/]*)@)re"));

    QString result;
    // last marks where text not yet copied starts; from marks where the next search starts, past
    // the value or past a skipped container.
    int last = 0;
    int from = 0;
    for (QRegularExpressionMatch match = member.match(text); match.hasMatch(); match = member.match(text, from)) {
        from = match.capturedEnd(3);
        if (!isSecretName(match.captured(1)))
            continue;
        const QString value = match.captured(3);
        int end = match.capturedEnd(3);
        // A secret object or list is skipped by counting brackets outside strings, and a backslash
        // inside a string skips the next character. One that never closes runs to the end of the
        // text.
        if (value == QLatin1String("{") || value == QLatin1String("[")) {
            // The whole object or list goes, up to its closing bracket (or the end).
            int depth = 1;
            bool inString = false;
            for (; end < text.size() && depth > 0; ++end) {
                const QChar c = text.at(end);
                if (inString) {
                    if (c == QLatin1Char('\\'))
                        ++end;
                    else if (c == QLatin1Char('"'))
                        inString = false;
                } else if (c == QLatin1Char('"')) {
                    inString = true;
                } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
                    ++depth;
                } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
                    --depth;
                }
            }
            // A backslash as the last character steps end one past the text, so end is held to the
            // text's size.
            end = qMin(end, int(text.size()));
            from = end;
        }
        // null and "" stay as written, as mask() does for an empty secret. Any other value,
        // including a whole container, becomes the quoted Mask.
        const bool plain = value == QLatin1String("null") || value == QLatin1String("\"\"");
        result += text.midRef(last, match.capturedStart(3) - last);
        result += plain ? value : QStringLiteral("\"%1\"").arg(Mask);
        last = end;
    }
    result += text.midRef(last);
    // URL passwords are masked afterwards over the whole result, keeping scheme, user and colon
    // from the first group.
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
