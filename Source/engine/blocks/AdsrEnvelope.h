#pragma once

#include "engine/blocks/FloatPow.h"

// Attack-decay-sustain-release generator, advanced one sample at a time. The attack is a
// straight line; decay and release follow position^curveExponent.
class AdsrEnvelope
{
public:
    enum State { attackState = 0, decayState = 1, sustainState = 2, releaseState = 3, idleState = 4 };

    // Not quite 2^1.25: these digits are the tuning of the curve.
    static constexpr double curveExponent = 2.3784142402328;

    AdsrEnvelope (float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds) noexcept
        : attack (attackSeconds), decay (decaySeconds), sustain (sustainLevel), release (releaseSeconds) {}

    void setParameters (float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds) noexcept
    {
        if (attackSeconds != attack || decaySeconds != decay || releaseSeconds != release)
            stepsValid = false;

        attack = attackSeconds;
        decay = decaySeconds;
        sustain = sustainLevel;
        release = releaseSeconds;
    }

    // From a release the attack continues from the release position, not from the output.
    void noteOn() noexcept
    {
        if (state != releaseState)
        {
            output = 0.0f;
            position = 0.0f;
        }

        state = attackState;
    }

    void noteOff() noexcept
    {
        if (state < releaseState)
        {
            position = 1.0f;
            releaseStart = output;
            state = releaseState;
        }
    }

    // The output keeps its value until the next advance.
    void reset() noexcept
    {
        position = 0.0f;
        state = idleState;
    }

    // The rate of the samples to come; the steps are worked out again at the next advance.
    void prepare (float newSampleRate) noexcept
    {
        if (newSampleRate != sampleRate)
            stepsValid = false;

        sampleRate = newSampleRate;
    }

    float getNextSample() noexcept;

    int getState() const noexcept          { return state; }
    float getOutput() const noexcept       { return output; }
    float getPosition() const noexcept     { return position; }
    bool isReleasing() const noexcept      { return state == releaseState; }
    bool isBeforeRelease() const noexcept  { return state < releaseState; }
    bool isIdle() const noexcept           { return state == idleState; }

    // The curve value of a decay or release position; below 0 the stage is over.
    static float curve (float p) noexcept;

protected:
    // The Clean engine's envelope (CleanEnvelope) runs these same stages.
    int state = idleState;
    float output = 0.0f;
    float position = 0.0f;
    float releaseStart = 0.0f;
    float attack, decay, sustain, release;
    float sampleRate = 0.0f;

    // Per-sample position steps of the three timed stages at sampleRate.
    double attackStep = 0.0, decayStep = 0.0, releaseStep = 0.0;
    bool stepsValid = false;
};

inline float AdsrEnvelope::curve (float p) noexcept
{
    if (p <= 0.0f)
        return 0.0f;

    const auto c = dsp::floatPow (p, curveExponent);
    return c > 1.0f ? 1.0f : c;
}

// Inlined into the render loops: as a call it measurably slowed both the steady and the
// modulated rendering.
[[gnu::always_inline]] inline float AdsrEnvelope::getNextSample() noexcept
{
    if (! stepsValid)
    {
        stepsValid = true;
        attackStep = 1.0 / (double) (attack * sampleRate);
        decayStep = 1.0 / (double) (decay * sampleRate);
        releaseStep = 1.0 / (double) (release * sampleRate);
    }

    switch (state)
    {
        case attackState:
            if (attack > 0.0f)
            {
                position = (float) (position + attackStep);
                output = position;

                // The output of this sample may overshoot 1 by less than a step.
                if (position >= 1.0f)
                {
                    position = 1.0f;
                    state = decayState;
                }
            }
            else
            {
                position = 1.0f;
                state = decayState;
            }
            break;

        case decayState:
            if (decay > 0.0f)
            {
                position = (float) (position - decayStep);
                output = (1.0f - sustain) * curve (position) + sustain;

                if (output <= sustain)
                {
                    position = sustain;
                    state = sustainState;
                }
            }
            else
            {
                position = sustain;
                state = sustainState;
            }
            break;

        case sustainState:
            position = sustain;
            output = sustain;
            break;

        case releaseState:
            if (release > 0.0f)
            {
                position = (float) (position - releaseStep);
                output = (float) (releaseStart * (double) curve (position));

                if (output <= 0.0f)
                {
                    position = 0.0f;
                    state = idleState;
                }
            }
            else
            {
                position = 0.0f;
                state = idleState;
            }
            break;

        default:
            output = position;
            break;
    }

    return output;
}
