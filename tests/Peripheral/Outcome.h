/*
 * Records how a Deferred settles so a test can wait for it and inspect it. The constructor
 * attaches done and fail callbacks that write into a shared State, and the accessors only read
 * that State. Counting settlements lets a test catch a result that settles twice. A rejection
 * leaves resolved false but still stores the value.
 */
#pragma once

#include "Deferred.h"
#include "WaitUntil.h"

#include <memory>

// What became of a deferred result, watched from the test:
//
//     Outcome<RFID::Result> outcome(rfid.enable(false));
//     QVERIFY(outcome.waitSettled(2000));
//     QVERIFY(outcome.resolved());
template <typename Result>
class Outcome {
public:
    explicit Outcome(const Deferred<Result>& deferred)
        : m_state(std::make_shared<State>())
    {
        // The callbacks capture this shared pointer by value, so State lives as long as the
        // deferred holds them, even after the Outcome is gone.
        const auto state = m_state;
        deferred
            .done([state](const Result& value) {
                ++state->settlements;
                state->resolved = true;
                state->value = value;
            })
            .fail([state](const Result& value) {
                ++state->settlements;
                state->value = value;
            });
    }

    bool settled() const { return m_state->settlements > 0; }
    bool resolved() const { return m_state->resolved; }
    bool rejected() const { return settled() && !resolved(); }
    int settlements() const { return m_state->settlements; }
    const Result& value() const { return m_state->value; }

    bool waitSettled(int msec = 5000) const
    {
        // The lambda captures this, so the Outcome must outlive the wait.
        return waitUntil([this] { return settled(); }, msec);
    }

private:
    struct State {
        int settlements = 0;
        bool resolved = false;
        Result value;
    };
    std::shared_ptr<State> m_state;
};
