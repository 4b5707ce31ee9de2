#pragma once

#include <QObject>

// Lives in one thread and runs the callbacks posted to that thread.
class DeferredProxyObject : public QObject {
    Q_OBJECT
public:
    explicit DeferredProxyObject(QObject *parent = nullptr);

    bool event(QEvent *event) override;
};
