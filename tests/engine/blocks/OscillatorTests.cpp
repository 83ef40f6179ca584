// The pitched oscillator step that the voice runs: pitch to increment, the glide and phase
// advance, and the shaper dispatch with the partner's output. A sawtooth reads the shaped
// phase back: saw(p′ × 2π) is 2p′ up to the middle of the cycle and 2p′ − 2 after it.
#include <gtest/gtest.h>
#include "engine/blocks/Oscillator.h"
#include "../ReferenceBlocks.h"
#include <juce_core/juce_core.h>

#include <cmath>
#include <utility>

using namespace dsp;

namespace
{
    float sawOf (float p) { return p <= 0.5f ? 2.0f * p : 2.0f * p - 2.0f; }

    // Oscillator 1 with the given partner; asking for any other one is a fault.
    auto partnerIs (int expected, bool on, float output)
    {
        return [=] (int asked)
        {
            EXPECT_EQ (asked, expected);
            return std::pair { on, output };
        };
    }

    PitchedOscillator at (float p)
    {
        PitchedOscillator o;
        o.phase = p * twoPi;
        return o;
    }
}

TEST (Oscillator, IncrementFollowsOctaveTransposeBendAndVoicing)
{
    struct Case { int octave; float transpose, bend, voicing; double semitones; double tolerance; };
    const Case cases[] = {
        { 0, 0.0f, 0.0f, 0.0f, 0.0, 1e-7 },
        { -2, 0.0f, 0.0f, 0.0f, -24.0, 1e-6 },
        { 1, -7.0f, 0.0f, 0.0f, 5.0, 1e-6 },
        { 0, 0.5f, -2.0f, 12.0f, 10.5, 1e-5 },
        // Octave +2, transpose +12, voicing +12 and a bend of +2: 50 semitones, 0.07 % flat.
        { 2, 12.0f, 2.0f, 12.0f, 50.0, 0.0 },
    };

    const auto noteAngleDelta = (float) (440.0 / 88200.0 * 6.283185307179586);

    for (auto c : cases)
    {
        PitchedOscillator o;
        const auto increment = o.targetIncrement (c.octave, c.transpose, c.bend, c.voicing, noteAngleDelta);
        const auto ratio = increment / noteAngleDelta / std::pow (2.0, c.semitones / 12.0);

        if (c.tolerance > 0.0)
            EXPECT_NEAR (ratio, 1.0, c.tolerance) << c.semitones;
        else
            EXPECT_NEAR (ratio - 1.0, -0.0007, 0.0002) << c.semitones;
    }
}

TEST (Oscillator, TheFirstNoteOfAVoiceStartsWithoutAdvancing)
{
    // The target starts at 0, and an increment is added one sample after it is worked out.
    PitchedOscillator o;
    o.advance (0.25f, false, 0.0f, 88200.0f);
    EXPECT_EQ (o.phase, 0.0f);
    o.advance (0.5f, false, 0.0f, 88200.0f);
    EXPECT_EQ (o.phase, 0.25f);
    o.advance (0.5f, false, 0.0f, 88200.0f);
    EXPECT_EQ (o.phase, 0.75f);

    // A gliding oscillator adds the glided increment instead.
    PitchedOscillator g;
    g.glide.target = g.glide.glided = 0.1f;
    g.advance (0.3f, true, 10.0f, 88200.0f);
    EXPECT_EQ (g.phase, 0.1f);
    g.advance (0.3f, true, 10.0f, 88200.0f);
    EXPECT_EQ (g.phase, 0.1f + (0.1f + (0.3f - 0.1f) / 882.0f * twoPi));
}

TEST (Oscillator, ShapersMoveThePhaseByTheirFormulas)
{
    struct Case { const char* what; Waveshaper mode; float p, offset, shape; bool partnerOn; float partner; float expectedPhase; };
    const Case cases[] = {
        { "none", noShaper, 0.3f, 0.0f, 0.9f, true, 1.0f, 0.3f },
        { "offset wraps once", noShaper, 0.8f, 0.5f, 0.0f, true, 1.0f, 0.3f },
        // Basic: s = 0.5, k = 2, x = -0.4, y = -0.4 × 3 / 1.8.
        { "basic 0.75", basicShaper, 0.3f, 0.0f, 0.75f, true, 0.0f, 0.5f - 0.4f * 3.0f / 1.8f * 0.5f },
        { "basic 0.5", basicShaper, 0.3f, 0.0f, 0.5f, true, 0.0f, 0.3f },
        { "basic 1 ends at 0", basicShaper, 0.3f, 0.0f, 1.0f, true, 0.0f, 0.0f },
        // Synchronize with shape 1 repeats the wave 15.9924 times a cycle.
        { "synchronize 1", synchronizeShaper, 0.3f, 0.0f, 1.0f, true, 0.0f, 0.3f * 15.9924f - 4.0f },
        { "synchronize 0", synchronizeShaper, 0.3f, 0.0f, 0.0f, true, 0.0f, 0.3f },
        { "pulsewidth 0.1", pulsewidthShaper, 0.3f, 0.0f, 0.1f, true, 0.0f, (0.3f - 0.1f) * 0.5f / 0.9f + 0.5f },
        { "pulsewidth 0.1, first part", pulsewidthShaper, 0.05f, 0.0f, 0.1f, true, 0.0f, 0.25f },
        { "pulsewidth 0.5", pulsewidthShaper, 0.3f, 0.0f, 0.5f, true, 0.0f, 0.3f },
        // Phase modulation depth 16^h - 1: 1 cycle at h = 0.25, times partner × 0.5 + 0.5.
        { "PM", firstPhaseModulation, 0.3f, 0.0f, 0.25f, true, 0.5f, 0.3f + 0.75f - 1.0f },
        { "PM by oscillator 3", thirdPhaseModulation, 0.3f, 0.0f, 0.25f, true, -1.0f, 0.3f },
        { "PM, partner off", firstPhaseModulation, 0.3f, 0.0f, 0.25f, false, 0.5f, 0.3f },
        { "RM leaves the phase", firstRingModulation, 0.3f, 0.0f, 0.0f, true, 0.5f, 0.3f },
    };

    for (auto c : cases)
    {
        auto o = at (c.p);
        const auto out = o.shapedWave (sawtoothWave, c.mode, c.offset, c.shape, 0,
                                       partnerIs (PitchedOscillator::partnerOf (0, c.mode), c.partnerOn, c.partner));
        EXPECT_NEAR (out, sawOf (c.expectedPhase), 2e-4) << c.what;
        EXPECT_EQ (o.output, out) << c.what;
    }
}

