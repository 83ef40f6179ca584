#pragma once

#include "engine/blocks/AdsrEnvelope.h"

// The "Clean" engine's envelope: the times, the straight attack and the decay and release
// curves of AdsrEnvelope, with two differences that remove its clicks. A note-on restarts the
// attack from the present output, so a retrigger rises at the attack's slope instead of
// jumping to full level; and the voice lets the release run down to 0 instead of cutting it
// at a threshold (the stage ends by itself when the curve reaches 0).
class CleanEnvelope : public AdsrEnvelope
{
public:
    using AdsrEnvelope::AdsrEnvelope;

    // The attack's position is its output, so starting it at the present output keeps the
    // level continuous whatever stage is interrupted. An idle envelope is silent: it starts at 0.
    void noteOn() noexcept
    {
        if (state == idleState)
            output = 0.0f;

        position = output < 1.0f ? output : 1.0f;
        state = attackState;
    }

    float getReleaseStart() const noexcept { return releaseStart; }

    // Hand-overs when the engine changes while a note sounds: both envelopes run the same
    // stages, so each takes on the other's stage, position and level as they are, and the sound
    // goes on without a restart.
    void takeOver (const AdsrEnvelope& e) noexcept { AdsrEnvelope::operator= (e); }
    AdsrEnvelope toClassic() const noexcept { return *this; }
};
