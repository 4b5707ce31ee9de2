#pragma once

#include <QtGlobal>

// What a running process holds, as the kernel shows it under /proc: what a
// test compares before and after something that must not leak.
class ProcessFigures {
public:
    static int descriptors(qint64 pid);
    static int threads(qint64 pid);
};
