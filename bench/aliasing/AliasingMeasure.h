#pragma once

// The aliasing measurement: a held note's signal from 0.5 s for 2 s, a 4-term Blackman-Harris
// window, and the energy between 20 Hz and 20 kHz that lies outside +-4 bins of every harmonic,
// over the energy of the harmonics, in dB. Also the ideal waveform (its Fourier series up to
// 20 kHz, summed in double precision) and the oscillator runs that feed the measurement.
// Used by bench/aliasing and by the oscillator tests; allocation is fine here.

#include "engine/blocks/BandLimitedOscillator.h"
#include "engine/blocks/Oscillator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <utility>
#include <vector>

namespace aliasing
{
    using Complex = std::complex<double>;
    constexpr double twoPiD = 6.283185307179586;

    // Mixed-radix FFT for lengths made of small primes (2 s at 44.1, 48, 88.2 or 96 kHz).
    inline void fft (const Complex* in, int n, int stride, Complex* out)
    {
        if (n == 1)
        {
            out[0] = in[0];
            return;
        }

        int radix = 2;

        while (n % radix != 0)
            ++radix;

        const auto m = n / radix;

        for (int r = 0; r < radix; ++r)
            fft (in + r * stride, m, stride * radix, out + r * m);

        std::vector<Complex> column ((size_t) radix), roots ((size_t) radix);

        for (int r = 0; r < radix; ++r)
            roots[(size_t) r] = std::polar (1.0, -twoPiD * r / radix);

        for (int k = 0; k < m; ++k)
        {
            const auto twiddle = std::polar (1.0, -twoPiD * k / n);
            Complex t = 1.0;

            for (int r = 0; r < radix; ++r)
            {
                column[(size_t) r] = out[r * m + k] * t;
                t *= twiddle;
            }

            for (int q = 0; q < radix; ++q)
            {
                Complex sum = 0.0;

                for (int r = 0; r < radix; ++r)
                    sum += column[(size_t) r] * roots[(size_t) ((r * q) % radix)];

                out[q * m + k] = sum;
            }
        }
    }

