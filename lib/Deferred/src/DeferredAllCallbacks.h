#pragma once

#include <QList>

#include <functional>

// One registered callback taking the values, with how it is to be delivered.
template<typename... Types>
struct CallbackData {
    std::function<void(const Types &...)> callback;
    Qt::ConnectionType connection;
};

// One registered callback without arguments.
struct CallbackDataZero {
    std::function<void()> callback;
    Qt::ConnectionType connection;
};

// The callbacks that one thread registered on one deferred value.
template<typename... Types>
struct DeferredAllCallbacks {
    QList<CallbackData<Types...>> m_doneList;
    QList<CallbackData<Types...>> m_failList;
    QList<CallbackData<Types...>> m_progressList;
    QList<CallbackDataZero> m_doneZeroList;
    QList<CallbackDataZero> m_failZeroList;
};
