#include <gtest/gtest.h>
#include "../ReferenceBlocks.h"
#include <juce_core/juce_core.h>

#include <cmath>

using namespace dsp;

namespace
{
    double referenceFastExp (double x)
    {
        return (1680 + 840 * x + 180 * x * x + 20 * x * x * x + x * x * x * x)
             / (1680 - 840 * x + 180 * x * x - 20 * x * x * x + x * x * x * x);
    }
}

TEST (Waveforms, FastExponentialTuningError)
{
    struct Case { double semitones; double relativeError; };
    // A ratio meant to be 16 is 0.05 % low, +64 semitones 0.74 % low, +50 about 0.07 %.
    for (auto c : { Case { 48, -0.0005 }, Case { 64, -0.0074 }, Case { 50, -0.0007 } })
    {
        const auto ratio = semitoneRatio ((float) c.semitones);
        EXPECT_NEAR (ratio, referenceFastExp ((float) c.semitones * 0.69314718056 / 12.0), ratio * 1e-13);
        EXPECT_NEAR (ratio / std::pow (2.0, c.semitones / 12.0) - 1.0, c.relativeError, 0.0002) << c.semitones;
    }
}

TEST (Waveforms, ShapesAtKeyAngles)
{
    struct Case { int waveform; float x; float expected; };
    const Case cases[] = {
        { sineWave, halfPi, 1.0f },       { sineWave, 0.0f, 0.0f },
        { triangleWave, 0.0f, 0.0f },     { triangleWave, halfPi, 1.0f },   { triangleWave, pi, 0.0f },
        { triangleWave, threeHalfPi, -1.0f }, { triangleWave, twoPi, 0.0f }, { triangleWave, halfPi / 2, 0.5f },
        { sawtoothWave, 0.0f, 0.0f },     { sawtoothWave, pi, 1.0f },       { sawtoothWave, pi + 0.001f, -1.0f + 0.001f / pi },
        { sawtoothWave, 1.5f * pi, -0.5f }, { sawtoothWave, twoPi + 0.5f * pi, 0.5f },
        { squareWave, 0.1f, 1.0f },       { squareWave, pi, 1.0f },         { squareWave, pi + 0.01f, -1.0f },
        { 7, halfPi, 1.0f } // unknown index plays the sine
    };

    for (auto c : cases)
        EXPECT_NEAR (waveform (c.waveform, c.x), c.expected, 2e-6) << c.waveform << " at " << c.x;
}

TEST (Waveforms, ShapersLeaveThePhaseAloneAtNeutralSettings)
{
    for (float p : { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f })
    {
        EXPECT_NEAR (basicShape (p, 0.5f), p, 1e-6);
        EXPECT_FLOAT_EQ (synchronizeShape (p, 0.0f), p);
        EXPECT_NEAR (pulsewidthShape (p, 0.5f), p, 1e-6);
        EXPECT_EQ (shapePhase (noShaper, p, 0.9f, true, 1.0f, true, 1.0f), p);
        EXPECT_EQ (shapePhase (firstRingModulation, p, 0.9f, true, 1.0f, true, 1.0f), p);
        EXPECT_EQ (shapePhase (thirdRingModulation, p, 0.9f, true, 1.0f, true, 1.0f), p);
    }
}

TEST (Waveforms, BasicShaperFormula)
{
    for (float h : { 0.1f, 0.3f, 0.8f, 0.95f })
        for (float p : { 0.05f, 0.3f, 0.6f, 0.9f })
        {
            const double s = (h - 0.5) * 2, k = 2 * s / (1 - s), x = (p - 0.5) * 2;
            const double y = std::clamp (x * (1 + k) / (1 + std::abs (x) * k), -1.0, 1.0);
            EXPECT_NEAR (basicShape (p, h), y * 0.5 + 0.5, 1e-5) << h << " " << p;
        }

    // Above 0.5 the phase is pushed towards its ends.
    EXPECT_GT (basicShape (0.75f, 0.8f), 0.75f);
    EXPECT_LT (basicShape (0.25f, 0.8f), 0.25f);
}

