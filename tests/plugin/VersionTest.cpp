// The processor reports the project's version (CMake's project()) to hosts.
#include <JuceHeader.h>
#include <gtest/gtest.h>

TEST (Version, ProcessorReportsTheProjectsVersion)
{
    EXPECT_STREQ (JucePlugin_VersionString, BREZZO_PROJECT_VERSION);
    const auto parts = juce::StringArray::fromTokens (BREZZO_PROJECT_VERSION, ".", "");
    ASSERT_EQ (parts.size(), 3);
    EXPECT_EQ (JucePlugin_VersionCode, (parts[0].getIntValue() << 16) | (parts[1].getIntValue() << 8) | parts[2].getIntValue());
}
