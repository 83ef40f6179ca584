#pragma once

#include "engine/blocks/AdsrEnvelope.h"

// The "Clean" engine's envelope: the times, the straight attack and the decay and release
// curves of AdsrEnvelope, with two differences that remove its clicks. A note-on restarts the
// attack from the present output, so a retrigger rises at the attack's slope instead of
// jumping to full level; and the voice lets the release run down to 0 instead of cutting it
// at a threshold (the stage ends by itself when the curve reaches 0).
class CleanEnvelope
{
public:
    using State = AdsrEnvelope::State;
    static constexpr auto attackState = AdsrEnvelope::attackState;
    static constexpr auto decayState = AdsrEnvelope::decayState;
    static constexpr auto sustainState = AdsrEnvelope::sustainState;
    static constexpr auto releaseState = AdsrEnvelope::releaseState;
    static constexpr auto idleState = AdsrEnvelope::idleState;

    CleanEnvelope (float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds) noexcept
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

    // The attack's position is its output, so starting it at the present output keeps the
    // level continuous whatever stage is interrupted. An idle envelope is silent: it starts at 0.
    void noteOn() noexcept
    {
        if (state == idleState)
            output = 0.0f;

        position = output < 1.0f ? output : 1.0f;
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
    float getReleaseStart() const noexcept { return releaseStart; }
    bool isReleasing() const noexcept      { return state == releaseState; }
    bool isBeforeRelease() const noexcept  { return state < releaseState; }
    bool isIdle() const noexcept           { return state == idleState; }

    // Hand-overs when the engine changes while a note sounds: each envelope takes on the
    // other's stage, position and level, so the sound goes on without a restart.
    void takeOver (const AdsrEnvelope&) noexcept;
    // AdsrEnvelope only moves through its own stages, so it is led there: a fresh one is
    // driven by steps of chosen sizes to this envelope's stage and position. Its times and
    // rate are left arbitrary (the same whatever this envelope's rate): the voice prepares it
    // and sets its times before the next advance.
    AdsrEnvelope toClassic() const noexcept;

private:
    int state = idleState;
    float output = 0.0f;
    float position = 0.0f;
    float releaseStart = 0.0f;
    float attack, decay, sustain, release;
    float sampleRate = 0.0f;

    double attackStep = 0.0, decayStep = 0.0, releaseStep = 0.0;
    bool stepsValid = false;
};

[[gnu::always_inline]] inline float CleanEnvelope::getNextSample() noexcept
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
                output = (1.0f - sustain) * AdsrEnvelope::curve (position) + sustain;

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
                output = (float) (releaseStart * (double) AdsrEnvelope::curve (position));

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

inline void CleanEnvelope::takeOver (const AdsrEnvelope& e) noexcept
{
    state = e.getState();
    output = e.getOutput();
    position = e.getPosition();

    // In a release the output is releaseStart times the curve of the position.
    const auto c = AdsrEnvelope::curve (position);
    releaseStart = state == releaseState && c > 0.0f ? output / c : output;
}

inline AdsrEnvelope CleanEnvelope::toClassic() const noexcept
{
    AdsrEnvelope e (0.0f, 0.0f, sustain, 0.0f);
    constexpr auto rate = 1.0f;
    e.prepare (rate);

    auto advanceWith = [&e] (float a, float d, float s, float r)
    {
        e.setParameters (a, d, s, r);
        e.getNextSample();
    };
    auto secondsForStep = [] (float amount) { return amount > 0.0f ? 1.0f / (amount * rate) : 0.0f; };

    // Attack from 0 to a level in one advance (a level of 0 needs none).
    auto riseTo = [&] (float level)
    {
        e.noteOn();
        if (level > 0.0f)
            advanceWith (secondsForStep (level), 0.0f, sustain, 0.0f);
    };

    switch (state)
    {
        case attackState:
            riseTo (position);
            break;

        case decayState:
            e.noteOn();
            advanceWith (0.0f, 0.0f, sustain, 0.0f);   // attack 0: position 1, in decay

            if (position < 1.0f)
                advanceWith (0.0f, secondsForStep (1.0f - position), sustain, 0.0f);
            break;

        case sustainState:
            e.noteOn();
            advanceWith (0.0f, 0.0f, sustain, 0.0f);   // to decay
            advanceWith (0.0f, 0.0f, sustain, 0.0f);   // to sustain
            advanceWith (0.0f, 0.0f, sustain, 0.0f);   // the sustain level as output
            break;

        case releaseState:
            riseTo (releaseStart);
            e.noteOff();

            if (position < 1.0f && position > 0.0f)
                advanceWith (0.0f, 0.0f, sustain, secondsForStep (1.0f - position));
            break;

        default:
            break;
    }

    return e;
}
