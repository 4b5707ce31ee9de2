#pragma once

// Where a deferred value stands. It leaves PENDING once and never comes back.
enum class DeferredState {
    PENDING = 0,
    RESOLVED = 1,
    REJECTED = 2,
};
