#pragma once

#include <cmath>
#include <cstdint>

// The last step before the host: whatever the patch, the host never receives a sample that is
// not a number or one beyond the ceiling. The ceiling, +36 dBFS, leaves every patch its sound
// (the loudest of the seeded render set peaks at 16.6 with the output gain at 0 dB); only a
// resonant filter struck or swept at extreme settings, with drive and output gain up, goes
// beyond it, and there the guard clips.
namespace outputguard
{
    constexpr float ceiling = 64.0f;

    // Replaces non-finite samples with silence and clips the rest to the ceiling. Returns how
    // many samples were not finite: the engine should make none, and tests count them.
    inline int apply (float* samples, int numSamples) noexcept
    {
        int notFinite = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];

            if (! std::isfinite (x))
            {
                samples[i] = 0.0f;
                ++notFinite;
            }
            else if (x > ceiling)
            {
                samples[i] = ceiling;
            }
            else if (x < -ceiling)
            {
                samples[i] = -ceiling;
            }
        }

        return notFinite;
    }
}
