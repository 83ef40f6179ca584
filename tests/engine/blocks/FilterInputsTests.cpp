// The filter section's inputs and its drive and mix around the filter. Cutoffs are read back
// from the prewarped g = tan(π c / rate), which the fast tangent gives to well within 0.1 %.
#include <gtest/gtest.h>
#include "engine/blocks/FilterInputs.h"

#include <cmath>

using namespace dsp;

namespace
{
    constexpr double piD = 3.141592653589793;

    // The fast exponential's rational approximation, which the drive and resonance go through.
    double fastExpOf (double x)
    {
        return (1680 + 840 * x + 180 * x * x + 20 * x * x * x + x * x * x * x)
             / (1680 - 840 * x + 180 * x * x - 20 * x * x * x + x * x * x * x);
    }

    float noteOf (double hz) { return (float) (12.0 * std::log2 (hz / 440.0) + 69.0); }

    // The cutoff that a prewarped g stands for.
    double cutoffOf (double g, double rate) { return std::atan (g) * rate / piD; }

    FilterInputs inputsFor (FilterControls& controls, double hz, float cutoffSum, bool keyfollow, float key, double rate)
    {
        controls.prepare (rate);
        return controls.inputs (1.0f, 0.0f, 0.0f, noteOf (hz), cutoffSum, keyfollow, key);
    }
}

TEST (FilterInputs, CutoffFollowsTheNoteNumberModulationAndKey)
{
    struct Case { const char* what; double hz; float sum; bool keyfollow; float key; double rate; double expectedHz; double tolerance; };
    const Case cases[] = {
        { "plain", 1000.0, 0.0f, false, 60.0f, 96000.0, 1000.0, 0.002 },
        { "20 kHz stays with more modulation", 20000.0, 50.0f, false, 60.0f, 96000.0, 20000.0, 0.001 },
        { "20 Hz stays with less", 20.0, -50.0f, false, 60.0f, 96000.0, 20.0, 0.001 },
        // An amount of 100 at full source spans the 20 Hz to 20 kHz range, less the fast
        // exponential's 1 % at the top.
        { "full modulation from 20 Hz", 20.0, 100.0f, false, 60.0f, 96000.0, 20000.0, 0.015 },
        // Keyfollow: note 60 is an octave above note 48; whole semitones only.
        { "keyfollow note 60", 1000.0, 0.0f, true, 60.0f, 96000.0, 2000.0, 0.002 },
        { "keyfollow bent up half a semitone", 1000.0, 0.0f, true, 60.5f, 96000.0, 2000.0, 0.002 },
        { "keyfollow bent down half a semitone", 1000.0, 0.0f, true, 59.5f, 96000.0, 2000.0 * std::pow (2.0, -1.0 / 12.0), 0.002 },
        { "keyfollow note 48", 1000.0, 0.0f, true, 48.0f, 96000.0, 1000.0, 0.002 },
        // Below a voice rate of 40.8 kHz the limit is just under half the rate, off the tangent's pole.
        { "low rate", 20000.0, 0.0f, false, 60.0f, 32000.0, 0.49 * 32000.0, 0.002 },
    };

    for (const auto& c : cases)
    {
        FilterControls controls;
        const auto f = inputsFor (controls, c.hz, c.sum, c.keyfollow, c.key, c.rate);
        EXPECT_TRUE (std::isfinite (f.g)) << c.what;
        EXPECT_NEAR (cutoffOf (f.g, c.rate) / c.expectedHz, 1.0, c.tolerance) << c.what;
    }
}

TEST (FilterInputs, ANewRateIsNotServedTheOldPrewarp)
{
    FilterControls controls;
    const auto at88 = inputsFor (controls, 5000.0, 0.0f, false, 60.0f, 88200.0);
    const auto at96 = inputsFor (controls, 5000.0, 0.0f, false, 60.0f, 96000.0);
    EXPECT_NEAR (cutoffOf (at88.g, 88200.0), 5000.0, 5.0);
    EXPECT_NEAR (cutoffOf (at96.g, 96000.0), 5000.0, 5.0);
    EXPECT_NE (at88.g, at96.g);
}

TEST (FilterInputs, MixDriveAndResonanceAreLimitedAndConverted)
{
    // Drive gain 10^(dB / 20), quality 10^(2 × resonance), both through the fast exponential.
    struct Case { float mix, driveDb, resonance; float expectedMix; double expectedGain, expectedQ; };
    const Case cases[] = { { 0.3f, 0.0f, 0.0f, 0.3f, 1.0, 1.0 },
                           { 1.5f, 24.0f, 1.0f, 1.0f, fastExpOf (24.0 * std::log (10.0) / 20.0), fastExpOf (2.0 * std::log (10.0)) },
                           { -0.5f, 6.0f, 0.5f, 0.0f, std::pow (10.0, 6.0 / 20.0), 10.0 } };

    for (auto c : cases)
    {
        FilterControls controls;
        controls.prepare (96000.0);
        const auto f = controls.inputs (c.mix, c.driveDb, c.resonance, noteOf (1000.0), 0.0f, false, 60.0f);
        EXPECT_EQ (f.mix, c.expectedMix);
        EXPECT_NEAR (f.gain / c.expectedGain, 1.0, 1e-4) << c.driveDb;
        EXPECT_NEAR (f.q0 / c.expectedQ, 1.0, 1e-3) << c.resonance;
    }
}

TEST (FilterInputs, MixZeroPassesTheInputUndrivenAndUnfiltered)
{
    FilterControls controls;
    auto f = inputsFor (controls, 200.0, 0.0f, false, 60.0f, 96000.0);
    f.mix = 0.0f;
    f.gain = 15.848932f;
    StateVariableFilter stages;

    for (float x : { 3.0f, -2.5f, 0.001f, 0.0f })
        for (bool backward : { false, true })
            EXPECT_EQ (FilterControls::process (stages, lowpass24, backward, f, x), x);
}

TEST (FilterInputs, DriveLimitsTheSignalBeforeOrAfterTheFilter)
{
    // Forward at 0 dB: a sum of 4 reaches the filter as 1, so a lowpass settles at 1, not 4.
    // Backward at 24 dB: 0.5 passes the lowpass, is amplified 15.85 times and clipped to 1.
    struct Case { const char* what; bool backward; float driveDb; float input; float settlesAt; };
    const Case cases[] = { { "forward, 0 dB", false, 0.0f, 4.0f, 1.0f },
                           { "forward, 0 dB, small", false, 0.0f, 0.1f, 0.1f },
                           { "forward, 0 dB, negative", false, 0.0f, -4.0f, -1.0f },
                           { "backward, 24 dB", true, 24.0f, 0.5f, 1.0f },
                           { "backward, 0 dB, small", true, 0.0f, 0.1f, 0.1f } };

    for (const auto& c : cases)
    {
        FilterControls controls;
        controls.prepare (96000.0);
        const auto f = controls.inputs (1.0f, c.driveDb, 0.0f, noteOf (500.0), 0.0f, false, 60.0f);
        StateVariableFilter stages;
        float y = 0.0f;

        for (int i = 0; i < 20000; ++i)
        {
            y = FilterControls::process (stages, lowpass12, c.backward, f, c.input);
            // Clipped after the filter, the output never leaves ±1; clipped before it, the
            // lowpass's step overshoots by a few percent.
            ASSERT_LE (std::abs (y), c.backward ? 1.0f : 1.05f) << c.what << " at " << i;
        }

        EXPECT_NEAR (y, c.settlesAt, 1e-4) << c.what;
    }
}
