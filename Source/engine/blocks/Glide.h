#pragma once

#include "engine/blocks/Waveforms.h"

// One pitched oscillator's glide: the phase increment worked out for the next sample and the
// increment actually added, which approaches it. Both live as long as the voice, so a new
// note glides from the frequency the last one reached.
struct Glide
{
    float target = 0.0f;   // radians per sample, from the previous sample's pitch
    float glided = 0.0f;   // radians per sample, added to the phase

    // One sample: moves the glided increment towards the previous sample's target (or takes
    // it, when this oscillator does not glide), then keeps newTarget for the next sample.
    // Returns the increment to add now, so pitch changes are heard one sample late.
    [[gnu::always_inline]] inline float step (float newTarget, bool glides, float glideTimeMs, float sampleRate) noexcept
    {
        glided = glides ? dsp::glide (glided, target, glideTimeMs, sampleRate) : target;
        target = newTarget;
        return glided;
    }
};
