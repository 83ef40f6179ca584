// The LFO block alone, one sample at a time, with its generator handed in.
#include <gtest/gtest.h>
#include "engine/blocks/Lfo.h"

#include <cmath>

namespace
{
    constexpr double lfoRate = 96000.0;

    // One step from a phase with no advance (rate 0): the wave's value at that phase.
    float lfoValueAt (dsp::LfoWaveform wave, float phase, bool unipolar = false)
    {
        Lfo lfo;
        lfo.phase = phase;
        Lfo::Settings s;
        s.wave = wave;
        s.unipolar = unipolar;
        bool noteStarted = false;
        juce::Random random (1);
        return lfo.process (s, 0.0f, 0.5f, 1.0f, noteStarted, false, lfoRate, random);
    }
}

TEST (LfoType, EachWaveOverTheCycle)
{
    const auto pi = juce::MathConstants<double>::pi;
    struct Case { dsp::LfoWaveform wave; double (*expected) (double x); };
    const Case cases[] = {
        { dsp::lfoSine, [] (double x) { return std::sin (x); } },
        { dsp::lfoTriangle, [] (double x) { const auto halfPi = juce::MathConstants<double>::halfPi;
                                            return x <= halfPi ? x / halfPi : x <= 3 * halfPi ? 2 - x / halfPi : x / halfPi - 4; } },
        { dsp::lfoRampUp, [] (double x) { return x / juce::MathConstants<double>::pi - 1; } },
        { dsp::lfoRampDown, [] (double x) { return 1 - x / juce::MathConstants<double>::pi; } },
        { dsp::lfoSquare, [] (double x) { return x <= juce::MathConstants<double>::pi ? 1.0 : -1.0; } },
    };

    for (const auto& c : cases)
    {
        for (double x : { 0.1, pi / 4, pi / 2, 2.0, pi - 0.01, pi + 0.01, 4.0, 1.5 * pi, 5.5, 2 * pi - 0.01 })
        {
            EXPECT_NEAR (lfoValueAt (c.wave, (float) x), c.expected (x), 2e-6) << "wave " << c.wave << " at " << x;
            // "0 to 1" maps the same value into 0 to 1.
            EXPECT_NEAR (lfoValueAt (c.wave, (float) x, true), c.expected (x) * 0.5 + 0.5, 2e-6) << "wave " << c.wave << " at " << x;
        }
    }
}

TEST (LfoType, LevelScalesAndTheOutputStaysWithinOne)
{
    for (float level : { 0.0f, 0.25f, 1.0f })
    {
        Lfo lfo;
        lfo.phase = juce::MathConstants<float>::halfPi;
        Lfo::Settings s;
        bool noteStarted = false;
        juce::Random random (1);
        EXPECT_NEAR (lfo.process (s, 0.0f, 0.5f, level, noteStarted, false, lfoRate, random), level, 1e-6);
    }
}

TEST (LfoType, TheRateOfASampleMovesThePhaseInThatSample)
{
    // Free rate in hertz, then a synchronised note value: "1/4" at 90 bpm is 1.5 cycles a second.
    struct Case { bool synchronize; float rate; double cyclesPerSecond; };
    for (auto c : { Case { false, 3.0f, 3.0 }, Case { false, 57.5f, 57.5 }, Case { true, 51.73f, 1.5 }, Case { true, 0.01f, 90.0 / 3840.0 } })
    {
        Lfo lfo;
        Lfo::Settings s;
        s.synchronize = c.synchronize;
        s.tempo = 90.0f;
        bool noteStarted = false;
        juce::Random random (1);
        lfo.process (s, 1.0f, 0.5f, 1.0f, noteStarted, false, lfoRate, random);
        const auto before = lfo.phase;
        lfo.process (s, c.rate, 0.5f, 1.0f, noteStarted, false, lfoRate, random);
        EXPECT_NEAR (lfo.phase - before, c.cyclesPerSecond / lfoRate * 2 * juce::MathConstants<double>::pi, 1e-6) << c.rate;
    }
}

TEST (LfoType, SynchronisedFadeInRisesOverItsNoteValue)
{
    // Fade In 4600 is "1/4": at 120 bpm the level rises from 0 to full in half a second.
    Lfo lfo;
    Lfo::Settings s;
    s.wave = dsp::lfoSquare;
    s.synchronize = true;
    s.tempo = 120.0f;
    s.fadeIn = 4600.0f;
    s.setFadeInStep (lfoRate);
    bool noteStarted = false;
    juce::Random random (1);

    // Pulse width 1 keeps the square at +1 for the whole cycle, so the output is the fade.
    for (int n = 1; n <= (int) lfoRate; ++n)
    {
        const auto v = lfo.process (s, 20.0f, 1.0f, 1.0f, noteStarted, false, lfoRate, random);
        ASSERT_NEAR (v, std::min (1.0, n / (0.5 * lfoRate)), 1e-3) << n;
    }
}

