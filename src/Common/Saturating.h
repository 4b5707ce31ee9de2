#pragma once

#include <QtGlobal>

#include <limits>

// Arithmetic on numbers that come from outside (settings, messages): a result
// past what an int holds stops at the nearest end instead of wrapping round
// into a value nobody set.
class Saturating {
public:
    static int add(int a, int b) { return clamp(qint64(a) + qint64(b)); }
    static int multiply(int a, int b) { return clamp(qint64(a) * qint64(b)); }

private:
    static int clamp(qint64 value)
    {
        return int(qBound<qint64>(std::numeric_limits<int>::min(), value, std::numeric_limits<int>::max()));
    }
};
