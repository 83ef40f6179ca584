#include <gtest/gtest.h>
#include "engine/blocks/CleanEnvelope.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
    const double exponent = 2.3784142402328;

    template <typename Envelope>
    std::vector<float> advance (Envelope& e, int n)
    {
        std::vector<float> out;
        for (int i = 0; i < n; ++i)
            out.push_back (e.getNextSample());
        return out;
    }

    // Attack 5 ms, decay 20 ms, sustain 0.2, release 10 ms at 48 kHz: 240, 960 and 480 steps.
    constexpr float rate = 48000.0f;
    constexpr int attackSteps = 240, decaySteps = 960, releaseSteps = 480;

    CleanEnvelope started()
    {
        CleanEnvelope e (0.005f, 0.02f, 0.2f, 0.01f);
        e.prepare (rate);
        e.noteOn();
        return e;
    }
}

// A note that interrupts a sounding one: noteOff and noteOn in the same moment, from every
// stage. The next outputs rise from the present output along the attack's straight line,
// 1/240 per sample, instead of jumping to full level.
TEST (CleanEnvelope, ARetriggerRisesFromThePresentOutputAlongTheAttackLine)
{
    struct Case { const char* stage; int advancesBefore; bool releasedBefore; };
    const Case cases[] = {
        { "attack", 100, false },
        { "decay", attackSteps + 300, false },
        { "sustain", attackSteps + decaySteps + 50, false },
        { "release", attackSteps + decaySteps + 50 + 200, true },
    };

    for (const auto& c : cases)
    {
        auto e = started();
        advance (e, c.advancesBefore - (c.releasedBefore ? 200 : 0));

        if (c.releasedBefore)
        {
            e.noteOff();
            advance (e, 200);
        }

        const auto present = e.getOutput();
        ASSERT_GT (present, 0.0f) << c.stage;

        e.noteOff();
        e.noteOn();
        EXPECT_EQ (e.getOutput(), present) << c.stage;   // the sample in between keeps its level

        const auto steps = (int) std::ceil ((1.0 - present) * attackSteps);
        const auto out = advance (e, steps);

        for (int i = 0; i + 1 < steps; ++i)
            ASSERT_NEAR (out[(size_t) i], present + (i + 1) / (double) attackSteps, 1e-5) << c.stage << ", step " << i;

        // At the top the attack hands over to the decay, as a note from silence does.
        advance (e, 1);
        EXPECT_EQ (e.getState(), CleanEnvelope::decayState) << c.stage;
    }
}

// From silence the attack is the described one: from 0, one step per sample.
TEST (CleanEnvelope, ANoteFromSilenceStartsAtZero)
{
    CleanEnvelope e (0.005f, 0.02f, 0.2f, 0.01f);
    e.prepare (rate);
    advance (e, 3);
    e.noteOn();
    EXPECT_EQ (e.getOutput(), 0.0f);

    const auto out = advance (e, attackSteps - 1);
    for (int i = 0; i < attackSteps - 1; ++i)
        ASSERT_NEAR (out[(size_t) i], (i + 1) / (double) attackSteps, 1e-5) << i;
}

// The release follows releaseStart * p^2.3784142402328 with p falling from 1 to 0 over the
// release time, all the way to 0, where the envelope goes idle by itself.
TEST (CleanEnvelope, AReleaseRunsDownToSilenceAlongItsCurve)
{
    for (const float releaseStart : { 1.0f, 0.2f, 0.013f })
    {
        CleanEnvelope e (0.0f, 0.0f, releaseStart, 0.01f);
        e.prepare (rate);
        e.noteOn();
        advance (e, 3);   // attack 0, decay 0: in sustain at releaseStart
        ASSERT_EQ (e.getOutput(), releaseStart);

        e.noteOff();
        const auto out = advance (e, releaseSteps + 2);
        const auto where = "release from " + std::to_string (releaseStart);

        for (int i = 0; i < releaseSteps - 1; ++i)
            ASSERT_NEAR (out[(size_t) i], releaseStart * std::pow (1.0 - (i + 1) / (double) releaseSteps, exponent),
                         1e-6 + 1e-4 * releaseStart) << where << ", step " << i;

        // Far below the level at which the described voice cuts a release (0.005), still moving.
        const auto beforeEnd = out[(size_t) releaseSteps - 10];
        EXPECT_GT (beforeEnd, 0.0f) << where;
        EXPECT_LT (beforeEnd, 1.0e-4f * releaseStart) << where;

        // It ends within a step of the release time, at 0.
        EXPECT_TRUE (e.isIdle()) << where;
        EXPECT_EQ (out.back(), 0.0f) << where;
        int lastMoving = 0;
        for (int i = 0; i < (int) out.size(); ++i)
            if (out[(size_t) i] > 0.0f)
                lastMoving = i;
        EXPECT_NEAR (lastMoving, releaseSteps - 1, 1) << where;
    }
}

