#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>

// The event log's entries as rows of a list: it follows the `data` of its
// source (the log's filtered view, newest first) and tells the list only
// which rows came and went, so that a new event adds one row and the list
// builds rows only for what it shows.
class EventListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        DescriptionRole,
        // The local date as "yyyy-MM-dd", empty for an event without a time.
        DayRole,
        TimestampRole,
    };
    Q_ENUM(Role)

    explicit EventListModel(QObject* parent = nullptr);
    ~EventListModel() override;

    QObject* source() const { return m_source; }
    void setSource(QObject* source);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sourceChanged();

private slots:
    void readSource();
    void forgetSource();

private:
    // Moves the rows to these events, row by row where the shown ones keep
    // their order, all at once otherwise.
    void show(const QList<QObject*>& events);
    bool showChanges(const QList<QObject*>& events);
    void dropRows(int first, int count);
    void addRows(int at, const QList<QObject*>& events, int first, int count);

    QPointer<QObject> m_source;
    QMetaObject::Connection m_followed;
    QMetaObject::Connection m_destroyed;
    QList<QObject*> m_events;
};
