// Held against the framework's DSP module, which the engine's own blocks do without.
#include <gtest/gtest.h>
#include "engine/blocks/Waveforms.h"
#include <juce_dsp/juce_dsp.h>

using namespace dsp;

// The engine's own fast exponential and tangent give the framework's approximations bit for
// bit, so the instrument's tuning did not move when they came into the engine.
TEST (Waveforms, FastExpAndTanAreTheFrameworksApproximationsToTheBit)
{
    juce::Random random (5);

    for (int i = 0; i < 20000; ++i)
    {
        const auto e = -7.0 + 12.0 * random.nextDouble();
        const auto t = 1.5 * random.nextDouble();
        ASSERT_EQ (fastExp (e), juce::dsp::FastMathApproximations::exp (e)) << e;
        ASSERT_EQ (fastTan (t), juce::dsp::FastMathApproximations::tan (t)) << t;
    }
}
