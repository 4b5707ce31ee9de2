#pragma once

#include <QMetaProperty>
#include <QSignalSpy>

#include <memory>
#include <vector>

// Records which properties of an object announced a change, by name, so a
// test can state exactly which ones were expected to fire.
class NotifyRecorder {
public:
    explicit NotifyRecorder(QObject* object)
    {
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.hasNotifySignal())
                continue;
            const QByteArray signal = "2" + property.notifySignal().methodSignature();
            m_spies.push_back({ QString::fromLatin1(property.name()),
                                std::make_unique<QSignalSpy>(object, signal.constData()) });
        }
    }

    // Names of the properties that fired since the last call, in declaration
    // order; a property that fired twice appears twice.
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
    struct Entry {
        QString name;
        std::unique_ptr<QSignalSpy> spy;
    };
    std::vector<Entry> m_spies;
};
