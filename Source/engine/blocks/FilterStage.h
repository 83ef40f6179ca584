#pragma once

#include "engine/blocks/Waveforms.h"
#include <algorithm>
#include <cmath>
#include <cstring>

// The filter section's pieces: the drive stage's soft clipper, the trapezoidal state-variable
// filter stage (linear form, coefficients recomputed every sample) and the cutoff helpers.
namespace dsp
{
    // Second stage of "LP 24dB": the other half of the 4-pole Butterworth dampings.
    constexpr double lowpass24StageBDamping = 0.7653668325844906;
    constexpr float lowpass24StageADivisor = 1.8477592f;
    constexpr float lowpass12Divisor = 1.4142135f;

    // Unity gain for small signals, smooth knee, hard limit at ±1 from ±2/3 on. The float
    // 0.6666667 lies just above 2/3, so the knee's formula would take the logarithm of a
    // negative number there and give not-a-number: the limit itself starts at that value.
    inline float softClip (float v) noexcept
    {
        constexpr float twoThirds = 0.6666667f, oneThird = 0.33333334f;

        if (v >= twoThirds)
            return 1.0f;

        if (v > oneThird)
            return (float) (1.0 - fastExp (2.0 * std::log (2.0 - 3.0 * (double) v)) / 3.0);

        if (v <= -twoThirds)
            return -1.0f;

        if (v < -oneThird)
            return (float) (fastExp (2.0 * std::log (3.0 * (double) v + 2.0)) / 3.0 - 1.0);

        return 2.0f * v;
    }

    // 10^(dB / 20) through the fast exponential, limited to the 0..24 dB range.
    inline float driveGain (float driveDb) noexcept
    {
        const auto g = (float) fastExp (driveDb * 2.30258509299 / 20.0);
        return std::clamp (g, 1.0f, (float) 15.848931924611133);
    }

    // 10^(2 × resonance): the quality of stage A, 1 to 100.
    inline float resonanceQuality (float resonance) noexcept
    {
        const auto q = (float) fastExp (resonance * 2.30258509299 * 40.0 / 20.0);
        return std::clamp (q, 1.0f, 100.0f);
    }

    // Cutoff in Hz of a note number (fractional, modulation included).
    inline float cutoffFrequency (float noteNumber) noexcept
    {
        return (float) (fastExp ((double) (noteNumber - 69.0f) * ln2 / 12.0) * 440.0);
    }

    // Full keyfollow in whole semitones relative to note 48.
    inline float keyfollowFactor (float key) noexcept
    {
        const auto wholeKey = (int) key;
        const auto fk = (float) (440.0 * std::pow (2.0, (wholeKey - 69) / 12.0));
        const auto r = fk / 130.8127826502993;
        return (float) fastExp (std::log (r));
    }

    // Upper cutoff limit: 20 kHz, or just below half the voice rate when that is lower, so the
    // fast tangent stays short of its pole.
    inline float maximumCutoff (float sampleRate) noexcept
    {
        return std::min (20000.0f, 0.49f * sampleRate);
    }

    inline double prewarp (float cutoff, double sampleRate) noexcept
    {
        return fastTan ((double) cutoff / sampleRate * (double) pi);
    }

    struct FilterStage
    {
        double a1 = 0, a2 = 0, a3 = 0;
        double m0 = 0, m1 = 0, m2 = 0;
        double ic1eq = 0, ic2eq = 0;

        void setCoefficients (double g, double k) noexcept
        {
            a1 = 1.0 / ((k + g) * g + 1.0);
            a2 = g * a1;
            a3 = g * a2;
        }

        void setWeights (double w0, double w1, double w2) noexcept
        {
            m0 = w0;
            m1 = w1;
            m2 = w2;
        }

        double process (double w) noexcept
        {
            const auto difference = w - ic2eq;
            const auto band = a1 * ic1eq + a2 * difference;
            const auto low = ic2eq + a2 * ic1eq + a3 * difference;
            ic1eq = 2.0 * band - ic1eq;
            ic2eq = 2.0 * low - ic2eq;

            // A non-finite input must not stay in the integrators for good.
            if (! (std::isfinite (ic1eq) && std::isfinite (ic2eq)))
            {
                ic1eq = ic2eq = 0.0;
                return 0.0;
            }

            return m0 * w + m1 * band + m2 * low;
        }
    };

    // The two stages with their set-up for a type, a prewarped cutoff and a quality. The
    // coefficients are recomputed only when one of the three changed since the last sample,
    // and the damping only when the type or the quality did, which gives the same numbers as
    // recomputing them every sample.
    struct StateVariableFilter
    {
        FilterStage stageA, stageB;

        float process (int type, double g, float q0, float in) noexcept
        {
            if (type != lastType || std::memcmp (&q0, &lastQ0, sizeof (q0)) != 0)
            {
                lastType = type;
                lastQ0 = q0;
                damping = 1.0 / (q0 / (type == lowpass24 ? lowpass24StageADivisor : lowpass12Divisor));
                configure (type, g);
            }
            else if (std::memcmp (&g, &lastG, sizeof (g)) != 0)
            {
                configure (type, g);
            }

            if (type == lowpass24)
                return (float) stageB.process ((float) stageA.process (in));

            return (float) stageA.process (in);
        }

    private:
        int lastType = -1;
        double lastG = 0;
        float lastQ0 = 0;
        double damping = 0;

        void configure (int type, double g) noexcept
        {
            lastG = g;
            stageA.setCoefficients (g, damping);

            switch (type)
            {
                case lowpass24:
                    stageA.setWeights (0.0, 0.0, 1.0);
                    stageB.setCoefficients (g, lowpass24StageBDamping);
                    stageB.setWeights (0.0, 0.0, 1.0);
                    break;
                case bandpass12:
                    stageA.setWeights (0.0, 1.0, 0.0);
                    break;
                case highpass12:
                    stageA.setWeights (1.0, -damping, -1.0);
                    break;
                default:
                    stageA.setWeights (0.0, 0.0, 1.0);
                    break;
            }
        }
    };
}
