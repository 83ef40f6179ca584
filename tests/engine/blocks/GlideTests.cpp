// Glide as a one-pole approach of the phase increment: glided += (target - glided) / (time /
// 1000 × rate) × 2π per sample, from the target of the previous sample.
#include <gtest/gtest.h>
#include "engine/blocks/Glide.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586;

    Glide settledAt (float increment)
    {
        Glide g;
        g.target = g.glided = increment;
        return g;
    }
}

TEST (Glide, WithoutGlideTheIncrementJumpsOneSampleLate)
{
    struct Case { const char* what; bool glides; float timeMs; };
    for (auto c : { Case { "switch off", false, 100.0f }, Case { "switch off, no time", false, 0.0f } })
    {
        auto g = settledAt (0.01f);
        EXPECT_EQ (g.step (0.02f, c.glides, c.timeMs, 88200.0f), 0.01f) << c.what;
        EXPECT_EQ (g.step (0.03f, c.glides, c.timeMs, 88200.0f), 0.02f) << c.what;
        EXPECT_EQ (g.step (0.03f, c.glides, c.timeMs, 88200.0f), 0.03f) << c.what;
    }
}

TEST (Glide, CoversAllButEToTheMinusTwoPiWithinTheGlideTime)
{
    // 100 ms from note 60 to note 72 at a voice rate of 88.2 kHz: after 8820 samples the
    // increment is within e^-2π (0.19 %) of the octave's distance from its target.
    constexpr float rate = 88200.0f, timeMs = 100.0f;
    const auto from = (float) (261.6255653 / rate * twoPi);
    const auto to = 2.0f * from;

    auto g = settledAt (from);
    EXPECT_EQ (g.step (to, true, timeMs, rate), from);   // the new target is heard from the next sample

    const auto samples = (int) (timeMs / 1000.0f * rate);
    for (int i = 0; i < samples; ++i)
        g.step (to, true, timeMs, rate);

    const auto remaining = (double) (to - g.glided) / (double) (to - from);
    EXPECT_NEAR (remaining, std::pow (1.0 - twoPi / samples, samples), 1e-4);
    EXPECT_NEAR (remaining, std::exp (-twoPi), 1e-4);
    EXPECT_LT (remaining, 0.0019);
    EXPECT_GT (remaining, 0.0);
}

TEST (Glide, OneSampleFollowsTheFormulaAndCarriesOnFromWhereItIs)
{
    constexpr float rate = 96000.0f, timeMs = 20.0f;
    const auto samples = timeMs / 1000.0f * rate;

    auto g = settledAt (0.1f);
    g.step (0.3f, true, timeMs, rate);

    auto expected = 0.1f;
    for (int i = 0; i < 50; ++i)
    {
        expected = expected + (0.3f - expected) / samples * 6.2831855f;
        EXPECT_EQ (g.step (0.3f, true, timeMs, rate), expected) << i;
    }

    // A new note in the middle of the glide starts from the increment reached, not the old target.
    const auto reached = g.glided;
    const auto next = g.step (0.05f, true, timeMs, rate);
    EXPECT_EQ (next, reached + (0.3f - reached) / samples * 6.2831855f);
    EXPECT_EQ (g.step (0.05f, true, timeMs, rate), next + (0.05f - next) / samples * 6.2831855f);
}

TEST (Glide, AFractionOfTwoOrMoreTakesTheTargetInsteadOfDiverging)
{
    // 0.05 ms at a voice rate of 44.1 kHz is 2.2 samples: 2π / 2.2 would overshoot ever more.
    // Above a voice rate of about 62.8 kHz the shortest time overshoots and settles.
    struct Case { float timeMs, rate; bool approaches; };
    const Case cases[] = { { 0.05f, 44100.0f, false }, { 0.05f, 60000.0f, false }, { 0.05f, 88200.0f, true },
                           { 0.05f, 192000.0f, true }, { 1.0f, 44100.0f, true } };

    for (auto c : cases)
    {
        auto g = settledAt (0.2f);
        g.step (0.4f, true, c.timeMs, c.rate);
        const auto next = g.step (0.4f, true, c.timeMs, c.rate);

        if (c.approaches)
            EXPECT_EQ (next, 0.2f + (0.4f - 0.2f) / (c.timeMs / 1000.0f * c.rate) * 6.2831855f) << c.timeMs << " ms at " << c.rate;
        else
            EXPECT_EQ (next, 0.4f) << c.timeMs << " ms at " << c.rate;

        for (int i = 0; i < 1000; ++i)
            g.step (0.4f, true, c.timeMs, c.rate);

        EXPECT_NEAR (g.glided, 0.4f, 1e-6) << c.timeMs << " ms at " << c.rate;
    }
}
