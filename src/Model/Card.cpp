/*
 * Gives a plain card an empty record, so toJson() adds the template name to the tag's members
 * along with a "data" of null; subclasses that carry a record override data().
 */
#include "Card.h"

Card::Card(const QString& uid, Type type)
    : Tag(uid, type)
{
}

QJsonObject Card::data() const
{
    return {};
}

void Card::setData(const QJsonObject& data)
{
    Q_UNUSED(data)
}

QJsonObject Card::toJson() const
{
    QJsonObject object = Tag::toJson();
    const QJsonObject record = data();
    object.insert(QStringLiteral("template"), m_name);
    object.insert(QStringLiteral("data"), record.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(record));
    return object;
}