TEST (Waveforms, BasicShaperAtShapeOneGivesPhaseZeroNotNaN)
{
    for (float p : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        EXPECT_EQ (basicShape (p, 1.0f), 0.0f) << p;

    // Shape 0 at the ends of the cycle is 0/0 in the formula.
    EXPECT_TRUE (std::isfinite (basicShape (0.0f, 0.0f)));
    EXPECT_TRUE (std::isfinite (basicShape (1.0f, 0.0f)));
}

TEST (Waveforms, SynchronizeRepeatsUpToSixteenTimes)
{
    const auto factor = referenceFastExp (4 * 0.69314718056);
    EXPECT_NEAR (factor, 15.9924, 1e-4);
    EXPECT_NEAR (synchronizeShape (0.05f, 1.0f), 0.05 * factor, 1e-5);
    EXPECT_NEAR (synchronizeShape (0.5f, 1.0f), std::fmod (0.5 * factor, 1.0), 1e-5);
    EXPECT_NEAR (synchronizeShape (0.5f, 0.25f), std::fmod (0.5 * referenceFastExp (0.69314718056), 1.0), 1e-5);
}

TEST (Waveforms, PulsewidthSqueezesTheFirstHalf)
{
    // Shape 0.1: the positive half of a sine lasts a tenth of the cycle.
    EXPECT_NEAR (pulsewidthShape (0.05f, 0.1f), 0.25f, 1e-6);
    EXPECT_NEAR (pulsewidthShape (0.1f, 0.1f), 0.5f, 1e-6);
    EXPECT_NEAR (pulsewidthShape (0.55f, 0.1f), 0.75f, 1e-6);
    EXPECT_GT (sine (pulsewidthShape (0.09f, 0.1f) * twoPi), 0.0f);
    EXPECT_LT (sine (pulsewidthShape (0.11f, 0.1f) * twoPi), 0.0f);

    // Width 1 at the end of the cycle would divide 0 by 0.
    EXPECT_FLOAT_EQ (pulsewidthShape (1.0f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ (pulsewidthShape (1.01f, 1.0f), 0.505f);
    EXPECT_FLOAT_EQ (pulsewidthShape (0.0f, 0.0f), 0.5f);
}

TEST (Waveforms, PhaseModulationNeedsItsPartner)
{
    const float p = 0.2f, h = 0.5f, partner = 0.6f;
    const auto depth = referenceFastExp (h * 2.77258872224) - 1.0; // about 16^h - 1 = 3
    EXPECT_NEAR (depth, 3.0, 0.01);

    const auto expected = std::fmod (p + depth * (partner * 0.5 + 0.5), 1.0);
    EXPECT_NEAR (shapePhase (firstPhaseModulation, p, h, true, partner, false, 0.0f), expected, 1e-5);
    EXPECT_NEAR (shapePhase (thirdPhaseModulation, p, h, false, 0.0f, true, partner), expected, 1e-5);
    EXPECT_EQ (shapePhase (firstPhaseModulation, p, h, false, partner, true, partner), p);
    EXPECT_EQ (shapePhase (thirdPhaseModulation, p, h, true, partner, false, partner), p);
    // Shape 0: no depth.
    EXPECT_NEAR (shapePhase (firstPhaseModulation, p, 0.0f, true, partner, false, 0.0f), p, 1e-7);
}

TEST (Waveforms, RingModulationBlendsTowardsTheProduct)
{
    EXPECT_FLOAT_EQ (ringModulate (0.8f, 1.0f, -0.5f), -0.4f);
    EXPECT_FLOAT_EQ (ringModulate (0.8f, 0.0f, -0.5f), 0.8f);
    EXPECT_FLOAT_EQ (ringModulate (0.8f, 0.25f, -0.5f), 0.75f * 0.8f - 0.5f * 0.8f * 0.25f);
}

TEST (Waveforms, PhaseAdvanceStaysInOneCycleWhateverTheIncrement)
{
    // Below one cycle the advance is a plain float addition.
    for (float inc : { 0.0f, 0.001f, 1.0f, 6.28f })
        EXPECT_EQ (advancePhase (1.5f, inc), 1.5f + inc);

    for (float inc : { 7.0f, 50.0f, 1234.5f, -0.3f, -40.0f })
    {
        float phase = 0.0f;
        for (int i = 0; i < 1000; ++i)
        {
            phase = wrapPhase (advancePhase (phase, inc));
            ASSERT_GE (phase, 0.0f);
            ASSERT_LE (phase, twoPi);
        }
        // Equivalent modulo one cycle.
        const auto expected = std::fmod (std::fmod (1000.0 * inc, (double) twoPi) + twoPi, (double) twoPi);
        EXPECT_NEAR (std::cos (phase), std::cos (expected), 2e-2) << inc;
    }

    EXPECT_EQ (wrapPhase (std::nanf ("")), 0.0f);
    EXPECT_EQ (advancePhase (1.0f, std::numeric_limits<float>::infinity()), 1.0f);
}

TEST (Waveforms, GlideApproachAndItsGuard)
{
    // 100 ms at 96 kHz: one-pole approach with fraction 2π / 9600 per sample.
    float glided = 1.0f;
    const float target = 2.0f, rate = 96000.0f;
    for (int i = 0; i < 9600; ++i)
        glided = glide (glided, target, 100.0f, rate);
    EXPECT_NEAR ((target - glided) / (target - 1.0f), std::exp (-2.0 * 3.14159265), 2e-4);
    EXPECT_LT ((target - glided) / (target - 1.0f), 0.0019);

    // The formula itself, one step.
    EXPECT_FLOAT_EQ (glide (1.0f, 2.0f, 10.0f, 48000.0f), 1.0f + 1.0f / (10.0f / 1000.0f * 48000.0f) * twoPi);

    // At 44.1 kHz, 0.05 ms would be a fraction above 2 and diverge: the target is taken.
    EXPECT_EQ (glide (1.0f, 2.0f, 0.05f, 44100.0f), 2.0f);
    // Fraction between 1 and 2 (about 1.42 at 88.2 kHz) overshoots and settles.
    glided = 1.0f;
    for (int i = 0; i < 200; ++i)
        glided = glide (glided, 2.0f, 0.05f, 88200.0f);
    EXPECT_NEAR (glided, 2.0f, 1e-5);
}

TEST (Waveforms, UnitWrapEqualsTheFloatRemainderBitForBit)
{
    juce::Random random (3);
    for (int i = 0; i < 100000; ++i)
    {
        const auto q = 1.0f + random.nextFloat() * (i % 2 == 0 ? 20.0f : 1.0e8f);
        ASSERT_EQ (wrapUnit (q), std::fmod (q, 1.0f)) << q;
    }
}