TEST (LfoType, ResetWaitsForTheEndOfTheAttackAndHappensOnce)
{
    Lfo lfo;
    lfo.phase = 3.0f;
    Lfo::Settings s;
    s.reset = true;
    s.resetPoint = 0.25f;
    bool noteStarted = true;
    juce::Random random (1);

    lfo.process (s, 0.0f, 0.5f, 1.0f, noteStarted, true, lfoRate, random); // still attacking
    EXPECT_EQ (lfo.phase, 3.0f);
    EXPECT_TRUE (noteStarted);
    lfo.process (s, 0.0f, 0.5f, 1.0f, noteStarted, false, lfoRate, random);
    EXPECT_FLOAT_EQ (lfo.phase, juce::MathConstants<float>::halfPi);
    EXPECT_FALSE (noteStarted);
    lfo.phase = 3.0f;
    lfo.process (s, 0.0f, 0.5f, 1.0f, noteStarted, false, lfoRate, random);
    EXPECT_EQ (lfo.phase, 3.0f);
}

TEST (LfoType, RandomDrawsOncePerCycleAndGlidesOneSampleLate)
{
    Lfo::randomValue = 0.0f;
    Lfo lfo;
    Lfo::Settings s;
    s.wave = dsp::lfoRandom;
    bool noteStarted = false;
    juce::Random random (7);

    // Pulse width 0: no glide, the output is the previous sample's raw value.
    lfo.phase = 6.28318f; // passes 2π in this sample
    EXPECT_EQ (lfo.process (s, 1.0f, 0.0f, 1.0f, noteStarted, false, lfoRate, random), 0.0f); // draws, shows the old value
    const auto drawn = Lfo::randomValue.load();
    EXPECT_NE (drawn, 0.0f);
    EXPECT_GE (drawn, -1.0f);
    EXPECT_LE (drawn, 1.0f);
    lfo.phase -= 6.2831855f;
    EXPECT_EQ (lfo.process (s, 1.0f, 0.0f, 1.0f, noteStarted, false, lfoRate, random), drawn);
    EXPECT_EQ (Lfo::randomValue.load(), drawn); // no new draw within the cycle
}

// The random wave's glide: each sample moves the output towards the previous sample's raw
// value by 2π / samples of the difference, where samples = pulse width × 2π × rate / cycles
// per second is the time constant in samples. At one sample or less (2π / samples ≥ 1) the
// output takes that value at once.
TEST (LfoType, RandomGlideStepAndItsGuard)
{
    const double rate = 48000.0;
    const float cyclesPerSecond = 3.0f;
    const auto boundary = (double) cyclesPerSecond / rate; // the pulse width of a one-sample time constant

    struct Case { double widthOverBoundary; bool glides; };
    const Case cases[] = {
        { 0.0, false }, { 0.3, false }, { 0.6, false }, { 0.9, false }, { 0.99, false },
        { 1.05, true }, { 1.5, true }, { 2.5, true }, { 40.0, true }, { 4000.0, true },
    };

    for (const auto& c : cases)
    {
        const auto width = (float) (c.widthOverBoundary * boundary);
        Lfo::randomValue = 0.0f;
        Lfo lfo;
        Lfo::Settings s;
        s.wave = dsp::lfoRandom;
        bool noteStarted = false;
        juce::Random random (11);

        lfo.phase = 6.28318f;   // draws in the first sample
        lfo.smoothedValue = 0.25f;

        for (int i = 0; i < 4; ++i)
        {
            const auto before = lfo.smoothedValue;
            const auto target = lfo.heldValue;
            const auto out = lfo.process (s, cyclesPerSecond, width, 1.0f, noteStarted, false, rate, random);

            const auto samples = (double) width * 2.0 * M_PI * rate / cyclesPerSecond;
            const auto expected = c.glides ? before + (target - before) * (2.0 * M_PI / samples) : (double) target;

            EXPECT_NEAR (out, expected, 2.0e-6) << "width " << c.widthOverBoundary << " × the boundary, sample " << i;
            EXPECT_EQ (out, lfo.smoothedValue);

            if (i == 0)
                lfo.phase -= 6.2831855f;
        }
    }
}
