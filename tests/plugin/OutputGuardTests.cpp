// The last step before the host: nothing that is not a number, nothing beyond the ceiling.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "plugin/OutputGuard.h"
#include "ProcessorFixtures.h"

TEST (OutputGuard, SilencesWhatIsNotANumberAndClipsAtTheCeiling)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const struct { float in, out; } cases[] = {
        { 0.5f, 0.5f }, { -0.5f, -0.5f }, { 0.0f, 0.0f }, { 16.6f, 16.6f }, { 63.99f, 63.99f }, { 64.0f, 64.0f },
        { 64.5f, 64.0f }, { -123.8f, -64.0f }, { 1.0e30f, 64.0f }, { -1.0e30f, -64.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { inf, 0.0f }, { -inf, 0.0f },
    };

    float samples[std::size (cases)];
    for (size_t i = 0; i < std::size (cases); ++i)
        samples[i] = cases[i].in;

    EXPECT_EQ (outputguard::apply (samples, (int) std::size (cases)), 3);

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (samples[i], cases[i].out) << "input " << cases[i].in;
}

// A voice far too loud reaches the host at the ceiling, one within it untouched.
TEST (OutputGuard, TheHostGetsNoMoreThanTheCeiling)
{
    for (const float level : { 0.25f, 40.0f, 100.0f, -1.0e6f })
    {
        SCOPED_TRACE (level);
        ProbedProcessor p;
        p.probe->level = level;

        juce::AudioBuffer<float> out;
        for (int block = 0; block < 8; ++block)
            out = p.render (256);

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            EXPECT_LE (out.getMagnitude (ch, 0, 256), outputguard::ceiling);

        // The settled level: the constant itself, or the ceiling with its sign.
        const auto expected = std::abs (level) < outputguard::ceiling ? level : std::copysign (outputguard::ceiling, level);
        EXPECT_NEAR (out.getSample (0, 255), expected, 1.0e-3f);
        EXPECT_EQ (p.processor.getNonFiniteSamples(), 0u);
    }
}

// One block of not-a-number from the voice: the host hears silence, the count says so, and
// the blocks after it play again (the down-sampler's filters do not keep the bad value).
TEST (OutputGuard, ANonFiniteBlockIsSilencedAndTheNextBlocksPlay)
{
    ProbedProcessor p;
    p.probe->level = std::numeric_limits<float>::quiet_NaN();

    const auto bad = p.render (256);
    EXPECT_EQ (bad.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (bad.getMagnitude (1, 0, 256), 0.0f);
    EXPECT_GT (p.processor.getNonFiniteSamples(), 0u);

    p.probe->level = 0.25f;
    juce::AudioBuffer<float> out;
    for (int block = 0; block < 8; ++block)
        out = p.render (256);

    EXPECT_NEAR (out.getSample (0, 255), 0.25f, 1.0e-3f);
    EXPECT_NEAR (out.getSample (1, 255), 0.25f, 1.0e-3f);
}
