#pragma once

#include "engine/blocks/Glide.h"
#include "engine/blocks/Memo.h"
#include "engine/blocks/Waveforms.h"

#include <utility>

// One pitched oscillator's step: the increment of its pitch, the glide and phase advance, the
// phase shaper (oscillators 1 and 2), the waveform and the ring modulation. The voice limits
// the smoothed and modulated inputs and passes the partner's power and last output in.
struct PitchedOscillator
{
    float phase = 0.0f;    // radians, wrapped once per sample by wrapPhase()
    float output = 0.0f;   // the last waveform value, after ring modulation and before the level
    Glide glide;

    // The next note starts its cycle at 0; the glide and the last output carry over.
    void endNote() noexcept { phase = 0.0f; }

    // Once per sample, after the waveform has used the phase.
    void wrapPhase() noexcept { phase = dsp::wrapPhase (phase); }

    // Pure functions of values that mostly stay put from sample to sample.
    Memo<float, double> semitoneRatio, synchronizeFactor, phaseModulationDepth;
    Memo<float, float> basicShapeK;

    // The oscillator that modulates oscillator n (0 or 1) in a phase or ring modulation mode:
    // oscillator 3 for the "3 :" modes, otherwise the other one of the first two.
    static constexpr int partnerOf (int n, dsp::Waveshaper mode) noexcept
    {
        return mode == dsp::thirdPhaseModulation || mode == dsp::thirdRingModulation ? 2 : (n == 0 ? 1 : 0);
    }

    // The phase increment, in radians per sample, of a note's increment moved by the octave and
    // the semitones of the transpose, the bend and the voicing transpose, added in that order.
    [[gnu::always_inline]] inline float targetIncrement (int octave, float transpose, float pitchBend,
                                                         float voicingTranspose, float noteAngleDelta) noexcept
    {
        const auto semitones = (float) (octave * 12) + (transpose + pitchBend + voicingTranspose);
        return (float) (semitoneRatio (semitones, dsp::semitoneRatio) * noteAngleDelta);
    }

    // Adds the glided increment of the previous sample's target to the phase and keeps
    // newTarget for the next sample.
    [[gnu::always_inline]] inline void advance (float newTarget, bool glides, float glideTimeMs, float sampleRate) noexcept
    {
        phase = dsp::advancePhase (phase, glide.step (newTarget, glides, glideTimeMs, sampleRate));
    }

    // Oscillators 1 and 2: the waveform at the shaped phase, ring modulated after it. phaseOffset
    // and shape are 0 to 1. partner (int index) gives whether that oscillator is on and its last
    // output, for the index partnerOf names; it is asked only in the modulation modes.
    template <typename Partner>
    [[gnu::always_inline]] inline float shapedWave (dsp::OscillatorWaveform waveform, dsp::Waveshaper mode,
                                                    float phaseOffset, float shape, int n, Partner&& partner) noexcept
    {
        auto p = phase / dsp::twoPi + phaseOffset;

        if (p > 1.0f)
            p -= 1.0f;

        switch (mode)
        {
            case dsp::basicShaper:
                p = dsp::basicShapeWithK (p, basicShapeK (shape, dsp::basicShapeK));
                break;
            case dsp::synchronizeShaper:
                p = dsp::synchronizeShapeWithFactor (p, synchronizeFactor (shape, dsp::synchronizeFactor));
                break;
            case dsp::pulsewidthShaper:
                p = dsp::pulsewidthShape (p, shape);
                break;
            case dsp::firstPhaseModulation:
            case dsp::thirdPhaseModulation:
            {
                const auto [on, partnerOutput] = partner (partnerOf (n, mode));

                if (on)
                    p = dsp::phaseModulationShapeWithDepth (p, phaseModulationDepth (shape, dsp::phaseModulationDepth),
                                                            partnerOutput);
                break;
            }
            case dsp::noShaper:
            case dsp::firstRingModulation:   // after the waveform
            case dsp::thirdRingModulation:
            case dsp::numWaveshapers:
            default:
                break;
        }

        auto out = dsp::waveform (waveform, p * dsp::twoPi);

        if (mode == dsp::firstRingModulation || mode == dsp::thirdRingModulation)
        {
            const auto [on, partnerOutput] = partner (partnerOf (n, mode));

            if (on)
                out = dsp::ringModulate (out, shape, partnerOutput);
        }

        output = out;
        return out;
    }

    // Oscillator 3: no shaper, the phase offset added as an angle.
    [[gnu::always_inline]] inline float plainWave (dsp::OscillatorWaveform waveform, float phaseOffset) noexcept
    {
        auto angle = phase + phaseOffset * dsp::twoPi;

        if (angle > dsp::twoPi)
            angle -= dsp::twoPi;

        output = dsp::waveform (waveform, angle);
        return output;
    }
};
