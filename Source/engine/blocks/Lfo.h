#pragma once

#include "engine/blocks/NoteValues.h"
#include "engine/blocks/Waveforms.h"

#include <juce_core/juce_core.h>
#include <atomic>

// The voice's low-frequency oscillator: its phase, the rate from a frequency or from a note
// value at the host tempo, the fade-in, the reset at a note start, the six waves and the
// random wave's glide. Its modulated inputs (rate, pulse width, level) are limited by the
// voice, which also sends the output on to the destinations.
struct Lfo
{
    // What stays put for a render call.
    struct Settings
    {
        dsp::LfoWaveform wave = dsp::lfoSine;
        bool unipolar = false;         // "LFO | Amplitude Type" is "0 to 1"
        bool synchronize = false;      // rate and fade-in as note values at the tempo
        bool reset = false;
        float resetPoint = 0.0f;       // fraction of a cycle
        float fadeIn = 0.0f;           // "LFO | Fade In": milliseconds, or a note value's bin
        float tempo = 120.0f;          // beats per minute
        double fadeInStep = 0.0;       // progress per sample; infinite for no fade, never applied

        void setFadeInStep (double sampleRate) noexcept
        {
            fadeInStep = synchronize ? (double) (tempo / noteValues::fadeInLength (fadeIn)) / sampleRate
                                     : 1.0 / ((double) fadeIn * sampleRate / 1000.0);
        }
    };

    // The random wave's last value, one for the whole process unless the caller hands process()
    // a store of its own (a processor that must not hear other instances does).
    static inline std::atomic<float> randomValue { 0.0f };

    float phase = 0.0f;            // radians, wrapped once per sample by wrapPhase()
    float fadeInProgress = 0.0f;   // 0 at a retriggering note start, rising to 1
    float heldValue = 0.0f;        // the random wave's raw value of the previous sample
    float smoothedValue = 0.0f;    // the random wave after its glide

    // A retriggering note start: the fade-in begins again.
    void startNote() noexcept { fadeInProgress = 0.0f; }

    // The end of a sample that does not end the note.
    void wrapPhase() noexcept { phase = dsp::wrapPhase (phase); }

    // One sample. rate is the limited rate value (hertz, or a note value's bin), pulseWidth and
    // level are limited to 0 to 1; noteStarted is consumed by a reset once Envelope 1 has left
    // its attack. Returns the output, -1 to 1.
    [[gnu::always_inline]] inline float process (const Settings& s, float rate, float pulseWidth, float level,
                                                 bool& noteStarted, bool envelope1Attacking,
                                                 double sampleRate, juce::Random& generator,
                                                 std::atomic<float>& lastRandomValue = randomValue) noexcept
    {
        if (noteStarted && s.reset && ! envelope1Attacking)
        {
            phase = s.resetPoint * dsp::twoPi;
            noteStarted = false;
        }

        const auto cyclesPerSecond = s.synchronize ? s.tempo / noteValues::frequencyLength (rate) : rate;
        const auto increment = (double) cyclesPerSecond / sampleRate * (double) dsp::twoPi;
        fadeInProgress = (float) (fadeInProgress + s.fadeInStep);

        if (increment >= 0.0 && increment < (double) dsp::twoPi)
            phase = (float) (phase + increment);
        else
            phase = dsp::advancePhase (phase, (float) increment);

        auto u = s.wave == dsp::lfoRandom ? randomWave (cyclesPerSecond, pulseWidth, (float) sampleRate, generator, lastRandomValue)
                                  : wave (s.wave, dsp::pulsewidthShape (phase / dsp::twoPi, pulseWidth) * dsp::twoPi);

        if (s.unipolar)
            u = u * 0.5f + 0.5f;

        if (s.fadeIn > 0.0f)
        {
            if (fadeInProgress >= 1.0f)
                fadeInProgress = 1.0f;

            level *= fadeInProgress;
        }

        return dsp::clampf (u * level, -1.0f, 1.0f);
    }

    // The shaped waves of an angle; an unknown wave plays the sine.
    static float wave (dsp::LfoWaveform which, float x) noexcept
    {
        switch (which)
        {
            case dsp::lfoTriangle: return dsp::triangle (x);
            case dsp::lfoRampUp:   return x / dsp::pi - 1.0f;
            case dsp::lfoRampDown: return -(x / dsp::pi - 1.0f);
            case dsp::lfoSquare:   return dsp::square (x);
            case dsp::lfoSine:
            case dsp::lfoRandom:
            case dsp::numLfoWaveforms:
            default:               return dsp::sine (x);
        }
    }

private:
    // A new value each time the phase passes the end of a cycle (before the wrap), then a
    // one-pole glide towards the previous sample's value with time constant pulseWidth /
    // cyclesPerSecond seconds.
    float randomWave (float cyclesPerSecond, float pulseWidth, float sampleRate, juce::Random& generator,
                      std::atomic<float>& lastRandomValue) noexcept
    {
        float raw;

        if (phase > dsp::twoPi)
        {
            const auto r = generator.nextInt() & 0x7fffffff;
            raw = (float) (r * 9.313225750491594e-10 - 1.0);
            lastRandomValue.store (raw, std::memory_order_relaxed);
        }
        else
        {
            raw = lastRandomValue.load (std::memory_order_relaxed);
        }

        const auto h = heldValue;
        auto y = smoothedValue;
        const auto t = (1000.0f / cyclesPerSecond) * pulseWidth * dsp::twoPi;
        const auto samples = t / 1000.0f * sampleRate;

        // A time constant of a sample or less (a pulse width near 0) takes the value at once.
        if (t > 0.0f && dsp::twoPi / samples < 1.0f)
            y = y + (h - y) / samples * dsp::twoPi;
        else
            y = h;

        smoothedValue = std::isfinite (y) ? y : 0.0f;
        heldValue = raw;
        return smoothedValue;
    }
};
