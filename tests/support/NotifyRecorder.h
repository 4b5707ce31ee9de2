#pragma once

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>

#include <memory>
#include <vector>

// Records which properties of an object announced a change, by name, so a
// test can state exactly which ones were expected to fire. With AllSignals it
// records every signal the object's own class declares (notify signals, and
// those of values without a property), by signal name.
class NotifyRecorder {
public:
    enum Which { PropertyNotifications, AllSignals };

    explicit NotifyRecorder(QObject* object, Which which = PropertyNotifications)
    {
        const QMetaObject* meta = object->metaObject();
        if (which == AllSignals) {
            for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
                const QMetaMethod method = meta->method(i);
                if (method.methodType() == QMetaMethod::Signal)
                    record(object, QString::fromLatin1(method.name()), method);
            }
            return;
        }
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal())
                record(object, QString::fromLatin1(property.name()), property.notifySignal());
        }
    }

    // Names of what fired since the last call, in declaration order; a name
    // that fired twice appears twice.
    QStringList takeChanged()
    {
        QStringList names;
        for (auto& entry : m_spies) {
            for (int n = 0; n < entry.spy->count(); ++n)
                names << entry.name;
            entry.spy->clear();
        }
        return names;
    }

private:
    void record(QObject* object, const QString& name, const QMetaMethod& signal)
    {
        const QByteArray signature = "2" + signal.methodSignature();
        m_spies.push_back({ name, std::make_unique<QSignalSpy>(object, signature.constData()) });
    }

    struct Entry {
        QString name;
        std::unique_ptr<QSignalSpy> spy;
    };
    std::vector<Entry> m_spies;
};
