#pragma once

#include <cstdio>

// A one-line progress bar redrawn in place on a stream (standard error),
// "[#######.............]  7/20"; nothing at all when switched off.
class ProgressBar {
public:
    ProgressBar(std::FILE* stream, int total, bool shown);
    void set(int done);
    // Ends the line, once.
    void finish();

private:
    std::FILE* m_stream;
    int m_total;
    bool m_shown;
    bool m_finished = false;
    int m_drawn = -1;
};