    inline std::vector<double> powerSpectrum (const std::vector<double>& x)
    {
        const auto n = (int) x.size();
        std::vector<Complex> in ((size_t) n), out ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            const auto a = twoPiD * i / n;
            const auto w = 0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2 * a) - 0.01168 * std::cos (3 * a);
            in[(size_t) i] = x[(size_t) i] * w;
        }

        fft (in.data(), n, 1, out.data());
        std::vector<double> power ((size_t) n / 2 + 1);

        for (size_t k = 0; k < power.size(); ++k)
            power[k] = std::norm (out[k]);

        return power;
    }

    struct Result
    {
        double inharmonicDb = 0.0;            // energy outside the harmonics over theirs
        std::vector<double> harmonicEnergy;   // per harmonic, from the first
    };

    constexpr double startSeconds = 0.5, lengthSeconds = 2.0, lowHz = 20.0, highHz = 20000.0;

    // signal holds at least 2.5 s at `rate`; f0 is the note's frequency.
    inline Result measure (const std::vector<double>& signal, double rate, double f0)
    {
        const auto start = (size_t) std::lround (startSeconds * rate);
        const auto n = (size_t) std::lround (lengthSeconds * rate);
        const std::vector<double> part (signal.begin() + (long) start, signal.begin() + (long) (start + n));
        const auto power = powerSpectrum (part);
        const auto binHz = rate / (double) n;
        const auto lo = (size_t) std::ceil (lowHz / binHz), hi = (size_t) std::floor (highHz / binHz);
        const auto harmonics = (int) std::floor ((highHz + 4.0 * binHz) / f0);

        Result r;
        r.harmonicEnergy.assign ((size_t) std::max (harmonics, 0), 0.0);
        double inside = 0.0, outside = 0.0;

        for (auto k = lo; k <= hi && k < power.size(); ++k)
        {
            const auto harmonic = std::lround ((double) k * binHz / f0);
            const auto distance = std::abs ((double) k - (double) harmonic * f0 / binHz);

            if (harmonic >= 1 && distance <= 4.0)
            {
                inside += power[k];

                if (harmonic <= harmonics)
                    r.harmonicEnergy[(size_t) harmonic - 1] += power[k];
            }
            else
            {
                outside += power[k];
            }
        }

        r.inharmonicDb = 10.0 * std::log10 ((outside + 1e-300) / (inside + 1e-300));
        return r;
    }

    // The Fourier series of a periodic function of the unit phase, from midpoint samples of one
    // cycle: cosine and sine amplitudes of harmonics 1 to count.
    struct Series { std::vector<double> cosine, sine; };

    inline Series fourierSeries (const std::function<double (double)>& wave, int count)
    {
        constexpr int points = 1 << 16;
        std::vector<Complex> in (points), out (points);

        for (int i = 0; i < points; ++i)
            in[(size_t) i] = wave ((i + 0.5) / points);

        fft (in.data(), points, 1, out.data());
        Series s;

        for (int k = 1; k <= count; ++k)
        {
            // Undo the half-sample offset of the midpoints.
            const auto c = out[(size_t) k] * std::polar (1.0, twoPiD * k * 0.5 / points) * (2.0 / points);
            s.cosine.push_back (c.real());
            s.sine.push_back (-c.imag());
        }

        return s;
    }

    // The series up to 20 kHz as a signal at `rate`, in double precision.
    inline std::vector<double> synthesize (const Series& s, double f0, double rate, size_t length)
    {
        std::vector<double> x (length, 0.0);

        for (size_t k = 1; k <= s.cosine.size(); ++k)
        {
            if ((double) k * f0 > highHz)
                break;

            // a cos + b sin of the harmonic's phase, as the real part of (a - ib) e^(i phase),
            // turned one sample at a time and set exactly again every 1024 samples.
            const Complex amplitude (s.cosine[k - 1], -s.sine[k - 1]);
            const auto w = twoPiD * (double) k * f0 / rate;
            const auto turn = std::polar (1.0, w);
            Complex z;

            for (size_t i = 0; i < length; ++i)
            {
                if (i % 1024 == 0)
                    z = amplitude * std::polar (1.0, std::fmod (w * (double) i, twoPiD));

                x[i] += z.real();
                z *= turn;
            }
        }

        return x;
    }

    // One case: a carrier (the voice's oscillator 1 or 2) with a waveform and a shaper, and a
    // partner at `partnerRatio` times its frequency for the modulation modes.
    struct Case
    {
        dsp::OscillatorWaveform waveform = dsp::sawtoothWave;
        dsp::Waveshaper shaper = dsp::noShaper;
        float shape = 0.5f;
        dsp::OscillatorWaveform partnerWaveform = dsp::sineWave;
        int partnerRatio = 1;
        bool third = false;    // oscillator 3 (plainWave) instead of oscillator 2
    };

    // The carrier is oscillator 2 and reads oscillator 1 (the partner) of the same sample, as
    // the voice orders them; "3 :" modes use the same partner in the third oscillator's place.
    template <typename Oscillator>
    std::vector<float> run (const Case& c, double f0, double rate, size_t length)
    {
        Oscillator carrier, partner;
        const auto increment = (float) (twoPiD * f0 / rate);
        const auto partnerIncrement = (float) (twoPiD * f0 * c.partnerRatio / rate);
        std::vector<float> out (length);
        const auto modulated = c.shaper >= dsp::firstPhaseModulation;

        for (size_t i = 0; i < length; ++i)
        {
            if (modulated)
            {
                partner.advance (partnerIncrement, false, 0.0f, (float) rate);
                partner.plainWave (c.partnerWaveform, 0.0f);
                partner.wrapPhase();
            }

            carrier.advance (increment, false, 0.0f, (float) rate);

            if (c.third)
                out[i] = carrier.plainWave (c.waveform, 0.0f);
            else
                out[i] = carrier.shapedWave (c.waveform, c.shaper, 0.0f, c.shape, 1,
                                             [&] (int)
                                             {
                                                 if constexpr (std::is_same_v<Oscillator, BandLimitedOscillator>)
                                                     return partner.partnerValues (modulated);
                                                 else
                                                     return std::pair { modulated, partner.output };
                                             });

            carrier.wrapPhase();
        }

        return out;
    }

    // The ideal: the naive waveform as a function of the carrier's unit phase, with an ideal
    // partner, summed as its Fourier series.
    inline std::function<double (double)> idealWave (const Case& c)
    {
        return [c] (double p)
        {
            const auto partnerValue = [&]
            {
                const auto q = std::fmod (p * c.partnerRatio, 1.0);
                return dsp::waveform (c.partnerWaveform, (float) (q * twoPiD));
            };
            auto shaped = (float) p;

            switch (c.shaper)
            {
                case dsp::basicShaper:       shaped = dsp::basicShapeWithK (shaped, dsp::basicShapeK (c.shape)); break;
                case dsp::synchronizeShaper: shaped = dsp::synchronizeShapeWithFactor (shaped, dsp::synchronizeFactor (c.shape)); break;
                case dsp::pulsewidthShaper:  shaped = dsp::pulsewidthShape (shaped, c.shape); break;
                case dsp::firstPhaseModulation:
                case dsp::thirdPhaseModulation:
                    shaped = dsp::phaseModulationShapeWithDepth (shaped, dsp::phaseModulationDepth (c.shape), partnerValue());
                    break;
                case dsp::noShaper:
                case dsp::firstRingModulation:
                case dsp::thirdRingModulation:
                case dsp::numWaveshapers:
                default: break;
            }

            auto out = (double) dsp::waveform (c.waveform, shaped * (float) twoPiD);

            if (c.shaper == dsp::firstRingModulation || c.shaper == dsp::thirdRingModulation)
                out = dsp::ringModulate ((float) out, c.shape, partnerValue());

            return out;
        };
    }

    inline std::vector<double> ideal (const Case& c, double f0, double rate, size_t length)
    {
        return synthesize (fourierSeries (idealWave (c), (int) std::floor (highHz / f0)), f0, rate, length);
    }

    inline double noteHz (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }
}
