#pragma once

#include "DeferredData.h"

#include <QExplicitlySharedDataPointer>

#include <functional>
#include <type_traits>
#include <utility>

// A shared handle to a result that is settled once, as resolved or rejected,
// with the values Types... . Callbacks run on the thread that registered
// them: at once when that thread settles (or has already settled) the value,
// otherwise through that thread's event loop. Copies share one state, which
// goes away with the last handle, pending callbacks and posted calls included.
//
//     Deferred<QJsonValue> call(...)
//     {
//         Deferred<QJsonValue> result;
//         ... later, when the answer arrives: result.resolve(answer);
//         ... or when it does not:            result.reject(QJsonValue("timeout"));
//         return result;
//     }
//
//     call(...).done([](const QJsonValue &answer) { ... })
//              .fail([](const QJsonValue &error) { ... });
template<typename... Types>
class Deferred {
public:
    using Callback = typename DeferredData<Types...>::Callback;
    using CallbackZero = typename DeferredData<Types...>::CallbackZero;

    Deferred()
        : m_data(new DeferredData<Types...>)
    {
    }

    DeferredState state() const { return m_data->state(); }

    Deferred done(Callback callback, Qt::ConnectionType connection = Qt::AutoConnection) const
    {
        m_data->addDone(std::move(callback), connection);
        return *this;
    }

    Deferred fail(Callback callback, Qt::ConnectionType connection = Qt::AutoConnection) const
    {
        m_data->addFail(std::move(callback), connection);
        return *this;
    }

    Deferred progress(Callback callback, Qt::ConnectionType connection = Qt::AutoConnection) const
    {
        m_data->addProgress(std::move(callback), connection);
        return *this;
    }

    Deferred doneZero(CallbackZero callback, Qt::ConnectionType connection = Qt::AutoConnection) const
    {
        m_data->addDoneZero(std::move(callback), connection);
        return *this;
    }

    Deferred failZero(CallbackZero callback, Qt::ConnectionType connection = Qt::AutoConnection) const
    {
        m_data->addFailZero(std::move(callback), connection);
        return *this;
    }

    void resolve(const Types &...values) const { m_data->resolve(values...); }
    void reject(const Types &...values) const { m_data->reject(values...); }
    void rejectZero() const { m_data->rejectZero(); }
    void notify(const Types &...values) const { m_data->notify(values...); }

    // Runs `callback` with this value once it is resolved; the callback starts
    // the next step and returns its Deferred<R...>. The returned deferred
    // settles as that step does (and reports its progress). If this value is
    // rejected instead, the returned one is rejected without values, as it is
    // when the step is.
    template<typename Step>
    auto then(Step callback, Qt::ConnectionType connection = Qt::AutoConnection) const
        -> std::invoke_result_t<Step &, const Types &...>
    {
        using Next = std::invoke_result_t<Step &, const Types &...>;
        Next next;
        done([callback, next](const Types &...values) mutable {
            Next step = callback(values...);
            step.done([next](const auto &...result) { next.resolve(result...); })
                .fail([next](const auto &...result) { next.reject(result...); })
                .progress([next](const auto &...result) { next.notify(result...); })
                // A step rejected without values would otherwise leave the
                // chain pending for good; after a rejection with values the
                // chain is already rejected here.
                .failZero([next] {
                    if (next.state() == DeferredState::PENDING)
                        next.rejectZero();
                });
        }, connection);
        failZero([next] { next.rejectZero(); });
        return next;
    }

private:
    QExplicitlySharedDataPointer<DeferredData<Types...>> m_data;
};
