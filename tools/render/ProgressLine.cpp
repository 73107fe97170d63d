/*
 * Redraws one stderr line from the fraction done and the wall time since construction, and
 * remembers whether it drew so that finish() erases only a visible line.
 */
#include "ProgressLine.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{
constexpr double quietSeconds = 1.0;
constexpr int barWidth = 30;
} // namespace

ProgressLine::ProgressLine (double seconds)
    : audioSeconds (seconds), startTicks (juce::Time::getHighResolutionTicks())
{
}

void ProgressLine::update (double fraction)
{
    const double wall = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);
    if (wall < quietSeconds)
        return;
    const int filled = (int) std::round (fraction * barWidth);
    const double speed = fraction * audioSeconds / wall;
    std::fprintf (stderr, "\r  [%s%s] %3d%%  %.1fx real time ", std::string ((size_t) filled, '#').c_str(),
                  std::string ((size_t) (barWidth - filled), '.').c_str(), (int) std::round (fraction * 100.0), speed);
    std::fflush (stderr);
    shown = true;
}

void ProgressLine::finish()
{
    // Seventy blanks overwrite the bar and its figures, and the second carriage return puts the
    // cursor back at the start.
    if (shown)
        std::fprintf (stderr, "\r%70s\r", "");
    shown = false;
}
