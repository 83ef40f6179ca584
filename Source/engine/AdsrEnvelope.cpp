/*
 * Moves the envelope on by one sample, working out the step from the stage time and the rate given
 * with each call. The current stage shifts position, derives output from it and, once finished,
 * leaves the next stage to the following call. Only decay and release pass through curve().
 */
#include "AdsrEnvelope.h"

#include <cmath>

float AdsrEnvelope::curve (float p) noexcept
{
    // A negative base with a fractional exponent would give NaN, so a step past zero ends here.
    if (p <= 0.0f)
        return 0.0f;

    const auto c = (float) std::pow ((double) p, curveExponent);
    return c > 1.0f ? 1.0f : c;
}

float AdsrEnvelope::getNextSample (float rate) noexcept
{
    sampleRate = rate;

    switch (state)
    {
        case attackState:
            if (attack > 0.0f)
            {
                position = (float) (position + 1.0 / (double) (attack * rate));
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
                position = (float) (position - 1.0 / (double) (decay * rate));
                // With sustain 0.5, position 0.5 gives 0.5 * 0.192 + 0.5, about 0.596; with
                // sustain 1 the stage ends on its first sample.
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
                position = (float) (position - 1.0 / (double) (release * rate));
                // Scaled by the level noteOff() captured, so the release falls from wherever the
                // output stood.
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
            // Brings an output kept by reset() or a zero-length release down to 0.
            output = position;
            break;
    }

    return output;
}
