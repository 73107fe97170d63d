// Editor unit tests run without a display: the web view then stays empty,
// which leaves the editor's own logic to be checked on its own.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::unsetenv ("DISPLAY");
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
