#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

// A contactless chip in the reader's field, as the reader reports it.
class Tag {
    Q_GADGET

public:
    using Ptr = QSharedPointer<Tag>;

    // The reader's chip type code: one bit per family.
    enum Type {
        None = 0,
        ISO14443_4A = 1,
        ISO14443_4B = 2,
        MIFARE_Classic_1K = 4,
        MIFARE_Classic_4K = 8,
        MIFARE_Plus_2K = 16,
        MIFARE_Plus_4K = 32,
        MIFARE_Ultralight = 64,
        MIFARE_Mini = 128,
        MIFARE_DESFire = 256,
        EMV = 512,
        Other = 32768,
    };
    Q_ENUM(Type)

    Tag() = default;
    Tag(const QString& uid, Type type);
    virtual ~Tag() = default;

    QString uid() const { return m_uid; }
    Type type() const { return m_type; }
    void setUid(const QString& uid) { m_uid = uid; }
    void setType(Type type) { m_type = type; }

    virtual QJsonObject toJson() const;

    static Ptr fromJson(const QJsonObject& object);
    // The "type" member of a reader's record; a code the reader has no name
    // for (or no number) is None, with a warning that shows what came.
    static Type typeFromJson(const QJsonObject& object);
    static QString typeToStr(Type type);

private:
    QString m_uid;
    Type m_type = None;
};

Q_DECLARE_METATYPE(Tag::Ptr)
