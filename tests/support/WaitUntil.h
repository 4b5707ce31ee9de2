#pragma once

#include <functional>

// Runs the event loop until condition() holds or msec have passed; returns
// condition(). Unlike QTest::qWaitFor, which sleeps between rounds, the loop
// blocks on its sockets and timers, so a service peer and a client in the
// same test program answer each other without delay.
bool waitUntil(const std::function<bool()> &condition, int msec = 5000);
