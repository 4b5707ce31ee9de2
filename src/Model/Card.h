#pragma once

#include "Tag.h"

// A tag that carries an application record of a named template.
class Card : public Tag {
public:
    using Ptr = QSharedPointer<Card>;

    Card() = default;
    Card(const QString& uid, Type type);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    // The template's record; a plain card has none.
    virtual QJsonObject data() const;
    virtual void setData(const QJsonObject& data);

    QJsonObject toJson() const override;

private:
    QString m_name;
};

Q_DECLARE_METATYPE(Card::Ptr)
