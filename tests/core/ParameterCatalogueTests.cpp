#include <gtest/gtest.h>
#include "PluginProcessor.h"

TEST (ParameterCatalogue, HostSeesAllParametersInIdOrder)
{
    MorvellaAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 142);
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID(), juce::String (i + 1));
}
