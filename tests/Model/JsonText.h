#pragma once

#include <QJsonDocument>
#include <QJsonObject>

// Test documents are written as JSON text; a typo in one must stop the test
// instead of quietly turning into an empty object.
inline QJsonObject json(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("test document does not parse (%s): %s", qPrintable(error.errorString()), text);
    return document.object();
}
