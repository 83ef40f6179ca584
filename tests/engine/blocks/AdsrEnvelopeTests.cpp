#include <gtest/gtest.h>
#include "engine/blocks/AdsrEnvelope.h"

#include <cmath>
#include <vector>

namespace
{
    std::vector<float> advance (AdsrEnvelope& e, int n, float rate)
    {
        std::vector<float> out;
        e.prepare (rate);
        for (int i = 0; i < n; ++i)
            out.push_back (e.getNextSample());
        return out;
    }

    const double exponent = 2.3784142402328;
}

TEST (AdsrEnvelope, ZeroAttackAndDecayReachSustainOnTheThirdAdvance)
{
    AdsrEnvelope e (0.0f, 0.0f, 0.5f, 0.0f);
    e.noteOn();
    const auto out = advance (e, 4, 48000.0f);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 0.0f);
    EXPECT_EQ (out[2], 0.5f);
    EXPECT_EQ (e.getState(), AdsrEnvelope::sustainState);
}

TEST (AdsrEnvelope, LinearAttackRisesOneStepPerSample)
{
    AdsrEnvelope e (0.01f, 1.0f, 0.5f, 1.0f);
    e.noteOn();
    const auto out = advance (e, 882, 88200.0f);

    for (int i = 0; i < 881; ++i)
        ASSERT_NEAR (out[(size_t) i], (i + 1) / 882.0, 1e-5) << i;

    // It reaches 1 after about 882 advances and goes on with the decay.
    EXPECT_GE (e.getState(), AdsrEnvelope::attackState);
    advance (e, 2, 88200.0f);
    EXPECT_EQ (e.getState(), AdsrEnvelope::decayState);
}

TEST (AdsrEnvelope, DecayFollowsThePowerCurve)
{
    const float rate = 48000.0f;
    AdsrEnvelope e (0.0f, 0.1f, 0.25f, 0.0f);
    e.noteOn();
    advance (e, 1, rate); // attack 0: position 1, now in decay

    const int half = 2400;
    const auto out = advance (e, half, rate);
    const auto expected = 0.25 + 0.75 * std::pow (0.5, exponent);
    EXPECT_NEAR (out.back(), expected, 1e-4);
    EXPECT_NEAR (out.back(), 0.39, 0.005);

    advance (e, half + 2, rate);
    EXPECT_EQ (e.getState(), AdsrEnvelope::sustainState);
    EXPECT_EQ (e.getOutput(), 0.25f);
}

TEST (AdsrEnvelope, SustainOfOneEndsTheDecayAtOnce)
{
    AdsrEnvelope e (0.0f, 0.5f, 1.0f, 0.0f);
    e.noteOn();
    advance (e, 2, 48000.0f);
    EXPECT_EQ (e.getState(), AdsrEnvelope::sustainState);
    EXPECT_EQ (e.getOutput(), 1.0f);
}

TEST (AdsrEnvelope, ReleaseFallsFromTheOutputAtNoteOff)
{
    const float rate = 10000.0f;
    AdsrEnvelope e (0.1f, 0.1f, 0.5f, 0.1f);
    e.noteOn();
    advance (e, 600, rate); // 0.6 of the 1000-step attack

    EXPECT_NEAR (e.getOutput(), 0.6f, 1e-4);
    e.noteOff();
    EXPECT_TRUE (e.isReleasing());

    const auto start = e.getOutput();
    const auto out = advance (e, 500, rate);
    EXPECT_NEAR (out.back(), start * std::pow (0.5, exponent), 1e-4);

    advance (e, 501, rate);
    EXPECT_TRUE (e.isIdle());
    EXPECT_EQ (advance (e, 1, rate)[0], 0.0f);
}

TEST (AdsrEnvelope, NoteOnDuringReleaseContinuesFromTheReleasePosition)
{
    const float rate = 1000.0f;
    AdsrEnvelope e (0.0f, 0.0f, 1.0f, 1.0f);
    e.noteOn();
    advance (e, 3, rate); // sustain at 1
    e.noteOff();
    advance (e, 700, rate); // position 0.3, output 0.3^2.378 ≈ 0.057
    EXPECT_NEAR (e.getPosition(), 0.3f, 1e-4);

    e.setParameters (0.5f, 0.0f, 1.0f, 1.0f);
    e.noteOn();
    const auto next = advance (e, 1, rate)[0];
    EXPECT_NEAR (next, 0.3 + 1.0 / 500.0, 1e-4);
}

