// The matrix's plumbing: a source adds amount × value to the sums its switches name, and the
// destinations scale what they take by the factors of the routing table.
#include <gtest/gtest.h>
#include "engine/blocks/ModulationSums.h"

#include <cmath>
#include <cstring>
#include <limits>

using modulation::Source;
using modulation::Sums;

namespace
{
    Source firstSetSource()   // velocity, controller 1, envelope 2
    {
        Source s;
        s.on = true;
        s.transpose = 12.0f;
        s.transposeTo[1] = true;
        s.shape = 30.0f;
        s.shapeTo[0] = s.shapeTo[1] = true;
        s.cutoff = 50.0f;
        s.lfoFrequency = 2.0f;
        s.lfoLevel = 40.0f;
        return s;
    }

    Source secondSetSource()  // aftertouch, controller 2, the LFO
    {
        Source s;
        s.on = true;
        s.transpose = 3.0f;
        s.transposeTo[0] = s.transposeTo[2] = true;
        s.phase = 25.0f;
        s.phaseTo[2] = true;
        s.cutoff = 10.0f;
        s.envelopesLevel = 100.0f;
        s.envelopeLevelTo[0] = true;
        return s;
    }
}

TEST (ModulationSums, SourcesReachOnlyTheTargetsTheirSwitchesName)
{
    // "Velocity > Oscillators Transpose" 12 with only oscillator 2's switch on, velocity 127:
    // oscillator 2 goes up 12 semitones, 1 and 3 stay.
    Sums sums {};
    firstSetSource().addTo (sums, 1.0f);

    EXPECT_EQ (sums.transpose[0], 0.0f);
    EXPECT_EQ (sums.transpose[1], 12.0f);
    EXPECT_EQ (sums.transpose[2], 0.0f);
    EXPECT_EQ (sums.shape[0], 30.0f);
    EXPECT_EQ (sums.shape[1], 30.0f);
    EXPECT_EQ (sums.cutoff, 50.0f);
    EXPECT_EQ (sums.lfoFrequency, 2.0f);
    EXPECT_EQ (sums.lfoLevel, 40.0f);
    for (auto v : sums.phase)          EXPECT_EQ (v, 0.0f);
    for (auto v : sums.envelopeLevel)  EXPECT_EQ (v, 0.0f);

    Sums second {};
    secondSetSource().addTo (second, -0.5f);   // the bipolar LFO moves its targets down too

    EXPECT_EQ (second.transpose[0], -1.5f);
    EXPECT_EQ (second.transpose[1], 0.0f);
    EXPECT_EQ (second.transpose[2], -1.5f);
    EXPECT_EQ (second.phase[0], 0.0f);
    EXPECT_EQ (second.phase[2], -12.5f);
    EXPECT_EQ (second.cutoff, -5.0f);
    EXPECT_EQ (second.envelopeLevel[0], -50.0f);
    EXPECT_EQ (second.envelopeLevel[1], 0.0f);
    for (auto v : second.shape)  EXPECT_EQ (v, 0.0f);
    EXPECT_EQ (second.lfoFrequency, 0.0f);
    EXPECT_EQ (second.lfoLevel, 0.0f);
}

TEST (ModulationSums, AnAmountOfZeroAddsNothingWhateverTheValue)
{
    // 0 × infinity would be NaN: an amount of 0 must not multiply at all.
    Source s;
    s.on = true;
    for (auto& t : s.transposeTo) t = true;
    for (auto& t : s.phaseTo) t = true;
    for (auto& t : s.shapeTo) t = true;
    for (auto& t : s.envelopeLevelTo) t = true;

    Sums sums {};
    s.addTo (sums, std::numeric_limits<float>::infinity());

    const Sums empty {};
    EXPECT_EQ (std::memcmp (&sums, &empty, sizeof (Sums)), 0);
    EXPECT_FALSE (s.modulates());
}

TEST (ModulationSums, ModulatesOnlyWhenOnWithSomeAmount)
{
    struct Case { const char* what; float Source::* amount; };
    const Case cases[] = { { "transpose", &Source::transpose }, { "shape", &Source::shape },
                           { "phase", &Source::phase }, { "cutoff", &Source::cutoff },
                           { "LFO frequency", &Source::lfoFrequency }, { "LFO level", &Source::lfoLevel },
                           { "envelopes level", &Source::envelopesLevel } };

    for (const auto& c : cases)
    {
        Source s;
        s.*c.amount = 1.0f;
        EXPECT_FALSE (s.modulates()) << c.what << " while off";
        s.on = true;
        EXPECT_TRUE (s.modulates()) << c.what;
    }
}

TEST (ModulationSums, TheTwoHalvesAddWhatTheWholeAdds)
{
    // Sources that hold their value for a call add all but the envelope levels once and the
    // envelope levels every sample; together that must be the whole source.
    for (const auto& source : { firstSetSource(), secondSetSource() })
    {
        for (float value : { 0.0f, 0.25f, 0.9921875f, -1.0f })
        {
            Sums whole {}, halves {};
            whole.envelopeLevel[0] = halves.envelopeLevel[0] = 7.0f;   // carried from the last sample
            source.addTo (whole, value);
            source.addToAllButEnvelopeLevels (halves, value);
            source.addToEnvelopeLevels (halves, value);
            EXPECT_EQ (std::memcmp (&whole, &halves, sizeof (Sums)), 0) << value;
        }
    }
}

TEST (ModulationSums, SourcesAccumulateInTheirOrder)
{
    // Velocity then aftertouch into one cutoff sum: float sums in evaluation order.
    Source velocity, aftertouch;
    velocity.on = aftertouch.on = true;
    velocity.cutoff = 100.0f;
    aftertouch.cutoff = 100.0f;

    Sums sums {};
    velocity.addTo (sums, 1.0f / 3.0f);
    aftertouch.addTo (sums, 0.9921875f);
    EXPECT_EQ (sums.cutoff, 100.0f * (1.0f / 3.0f) + 100.0f * 0.9921875f);
}

TEST (ModulationSums, DestinationsTakeTheirSumAndScaleIt)
{
    float sum = 59.5f;
    EXPECT_EQ (modulation::take (sum), 59.5f);
    EXPECT_EQ (sum, 0.0f);

    // Aftertouch "Envelopes Level" 100 at full pressure lifts an envelope level by 0.9921875.
    EXPECT_FLOAT_EQ (modulation::percent (100.0f * 0.9921875f), 0.9921875f);

    // LFO "-1 to 1" at level 1 into "Filter Cutoff" 50 swings the cutoff by ±59.7947 semitones;
    // an amount of 100 at full source spans 20 Hz to 20 kHz, log2(1000) octaves.
    EXPECT_NEAR (modulation::cutoffSemitones (50.0f), 59.7947, 1e-4);
    EXPECT_NEAR (modulation::cutoffSemitones (-50.0f), -59.7947, 1e-4);
    EXPECT_NEAR (modulation::cutoffSemitones (100.0f), 12.0 * std::log2 (1000.0), 0.01);

    // Controller 1 at 127 with "Filter Cutoff" 100 raises the cutoff by 118.66 semitones.
    EXPECT_NEAR (modulation::cutoffSemitones (100.0f * 127.0f / 128.0f), 118.66, 0.005);
}
