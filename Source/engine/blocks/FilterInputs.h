#pragma once

#include "engine/blocks/FilterStage.h"
#include "engine/blocks/Memo.h"
#include "engine/blocks/ModulationSums.h"

// The filter section around the state-variable filter: its inputs for one sample (mix, drive
// gain, resonance quality and the prewarped cutoff, from the smoothed values, the cutoff
// modulation and the key), and the drive, filter and mix of one sample.
struct FilterInputs
{
    float mix, gain, q0;
    double g;
};

struct FilterControls
{
    // Pure functions of values that mostly stay put from sample to sample.
    Memo<float, float> driveGain, resonanceQuality, cutoffFrequency, keyfollowFactor;
    Memo<float, double> prewarp;
    double sampleRate = 0.0;
    float highest = 0.0f;

    // The voice rate: the prewarp and the upper cutoff limit depend on it.
    void prepare (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        highest = dsp::maximumCutoff ((float) sampleRate);
        prewarp.invalidate();
    }

    // mix, driveDb and resonance are the smoothed values, cutoffNote the smoothed cutoff as a
    // note number and cutoffSum the cutoff modulation; key (note + bend + voicing transpose)
    // scales the cutoff when keyfollow is on.
    [[gnu::always_inline]] inline FilterInputs inputs (float mix, float driveDb, float resonance, float cutoffNote,
                                                       float cutoffSum, bool keyfollow, float key) noexcept
    {
        const auto m = modulation::cutoffSemitones (cutoffSum);

        FilterInputs f;
        f.mix = dsp::clampf (mix, 0.0f, 1.0f);
        f.gain = driveGain (driveDb, dsp::driveGain);
        f.q0 = resonanceQuality (resonance, dsp::resonanceQuality);
        auto c = cutoffFrequency (cutoffNote + m, dsp::cutoffFrequency);

        if (keyfollow)
            c = c * keyfollowFactor (key, dsp::keyfollowFactor);

        // The upper limit falls below 20 Hz only at absurd rates; this order then gives the upper one.
        c = c < 20.0f ? 20.0f : (highest < c ? highest : c);

        f.g = prewarp (c, [rate = sampleRate] (float hz) { return dsp::prewarp (hz, rate); });
        return f;
    }

    // One sample of the section: drive before the filter (or after it, backward), the filter,
    // then the undriven input mixed with the filtered signal.
    [[gnu::always_inline]] static inline float process (dsp::StateVariableFilter& stages, dsp::FilterType type,
                                                        bool backward, const FilterInputs& f, float x) noexcept
    {
        const auto in = backward ? x : dsp::softClip (x * f.gain * 0.5f);
        auto y = stages.process (type, f.g, f.q0, in);

        if (backward)
            y = dsp::softClip (y * f.gain * 0.5f);

        return x * (1.0f - f.mix) + y * f.mix;
    }
};