TEST (Oscillator, RingModulationMixesInTheProductWithThePartner)
{
    // "1 : RM" with shape 1 is the product of the two waves, with shape 0 this oscillator alone;
    // a partner that is off leaves it alone at any shape.
    struct Case { Waveshaper mode; float shape; bool partnerOn; float expected; };
    const auto own = std::sin (0.2f * twoPi);
    const Case cases[] = { { firstRingModulation, 1.0f, true, own * 0.5f },
                           { thirdRingModulation, 1.0f, true, own * 0.5f },
                           { firstRingModulation, 0.0f, true, own },
                           { firstRingModulation, 0.5f, true, 0.5f * own + 0.25f * own },
                           { firstRingModulation, 1.0f, false, own } };

    for (auto c : cases)
    {
        auto o = at (0.2f);
        EXPECT_NEAR (o.shapedWave (sineWave, c.mode, 0.0f, c.shape, 1, partnerIs (c.mode == thirdRingModulation ? 2 : 0, c.partnerOn, 0.5f)),
                     c.expected, 1e-6);
        EXPECT_NEAR (o.output, c.expected, 1e-6);   // what the partners read is the modulated value
    }
}

TEST (Oscillator, PartnersAreTheOtherFirstOscillatorOrTheThird)
{
    EXPECT_EQ (PitchedOscillator::partnerOf (0, firstPhaseModulation), 1);
    EXPECT_EQ (PitchedOscillator::partnerOf (1, firstPhaseModulation), 0);
    EXPECT_EQ (PitchedOscillator::partnerOf (0, firstRingModulation), 1);
    EXPECT_EQ (PitchedOscillator::partnerOf (1, firstRingModulation), 0);
    EXPECT_EQ (PitchedOscillator::partnerOf (0, thirdPhaseModulation), 2);
    EXPECT_EQ (PitchedOscillator::partnerOf (1, thirdRingModulation), 2);
}

TEST (Oscillator, ThirdOscillatorAddsItsOffsetAsAnAngle)
{
    struct Case { float p, offset, expected; };
    for (auto c : { Case { 0.6f, 0.0f, sawOf (0.6f) }, Case { 0.25f, 0.25f, 1.0f }, Case { 0.75f, 0.5f, sawOf (0.25f) } })
    {
        auto o = at (c.p);
        EXPECT_NEAR (o.plainWave (sawtoothWave, c.offset), c.expected, 1e-5) << c.p << " + " << c.offset;
    }
}

TEST (Oscillator, KeptShaperFactorsGiveTheValuesOfThePlainShapers)
{
    // Shape values that change every sample, repeat and jump between modes: the shaper's kept
    // factors must never serve a stale value.
    const Waveshaper modes[] = { basicShaper, synchronizeShaper, pulsewidthShaper, firstPhaseModulation,
                                 thirdPhaseModulation, firstRingModulation, thirdRingModulation, noShaper };
    const OscillatorWaveform waves[] = { sineWave, triangleWave, sawtoothWave, squareWave };
    PitchedOscillator o;
    juce::Random random (12);

    for (int i = 0; i < 20000; ++i)
    {
        const auto mode = modes[(i / 7) % 8];
        const auto wave = waves[(i / 56) % 4];
        const auto shape = (i % 3 == 0) ? 0.5f : random.nextFloat();
        const auto offset = random.nextFloat();
        const auto partner = random.nextFloat() * 2.0f - 1.0f;
        const auto partnerOn = i % 5 != 0;
        o.phase = random.nextFloat() * twoPi;

        auto p = o.phase / twoPi + offset;
        if (p > 1.0f) p -= 1.0f;

        const auto first = mode == firstPhaseModulation, third = mode == thirdPhaseModulation;
        auto expected = waveform (wave, shapePhase (mode, p, shape, first && partnerOn, partner, third && partnerOn, partner) * twoPi);
        if ((mode == firstRingModulation || mode == thirdRingModulation) && partnerOn)
            expected = ringModulate (expected, shape, partner);

        ASSERT_EQ (o.shapedWave (wave, mode, offset, shape, 0, [=] (int) { return std::pair { partnerOn, partner }; }), expected) << i;
    }
}
