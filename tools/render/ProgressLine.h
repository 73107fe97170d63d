// The progress line of a long render on a terminal: a bar, the percentage and
// the speed, redrawn in place on stderr. Nothing appears for a render that
// is over within about a second.
#pragma once

#include <JuceHeader.h>

class ProgressLine
{
public:
    // `audioSeconds`: the length of the whole render.
    explicit ProgressLine (double audioSeconds);

    void update (double fraction);
    // Clears the line, if one was drawn.
    void finish();

private:
    double audioSeconds;
    juce::int64 startTicks;
    bool shown = false;
};
