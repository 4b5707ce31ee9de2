/*
 * Draws the bar with a leading carriage return so each call overwrites the same line, redrawing
 * only when the clamped count changes; finish() ends the line once and stops later drawing.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <string>

namespace {

constexpr int Width = 30;

} // namespace

// A negative total becomes zero, and a zero total keeps the bar hidden; set(0) draws the empty bar
// at once because m_drawn starts at -1.
ProgressBar::ProgressBar(std::FILE* stream, int total, bool shown)
    : m_stream(stream)
    , m_total(std::max(total, 0))
    , m_shown(shown && total > 0)
{
    set(0);
}

void ProgressBar::set(int done)
{
    done = std::clamp(done, 0, m_total);
    if (!m_shown || m_finished || done == m_drawn)
        return;
    m_drawn = done;
    // Integer division rounds down: 7 of 20 gives 7*30/20 = 10 '#' and 20 '.'.
    const int filled = m_total == 0 ? Width : done * Width / m_total;
    const std::string bar = std::string(std::size_t(filled), '#') + std::string(std::size_t(Width - filled), '.');
    std::fprintf(m_stream, "\r[%s] %d/%d", bar.c_str(), done, m_total);
    std::fflush(m_stream);
}

void ProgressBar::finish()
{
    if (!m_shown || m_finished)
        return;
    m_finished = true;
    std::fprintf(m_stream, "\n");
    std::fflush(m_stream);
}