// A note-on in a release starts from the release's output, not from its position (which the
// described envelope uses and which lies well above the output on the curve).
TEST (CleanEnvelope, ANoteOnInAReleaseStartsFromItsOutput)
{
    auto e = started();
    advance (e, attackSteps + decaySteps + 10);
    e.noteOff();
    advance (e, releaseSteps / 2);

    const auto output = e.getOutput();
    const auto position = e.getPosition();
    EXPECT_NEAR (output, 0.2 * std::pow (0.5, exponent), 1e-4);
    ASSERT_GT (position, output + 0.3f);

    e.noteOn();
    EXPECT_NEAR (e.getNextSample(), output + 1.0 / attackSteps, 1e-6);
}

// Times and curves stay those of the described envelope, and so do a note from silence, a
// release and zero times: the two give the same outputs wherever no retrigger happens.
TEST (CleanEnvelope, GivesTheDescribedOutputsWhereNoRetriggerHappens)
{
    struct Case { float attack, decay, sustain, release; int held; };
    const Case cases[] = {
        { 0.005f, 0.02f, 0.2f, 0.01f, 2000 },
        { 0.0f, 0.0f, 0.5f, 0.0f, 10 },
        { 0.01f, 0.0f, 1.0f, 0.3f, 100 },   // released in the attack
        { 0.002f, 0.5f, 0.0f, 0.05f, 3000 },  // released in the decay
    };

    for (const auto& c : cases)
    {
        AdsrEnvelope classic (c.attack, c.decay, c.sustain, c.release);
        CleanEnvelope clean (c.attack, c.decay, c.sustain, c.release);
        classic.prepare (rate);
        clean.prepare (rate);
        classic.noteOn();
        clean.noteOn();

        const auto samples = c.held + (int) (c.release * rate) + 10;
        for (int i = 0; i < samples; ++i)
        {
            if (i == c.held)
            {
                classic.noteOff();
                clean.noteOff();
            }

            ASSERT_EQ (clean.getNextSample(), classic.getNextSample()) << "attack " << c.attack << ", sample " << i;
            ASSERT_EQ (clean.getState(), classic.getState()) << "attack " << c.attack << ", sample " << i;
        }
    }
}

// A change of engine while a note sounds: each envelope takes on the other's stage and level
// and goes on as the other would have.
TEST (CleanEnvelope, HandsItsStageAndLevelOverBothWays)
{
    // Where the note is when the engine changes: in the attack, decay, sustain, and in a release
    // (released after 1300 samples).
    for (const int at : { 100, 700, 1300, 1400, 1700 })
    {
        AdsrEnvelope classic (0.005f, 0.02f, 0.2f, 0.01f);
        CleanEnvelope clean (0.005f, 0.02f, 0.2f, 0.01f);
        classic.prepare (rate);
        clean.prepare (rate);
        classic.noteOn();
        clean.noteOn();

        for (int i = 0; i < at; ++i)
        {
            if (i == 1300)
            {
                classic.noteOff();
                clean.noteOff();
            }
            classic.getNextSample();
            clean.getNextSample();
        }

        CleanEnvelope taken (0.005f, 0.02f, 0.2f, 0.01f);
        taken.prepare (rate);
        taken.takeOver (classic);

        auto led = clean.toClassic();
        led.prepare (rate);
        led.setParameters (0.005f, 0.02f, 0.2f, 0.01f);

        EXPECT_EQ (taken.getState(), classic.getState()) << at;
        EXPECT_EQ (taken.getOutput(), classic.getOutput()) << at;
        EXPECT_EQ (led.getState(), clean.getState()) << at;
        EXPECT_NEAR (led.getOutput(), clean.getOutput(), 1e-5) << at;

        for (int i = 0; i < 300; ++i)
        {
            ASSERT_NEAR (taken.getNextSample(), classic.getNextSample(), 1e-5) << "taken over at " << at << ", sample " << i;
            ASSERT_NEAR (led.getNextSample(), clean.getNextSample(), 1e-4) << "led at " << at << ", sample " << i;
        }
    }
}
