#pragma once

#include "engine/Choices.h"
#include <cmath>

// The oscillators' building blocks: fast approximations, waveform functions of an angle,
// the phase shapers and the phase advance. All are pure functions.
namespace dsp
{
    constexpr float twoPi = 6.2831855f;
    constexpr float pi = 3.1415927f;
    constexpr float halfPi = 1.5707964f;
    constexpr float threeHalfPi = 4.712389f;
    constexpr double ln2 = 0.69314718056;

    // The same result as v < lo ? lo : (hi < v ? hi : v), NaN and signed zeros included, for
    // lo <= hi; both selects look at the value already limited above.
    inline float clampf (float v, float lo, float hi) noexcept
    {
        const auto upper = hi < v ? hi : v;
        return lo > upper ? lo : upper;
    }

    // Padé approximants of exp and tan, written as the framework's fast approximations are,
    // operation for operation, so that they give the same bits. Their error is part of the
    // instrument's tuning.
    inline double fastExp (double x) noexcept
    {
        const auto numerator = 1680 + x * (840 + x * (180 + x * (20 + x)));
        const auto denominator = 1680 + x * (-840 + x * (180 + x * (-20 + x)));
        return numerator / denominator;
    }

    inline double fastTan (double x) noexcept
    {
        const auto x2 = x * x;
        const auto numerator = x * (-135135 + x2 * (17325 + x2 * (-378 + x2)));
        const auto denominator = -135135 + x2 * (62370 + x2 * (-3150 + 28 * x2));
        return numerator / denominator;
    }

    // Frequency ratio of a number of semitones, through the fast exponential.
    inline double semitoneRatio (float semitones) noexcept  { return fastExp (semitones * ln2 / 12.0); }

    // The choices' enumerators (waveforms, shapers, filter types) as the engine's own names.
    using namespace engine::choice;

    inline float sine (float x) noexcept { return std::sin (x); }

    inline float triangle (float x) noexcept
    {
        if (x <= halfPi)
            return x / halfPi;

        if (x <= threeHalfPi)
            return (float) (2.0 - 2.0 * (double) x / (double) pi);

        return x / halfPi - 4.0f;
    }

    inline float sawtooth (float x) noexcept
    {
        if (x > twoPi)
            x = std::fmod (x, twoPi);

        return x <= pi ? x / pi : x / pi - 2.0f;
    }

    inline float square (float x) noexcept { return x <= pi ? 1.0f : -1.0f; }

    // Index of "Oscillator n | Waveform"; anything unknown plays the sine.
    inline float waveform (int index, float x) noexcept
    {
        switch (index)
        {
            case triangleWave: return triangle (x);
            case sawtoothWave: return sawtooth (x);
            case squareWave:   return square (x);
            default:           return sine (x);
        }
    }

    // Adds an increment to a phase. Increments of a full cycle or more (very high notes with
    // large transpose and bend) and negative ones (a glide overshoot) advance by their part
    // within one cycle, so the once-per-sample wrap keeps the phase inside 0 to 2π.
    inline float advancePhase (float phase, float increment) noexcept
    {
        if (increment >= 0.0f && increment < twoPi)
            return phase + increment;

        auto r = std::fmod ((double) increment, (double) twoPi);

        if (r < 0.0)
            r += (double) twoPi;

        if (! std::isfinite (r))
            r = 0.0;

        return phase + (float) r;
    }

    inline float wrapPhase (float phase) noexcept
    {
        if (phase > twoPi)
            phase -= twoPi;

        // Only a corrupted phase gets here; restart the cycle rather than carry it on.
        return std::isfinite (phase) ? phase : 0.0f;
    }

    // The float remainder of a positive q by 1. Subtracting the whole part is exact for
    // floats, so this equals std::fmod (q, 1.0f) bit for bit, at a fraction of its cost.
    inline float wrapUnit (float q) noexcept { return q - std::floor (q); }

    // Shape 0.5 is the identity; above it the phase is pushed towards its ends, below it
    // towards its middle. k depends on the shape only.
    inline float basicShapeK (float h) noexcept
    {
        const auto s = (float) (((double) h - 0.5) * 2.0);
        return (float) (2.0 * s / (1.0 - (double) s));
    }

    // A NaN y (shape exactly 1 makes k infinite, shape 0 at either end of the cycle gives 0/0)
    // counts as -1, the value the limit gives for infinite k.
    inline float basicShapeWithK (float p, float k) noexcept
    {
        const auto x = (float) (((double) p - 0.5) * 2.0);
        auto y = (double) x * (1.0 + (double) k) / (1.0 + std::abs ((double) x) * (double) k);
        y = y >= -1.0 ? (y > 1.0 ? 1.0 : y) : -1.0;
        return (float) (y * 0.5 + 0.5);
    }

    // The waveform restarts 2^(4h) times per period, like a hard-synced oscillator.
    inline double synchronizeFactor (float h) noexcept { return fastExp (h * 4.0 * ln2); }

    inline float synchronizeShapeWithFactor (float p, double factor) noexcept
    {
        auto q = (float) (p * factor);
        return q > 1.0f ? wrapUnit (q) : q;
    }

    // The first half of the cycle is squeezed into the fraction w. A width of 1 keeps the
    // first branch (the second would divide by zero at the cycle's end).
    inline float pulsewidthShape (float p, float w) noexcept
    {
        if (w > p || w >= 1.0f)
            return (float) ((double) p * 0.5 / (double) w);

        return (float) (((double) p - (double) w) * 0.5 / (1.0 - (double) w) + 0.5);
    }

    // Phase modulation by a partner's last output, depth 16^h - 1 cycles.
    inline double phaseModulationDepth (float h) noexcept { return fastExp (h * 2.77258872224) - 1.0; }

    inline float phaseModulationShapeWithDepth (float p, double depth, float partnerOutput) noexcept
    {
        auto q = (float) (p + depth * ((double) partnerOutput * 0.5 + 0.5));
        return q > 1.0f ? wrapUnit (q) : q;
    }

    inline float ringModulate (float output, float h, float partnerOutput) noexcept
    {
        return (1.0f - h) * output + partnerOutput * output * h;
    }

    // One-pole approach of an increment to its target with time constant glideTime / 2π.
    // Fractions of 2 or more (very short times at low rates) would diverge: take the target.
    inline float glide (float glided, float target, float glideTimeMs, float sampleRate) noexcept
    {
        const auto samples = glideTimeMs / 1000.0f * sampleRate;

        if (! (twoPi / samples < 2.0f))
            return target;

        return glided + (target - glided) / samples * twoPi;
    }
}