TEST (AdsrEnvelope, NoteOffThenNoteOnJumpsBackToFullLevel)
{
    AdsrEnvelope e (0.01f, 1.0f, 0.5f, 1.0f);
    e.noteOn();
    advance (e, 10, 1000.0f);
    e.noteOff();
    e.noteOn();
    EXPECT_GE (advance (e, 1, 1000.0f)[0], 1.0f);
    EXPECT_EQ (e.getState(), AdsrEnvelope::decayState);
}

TEST (AdsrEnvelope, ResetKeepsTheLastOutputUntilTheNextAdvance)
{
    AdsrEnvelope e (0.0f, 0.0f, 0.7f, 1.0f);
    e.noteOn();
    advance (e, 3, 1000.0f);
    e.reset();
    EXPECT_TRUE (e.isIdle());
    EXPECT_EQ (e.getOutput(), 0.7f);
    EXPECT_EQ (advance (e, 1, 1000.0f)[0], 0.0f);
}

TEST (AdsrEnvelope, ZeroReleaseIdlesAtTheNextAdvanceWithUnchangedOutput)
{
    AdsrEnvelope e (0.0f, 0.0f, 0.7f, 0.0f);
    e.noteOn();
    advance (e, 3, 1000.0f);
    e.noteOff();
    EXPECT_EQ (advance (e, 1, 1000.0f)[0], 0.7f);
    EXPECT_TRUE (e.isIdle());
    EXPECT_EQ (advance (e, 1, 1000.0f)[0], 0.0f);
}

TEST (AdsrEnvelope, NoteOffIsIgnoredWhenReleasingOrIdle)
{
    AdsrEnvelope e (0.0f, 0.0f, 1.0f, 1.0f);
    e.noteOff();
    EXPECT_TRUE (e.isIdle());

    e.noteOn();
    advance (e, 3, 1000.0f);
    e.noteOff();
    advance (e, 100, 1000.0f);
    const auto position = e.getPosition();
    e.noteOff();
    EXPECT_EQ (e.getPosition(), position);
}

// A step that lands exactly on 1 ends the attack in that sample: the output never passes 1.
TEST (AdsrEnvelope, AttackEndsOnTheSampleThatReachesOne)
{
    AdsrEnvelope e (0.5f, 1.0f, 0.5f, 1.0f);   // four steps of exactly 0.25 at 8 Hz
    e.noteOn();
    const auto out = advance (e, 4, 8.0f);
    EXPECT_EQ (out, (std::vector<float> { 0.25f, 0.5f, 0.75f, 1.0f }));
    EXPECT_EQ (e.getState(), AdsrEnvelope::decayState);
    EXPECT_LT (e.getNextSample(), 1.0f);
}

// A new time or rate changes the very next step.
TEST (AdsrEnvelope, TimeAndRateChangesTakeEffectAtTheNextStep)
{
    AdsrEnvelope e (1.0f, 1.0f, 0.5f, 1.0f);
    e.noteOn();

    struct Step { float attack; float rate; };
    const Step steps[] = { { 1.0f, 100.0f }, { 1.0f, 100.0f }, { 0.5f, 100.0f }, { 0.5f, 400.0f }, { 0.25f, 400.0f } };
    float expected = 0.0f;

    for (const auto& step : steps)
    {
        e.setParameters (step.attack, 1.0f, 0.5f, 1.0f);
        expected = (float) (expected + 1.0 / (double) (step.attack * step.rate));
        e.prepare (step.rate);
        EXPECT_EQ (e.getNextSample(), expected) << step.attack << " s at " << step.rate;
    }

    // The decay's and the release's positions fall by the step of their new time at once.
    AdsrEnvelope d (0.0f, 1.0f, 0.0f, 1.0f);
    d.prepare (100.0f);
    d.noteOn();
    d.getNextSample();
    d.getNextSample();
    d.setParameters (0.0f, 0.5f, 0.0f, 1.0f);
    auto before = d.getPosition();
    d.getNextSample();
    EXPECT_EQ (d.getPosition(), (float) (before - 1.0 / (0.5f * 100.0f))) << "decay";

    d.noteOff();
    d.getNextSample();
    d.setParameters (0.0f, 0.5f, 0.0f, 0.25f);
    before = d.getPosition();
    d.getNextSample();
    EXPECT_EQ (d.getPosition(), (float) (before - 1.0 / (0.25f * 100.0f))) << "release";
}

// The curve is position^2.3784142402328, rounded to float: low positions show every digit
// of the exponent.
TEST (AdsrEnvelope, CurveIsThePowerOfItsExponentToTheBit)
{
    for (float p : { 0.001f, 0.01f, 0.02f, 0.05f, 0.1f, 0.3f, 0.7f, 0.99f })
        EXPECT_EQ (AdsrEnvelope::curve (p), (float) std::pow ((double) p, 2.3784142402328)) << p;
}
