#pragma once

#include <utility>

// Stores value into field and reports whether that changed anything, so that
// a model emits its notify signal only on a real change.
template <typename T, typename U>
bool assignChanged(T& field, U&& value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}
