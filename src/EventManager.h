#pragma once

#include "EventStore.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class Config;
class Event;

// The terminal's event history: kept in "events.ini", trimmed by age and
// count, and shown to QML as a filtered list, newest first.
class EventManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant data READ data NOTIFY dataChanged)
public:
    // The store lives next to the program.
    explicit EventManager(Config& config, QObject* parent = nullptr);
    EventManager(Config& config, const QString& storeDir, QObject* parent = nullptr);
    ~EventManager() override;

    QVariant data() const;
    QString storePath() const { return m_storePath; }

public slots:
    void push(Event* event);
    void clear(const QDateTime& before);
    void clear();
    void applyFilter(const QString& name);
    void applyFilter(int severity);
    void applyFilter(const QDateTime& from, const QDateTime& to);
    void applyFilter(const QDateTime& from);
    void applyFilterPeriod(const QString& period);

signals:
    void dataChanged();
    // A new event, once it is kept.
    void added(const Event* event);

private:
    void load();
    // Empty when the store was read whole; otherwise what is wrong with it.
    QString readStore(QList<QObject*>* events);
    void setAside(const QString& problem);
    void save();
    void update();
    // Shows a new event without sorting the whole view again.
    void showPushed(QObject* event);
    bool passesFilter(const Event* event) const;

    Config& m_config;
    QString m_storePath;
    EventStore m_store;
    // A damaged store that could not be set aside is never written over.
    bool m_storeBlocked = false;
    QList<QObject*> m_data;
    QList<QObject*> m_visible;
    int m_filterSeverity = 0;
    QString m_filterName;
    QDateTime m_filterFrom;
    QDateTime m_filterTo;
};
