#pragma once

#include "engine/blocks/Glide.h"
#include "engine/blocks/Memo.h"
#include "engine/blocks/Oscillator.h"
#include "engine/blocks/Waveforms.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

// The band-limited pitched oscillator of the Clean engine. It computes the same naive waveform as
// PitchedOscillator (same phase, same shapers, same arithmetic) and adds, at every step and every
// slope change of that waveform, the difference between a band-limited step (or ramp) and the
// naive one, placed at the discontinuity's fractional position. The band-limited step is the
// integral of a Kaiser-windowed sinc 64 samples long, so the output is the naive waveform's
// samples `latency` samples late plus those corrections, and what the voice rate cannot hold
// (above about 0.27 of it, where the oversampler's decimator would fold it into the audible band)
// is removed at the source.
namespace dsp::bandlimited
{
    constexpr int halfWidth = 32;              // samples on each side of a discontinuity
    constexpr int width = 2 * halfWidth;
    constexpr int rows = 256;                  // fractional positions per sample, interpolated linearly
    constexpr std::uint32_t ringMask = width - 1;

    // Row i holds, for the fraction d = i / rows of a sample by which the discontinuity precedes
    // a sample n, the residuals at the samples n - halfWidth ... n + halfWidth - 1 of a unit step
    // (band-limited step minus the step taken at the discontinuity, right-continuous) and of a
    // unit slope change (the integral of the step residual). Row `rows` is d = 1.
    // Shapers whose smooth parts reach past the kernel's cut-off (phase modulation, hard sync
    // of fast slaves, the steep ends of "Basic") are evaluated at this many points per sample
    // and each point is spread through the kernel; their discontinuities then take the
    // difference between the continuous band-limited step and the step as those points see it.
    constexpr int subSamples = 4;

    struct ResidualTables
    {
        float step[rows + 1][width];
        float ramp[rows + 1][width];
        float sub[subSamples][width];                 // kernel / subSamples at each point's distance
        float subStep[subSamples][width];             // the points' step response, by the first point's place
        float subRamp[subSamples][width];             // and their ramp response
        // The oversampled modes' residuals (the band-limited step or ramp minus what the points
        // see of it), computed in double: the two terms are each as large as 32 samples of the
        // ramp, so their difference taken in float would be mostly rounding. Per row interval
        // [i, i + 1] / rows the first point after the discontinuity is the same; [i][0] and
        // [i][1] hold the interval's two ends, interpolated linearly between them.
        float overStep[rows][2][width];
        float overRamp[rows][2][width];
    };

    const ResidualTables& residualTables() noexcept;

    // The kernel's normalised cut-off, for the tests: half-amplitude point and the edges.
    constexpr double cutoff = 0.222, passbandEdge = 0.17, stopbandEdge = 0.272;

    struct Side { double value, slope; };

    // What an oscillator offers the one it modulates: whether it is on and its band-limited
    // output (first, second: what ring modulation multiplies, aligned with the carrier's own
    // output), and for phase modulation its naive value of the present sample, not delayed (the
    // described engine's carrier reads its partner at that moment), with the step that value
    // took within the sample (0: none) and how long before the sample it fell.
    struct PartnerValues { bool first; float second; float modulator; double step, stepAt; };

    // A partner given as a plain (on, output) pair modulates with its output and no steps.
    template <typename R> float modulatorOf (const R& r) noexcept
    {
        if constexpr (std::is_same_v<std::decay_t<R>, PartnerValues>) return r.modulator; else return r.second;
    }

    template <typename R> double modulatorStepOf (const R& r) noexcept
    {
        if constexpr (std::is_same_v<std::decay_t<R>, PartnerValues>) return r.step; else return 0.0;
    }

    template <typename R> double modulatorStepAtOf (const R& r) noexcept
    {
        if constexpr (std::is_same_v<std::decay_t<R>, PartnerValues>) return r.stepAt; else return 0.0;
    }

    // The naive waveforms of Waveforms.h on a unit phase q in 0 to 1, with their slope per unit
    // of phase, as the limit from above or from below at their breakpoints.
    inline Side unitWave (int waveform, double q, bool fromAbove) noexcept
    {
        switch (waveform)
        {
            case sawtoothWave:
                return (q < 0.5 || (q == 0.5 && ! fromAbove)) ? Side { 2.0 * q, 2.0 } : Side { 2.0 * q - 2.0, 2.0 };
            case squareWave:
                return (q < 0.5 || (q == 0.5 && ! fromAbove)) ? Side { 1.0, 0.0 } : Side { -1.0, 0.0 };
            case triangleWave:
                if (q < 0.25 || (q == 0.25 && ! fromAbove))
                    return { 4.0 * q, 4.0 };
                if (q < 0.75 || (q == 0.75 && ! fromAbove))
                    return { 2.0 - 4.0 * q, -4.0 };
                return { 4.0 * q - 4.0, 4.0 };
            default:
            {
                constexpr double twoPiD = 6.283185307179586;
                return { std::sin (twoPiD * q), twoPiD * std::cos (twoPiD * q) };
            }
        }
    }

    // The unit phases at which a waveform steps or bends, ascending; 0 stands for the cycle's
    // end (approached from 1) meeting its start.
    struct Breakpoints { double at[2]; int count; };

    inline Breakpoints breakpointsOf (int waveform) noexcept
    {
        switch (waveform)
        {
            case sawtoothWave: return { { 0.5, 0.0 }, 1 };
            case squareWave:   return { { 0.0, 0.5 }, 2 };
            case triangleWave: return { { 0.25, 0.75 }, 2 };
            default:           return { { 0.0, 0.0 }, 0 };
        }
    }
}

// A drop-in for PitchedOscillator in the Clean engine: the same members and calls with the same
// meaning, except that `output` is band-limited and `latency` samples late. Oscillators that
// modulate each other (phase or ring modulation) are all of this type in that engine, so a
// partner's output is as late as the carrier's and ring modulation multiplies aligned signals;
// phase modulation reads the partner `latency` samples later than the described engine does.
//
// Extra state beyond PitchedOscillator's: the unit phase of the previous sample (and, in phase
// modulation, the previous modulation term), from which the discontinuities within the present
// sample and their fractional positions follow; a ring of the last `width` naive samples; and a
// ring of the corrections still to be added to the samples around the present one.
struct BandLimitedOscillator
{
    static constexpr int latency = dsp::bandlimited::halfWidth;

    float phase = 0.0f;    // radians, wrapped once per sample by wrapPhase()
    float output = 0.0f;   // band-limited, after ring modulation and before the level, `latency` late
    Glide glide;

    // Pure functions of values that mostly stay put from sample to sample.
    Memo<float, double> semitoneRatio, synchronizeFactor, phaseModulationDepth;
    Memo<float, float> basicShapeK;
    Memo<float, double> basicBend;

    // The next note starts its cycle at 0 from silence; the glide and the last output carry over.
    void endNote() noexcept
    {
        phase = 0.0f;
        primed = false;
        basicPoints = modulationPoints = false;
        modulationRate = 0.0;
        modulator = 0.0f;
        modulatorStep = modulatorStepAt = jump = jumpAt = 0.0;
        previousTerm = earlierTerm = 0.0;

        for (int i = 0; i < dsp::bandlimited::width; ++i)
            naive[i] = corrections[i] = 0.0f;
    }

    void wrapPhase() noexcept { phase = dsp::wrapPhase (phase); }

    // A change of engine while a note sounds: the phase, the last output and the glide carry
    // over; the band-limiting history starts afresh (its first `latency` samples are silent).
    void continueFrom (const PitchedOscillator& o) noexcept
    {
        endNote();
        phase = o.phase;
        output = o.output;
        glide = o.glide;
    }

    void handOver (PitchedOscillator& o) const noexcept
    {
        o.phase = phase;
        o.output = output;
        o.glide = glide;
    }

    dsp::bandlimited::PartnerValues partnerValues (bool on) const noexcept
    {
        return { on, output, modulator, modulatorStep, modulatorStepAt };
    }

    static constexpr int partnerOf (int n, dsp::Waveshaper mode) noexcept
    {
        return mode == dsp::thirdPhaseModulation || mode == dsp::thirdRingModulation ? 2 : (n == 0 ? 1 : 0);
    }

    [[gnu::always_inline]] inline float targetIncrement (int octave, float transpose, float pitchBend,
                                                         float voicingTranspose, float noteAngleDelta) noexcept
    {
        const auto semitones = (float) (octave * 12) + (transpose + pitchBend + voicingTranspose);
        return (float) (semitoneRatio (semitones, dsp::semitoneRatio) * noteAngleDelta);
    }

    [[gnu::always_inline]] inline void advance (float newTarget, bool glides, float glideTimeMs, float sampleRate) noexcept
    {
        phase = dsp::advancePhase (phase, glide.step (newTarget, glides, glideTimeMs, sampleRate));
    }

    // Oscillators 1 and 2, as PitchedOscillator::shapedWave.
    template <typename Partner>
    [[gnu::always_inline]] inline float shapedWave (dsp::OscillatorWaveform waveform, dsp::Waveshaper mode,
                             float phaseOffset, float shape, int n, Partner&& partner) noexcept
    {
        auto p = phase / dsp::twoPi + phaseOffset;

        if (p > 1.0f)
            p -= 1.0f;

        const auto step = stepFrom (p);
        oversampled = false;
        shapedNow = (double) p;
        modulatorStep = 0.0;
        jump = 0.0;

        switch (mode)
        {
            case dsp::basicShaper:
            {
                const auto k = basicShapeK (shape, dsp::basicShapeK);
                basicPoints = basicNeedsPoints (basicPoints, basicBend (k, basicBendOf), step.size);
                oversampled = primed && basicPoints;
                const auto bent = dsp::basicShapeWithK (p, k);
                shapedNow = (double) bent;

                if (oversampled)
                    spreadBasic (waveform, k, step);
                else
                    push (naiveWave (waveform, bent * dsp::twoPi));

                if (primed)
                    basicDiscontinuities (waveform, k, step);
                break;
            }
            case dsp::synchronizeShaper:
            {
                const auto factor = synchronizeFactor (shape, dsp::synchronizeFactor);

                // A fast slave's sine or triangle is smooth but beyond the kernel between the
                // resets; a sawtooth or square slave is straight there.
                oversampled = primed && (waveform == dsp::sineWave || waveform == dsp::triangleWave);
                shapedNow = (double) p * factor;

                if (oversampled)
                    spreadSynchronize (waveform, factor, step);
                else
                    push (naiveWave (waveform, dsp::synchronizeShapeWithFactor (p, factor) * dsp::twoPi));

                if (primed)
                    synchronizeDiscontinuities (waveform, factor, step);
                break;
            }
            case dsp::pulsewidthShaper:
                shapedNow = (double) dsp::pulsewidthShape (p, shape);
                push (naiveWave (waveform, (float) shapedNow * dsp::twoPi));
                if (primed) pulsewidthDiscontinuities (waveform, shape, step);
                break;
            case dsp::firstPhaseModulation:
            case dsp::thirdPhaseModulation:
            {
                const auto partnerNow = partner (partnerOf (n, mode));

                if (partnerNow.first)
                {
                    const auto depth = phaseModulationDepth (shape, dsp::phaseModulationDepth);
                    const auto term = depth * ((double) dsp::bandlimited::modulatorOf (partnerNow) * 0.5 + 0.5);
                    // A partner's step is a jump of the carrier's phase within the sample.
                    jump = depth * 0.5 * dsp::bandlimited::modulatorStepOf (partnerNow);
                    jumpAt = dsp::bandlimited::modulatorStepAtOf (partnerNow);
                    auto q = (float) (p + term);

                    // A band-limited partner may swing a little past -1; the waveform stays periodic.
                    if (q > 1.0f || q < 0.0f)
                        q = dsp::wrapUnit (q);

                    modulationRate = trackModulation (modulationRate, term - jump, previousTerm);
                    modulationPoints = phaseModulationNeedsPoints (modulationPoints, step.size, modulationRate);
                    oversampled = primed && modulationPoints;

                    if (oversampled)
                        spreadPhaseModulation (waveform, term, step);
                    else
                        push (naiveWave (waveform, q * dsp::twoPi));

                    if (primed)
                        phaseModulationDiscontinuities (waveform, term, step);

                    // The next parabola sees the terms on this side of the jump.
                    earlierTerm = previousTerm + jump;
                    previousTerm = term;
                    break;
                }

                push (naiveWave (waveform, p * dsp::twoPi));
                if (primed) plainDiscontinuities (waveform, step);
                earlierTerm = previousTerm = 0.0;
                modulationRate = 0.0;
                break;
            }
            case dsp::noShaper:
            case dsp::firstRingModulation:
            case dsp::thirdRingModulation:
            case dsp::numWaveshapers:
            default:
                push (naiveWave (waveform, p * dsp::twoPi));
                if (primed) plainDiscontinuities (waveform, step);
                break;
        }

        if (mode != dsp::firstPhaseModulation && mode != dsp::thirdPhaseModulation)
        {
            earlierTerm = previousTerm = 0.0;
            modulationRate = 0.0;
        }

        auto out = pop (p);

        if (mode == dsp::firstRingModulation || mode == dsp::thirdRingModulation)
        {
            const auto partnerNow = partner (partnerOf (n, mode));

            if (partnerNow.first)
            {
                out = dsp::ringModulate (out, shape, partnerNow.second);
                // The product's steps are not followed: a carrier it modulates sees none.
                modulator = dsp::ringModulate (modulator, shape, dsp::bandlimited::modulatorOf (partnerNow));
                modulatorStep = 0.0;
            }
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

        const auto p = (float) ((double) angle / (double) dsp::twoPi);
        const auto step = stepFrom (p);
        oversampled = false;
        modulatorStep = 0.0;
        shapedNow = (double) p;
        push (naiveWave (waveform, angle));

        if (primed)
            plainDiscontinuities (waveform, step);

        output = pop (p);
        return output;
    }

    // The unit phase's move over one sample: from `start` (the previous sample's phase) to `end`
    // (this sample's, plus 1 when the cycle wrapped), in double.
    struct Step { double start, end, size; bool wrapped; };

    // The naive sample of this step, and the position where the next discontinuity's correction
    // belongs. Exposed for the plain reference and the tests.
    float naiveSample() const noexcept { return naive[count & dsp::bandlimited::ringMask]; }

    // Adds the corrections of a value step and a slope change (per sample) of the naive waveform
    // that happened `d` samples (0 <= d < 1) before the present sample. The tables take the
    // present sample as after the step and the previous one as before it; `presentHoldsBefore`
    // and `previousHoldsAfter` say that the naive samples fell on the other side (a
    // discontinuity on or within a rounding error of a sample: the float shapers and the
    // double positions may disagree there), which moves the step by that sample.
    void addDiscontinuity (double d, double valueStep, double slopeStep, bool presentHoldsBefore,
                           bool previousHoldsAfter) noexcept
    {
        using namespace dsp::bandlimited;
        const auto& t = residualTables();
        const auto position = (float) d * (float) rows;
        auto row = (int) position;
        row = row < rows ? row : rows - 1;
        const auto w = position - (float) row;
        const auto a = (float) valueStep, b = (float) slopeStep;
        const float* s0 = t.step[row];
        const float* s1 = t.step[row + 1];
        const float* r0 = t.ramp[row];
        const float* r1 = t.ramp[row + 1];

        if (oversampled)
        {
            const float* os0 = t.overStep[row][0];
            const float* os1 = t.overStep[row][1];
            const float* or0 = t.overRamp[row][0];
            const float* or1 = t.overRamp[row][1];
            float add[width];

            for (int j = 0; j < width; ++j)
                add[j] = a * (os0[j] + w * (os1[j] - os0[j])) + b * (or0[j] + w * (or1[j] - or0[j]));

            accumulate (add);
            return;
        }

        float add[width];

        for (int j = 0; j < width; ++j)
            add[j] = a * (s0[j] + w * (s1[j] - s0[j])) + b * (r0[j] + w * (r1[j] - r0[j]));

        accumulate (add);

        if (presentHoldsBefore)
            corrections[count & ringMask] += a;

        if (previousHoldsAfter)
            corrections[(count - 1u) & ringMask] -= a;
    }

    // A discontinuity d samples back where the shaped phase leaves qFrom (reached from above
    // when fromAbove) and goes on from qTo, the shaped phase moving gFrom and gTo times the
    // unit phase's `rate` per sample on the two sides.
    [[gnu::noinline]] void discontinuity (int waveform, double d, double qFrom, double qTo, bool fromAbove,
                        double gFrom, double gTo, double rate) noexcept
    {
        const auto before = dsp::bandlimited::unitWave (waveform, qFrom, fromAbove);
        const auto after = dsp::bandlimited::unitWave (waveform, qTo, ! fromAbove);
        const auto valueStep = after.value - before.value;
        const auto slopeStep = (after.slope * gTo - before.slope * gFrom) * rate;

        if (valueStep == 0.0 && slopeStep == 0.0)
            return;

        // Only within this distance of a sample can the naive waveform's rounding put the sample
        // on the other side of the discontinuity than its position says.
        constexpr double nearSample = 1.0e-3;
        const auto closerToBefore = [&] (float v)
        {
            return std::abs ((double) v - before.value) < std::abs ((double) v - after.value);
        };
        const auto& ring = naive;
        const auto presentHoldsBefore = ! oversampled && d < nearSample && closerToBefore (ring[count & dsp::bandlimited::ringMask]);
        const auto previousHoldsAfter = ! oversampled && d > 1.0 - nearSample && valueStep != 0.0
                                        && ! closerToBefore (ring[(count - 1u) & dsp::bandlimited::ringMask]);
        addDiscontinuity (d, valueStep, slopeStep, presentHoldsBefore && valueStep != 0.0, previousHoldsAfter);

        // A step the naive samples place elsewhere (on a sample) is not offered as a step.
        if (valueStep != 0.0 && ! presentHoldsBefore && ! previousHoldsAfter)
        {
            modulatorStep += valueStep;
            modulatorStepAt = d;
        }
    }

    // A breakpoint at unit phase b (0 to 1) of the unshaped phase: whether this step crossed it,
    // and how many samples ago.
    static bool crossed (const Step& s, double b, double& d) noexcept
    {
        const auto at = b > s.start ? b : b + 1.0;

        if (! (at > s.start && at <= s.end))
            return false;

        d = (s.end - at) / s.size;
        return true;
    }

    Step stepFrom (float p) const noexcept
    {
        Step s;
        s.start = (double) previousPhase;
        // A phase offset moving back counts as no progress; only a fall by more than half a cycle
        // is the cycle's wrap.
        s.wrapped = previousPhase - p > 0.5f;
        s.end = (double) p + (s.wrapped ? 1.0 : 0.0);
        s.size = s.end - s.start;
        return s;
    }

    [[gnu::always_inline]] inline void plainDiscontinuities (int waveform, const Step& s) noexcept
    {
        const auto points = dsp::bandlimited::breakpointsOf (waveform);
        double d;

        for (int i = 0; i < points.count; ++i)
        {
            const auto c = points.at[i];

            if (crossed (s, c, d))
                discontinuity (waveform, d, c == 0.0 ? 1.0 : c, c, false, 1.0, 1.0, s.size);
        }
    }

    // Whether the shaped phase passed c (0 to 1 of its cycle) within this step, having moved
    // from the previous sample's value to this one's (plus 1 when the cycle wrapped). A shape
    // that moves the breakpoint across the phase between samples is still seen once.
    bool shapedPassed (const Step& s, double c) const noexcept
    {
        const auto to = shapedNow + (s.wrapped ? 1.0 : 0.0);
        const auto at = c > previousShaped ? c : c + 1.0;
        return at > previousShaped && at <= to;
    }

    // How long ago the unit phase was at b (0 to 1), within this step.
    static double positionOf (const Step& s, double b) noexcept
    {
        const auto at = b > s.start ? b : b + 1.0;
        const auto d = (s.end - at) / s.size;
        return d < 0.0 ? 0.0 : (d < 1.0 ? d : 0.99999999);
    }

    // "Pulsewidth": the shaped phase bends where it passes 0 and 0.5; the waveform's own
    // breakpoints at 0.25 and 0.75 fall at w / 2 and halfway through the second part.
    void pulsewidthDiscontinuities (int waveform, float width, const Step& s) noexcept
    {
        const auto w = (double) width;
        double d;

        if (w >= 1.0)
        {
            // p' = p / 2 all cycle: it falls back from 0.5 to 0 at the cycle's start.
            if (crossed (s, 0.0, d)) discontinuity (waveform, d, 0.5, 0.0, false, 0.5, 0.5, s.size);
            if (crossed (s, 0.5, d)) discontinuity (waveform, d, 0.25, 0.25, false, 0.5, 0.5, s.size);
            return;
        }

        if (w <= 0.0)
        {
            // p' = 0.5 + p / 2 all cycle: it falls back from 1 to 0.5 at the cycle's start.
            if (crossed (s, 0.0, d)) discontinuity (waveform, d, 1.0, 0.5, false, 0.5, 0.5, s.size);
            if (crossed (s, 0.5, d)) discontinuity (waveform, d, 0.75, 0.75, false, 0.5, 0.5, s.size);
            return;
        }

        const auto first = 0.5 / w, second = 0.5 / (1.0 - w);

        if (shapedPassed (s, 0.0))  discontinuity (waveform, positionOf (s, 0.0), 1.0, 0.0, false, second, first, s.size);
        if (shapedPassed (s, 0.25)) discontinuity (waveform, positionOf (s, 0.5 * w), 0.25, 0.25, false, first, first, s.size);
        if (shapedPassed (s, 0.5))  discontinuity (waveform, positionOf (s, w), 0.5, 0.5, false, first, second, s.size);
        if (shapedPassed (s, 0.75)) discontinuity (waveform, positionOf (s, w + 0.5 * (1.0 - w)), 0.75, 0.75, false, second, second, s.size);
    }

    // "Basic": a smooth bend of the phase; the waveform's breakpoints move to where the bent
    // phase reaches them, and the slope there is the bend's.
    [[gnu::always_inline]] inline void basicDiscontinuities (int waveform, float kValue, const Step& s) noexcept
    {
        const auto k = (double) kValue;

        // Shape 1 (k infinite) holds the phase at 0 and shape 0 (k = -1) at 0.5: nothing moves.
        if (! std::isfinite (k) || ! (1.0 + k > 0.0))
            return;

        const auto points = dsp::bandlimited::breakpointsOf (waveform);

        for (int i = 0; i < points.count; ++i)
        {
            const auto c = points.at[i];

            if (! shapedPassed (s, c))
                continue;

            const auto y = 2.0 * c - 1.0;
            const auto x = y / (1.0 + k - std::abs (y) * k);
            const auto denominator = 1.0 + std::abs (x) * k;
            const auto g = (1.0 + k) / (denominator * denominator);
            discontinuity (waveform, positionOf (s, 0.5 + 0.5 * x), c == 0.0 ? 1.0 : c, c, false, g, g, s.size);
        }
    }

    // "Synchronize": the slave's phase q = p * factor runs `factor` times as fast and restarts
    // at the cycle's start (the master's reset). Its breakpoints j + c are found along q's own
    // path from the previous sample, so a factor that moves between samples misses none.
    void synchronizeDiscontinuities (int waveform, double factor, const Step& s) noexcept
    {
        const auto qStart = previousShaped, qEnd = shapedNow;

        if (! s.wrapped)
        {
            if (qEnd > qStart)
                slaveBreakpoints (waveform, factor, s, qStart, qEnd, 0.0, 1.0, true);
            return;
        }

        // The reset falls `reset` of the way through the step.
        const auto reset = (1.0 - s.start) / s.size;

        if (factor > qStart)
            slaveBreakpoints (waveform, factor, s, qStart, factor, 1.0 - reset, reset, false);

        discontinuity (waveform, (s.end - 1.0) / s.size, factor - (std::ceil (factor) - 1.0), 0.0, false, factor, factor, s.size);

        if (qEnd > 0.0)
            slaveBreakpoints (waveform, factor, s, 0.0, qEnd, 0.0, 1.0 - reset, true);
    }

    // The slave's breakpoints for q in (lo, hi] (or (lo, hi) when the segment ends at the
    // master's reset) of a segment that ends `after` of the step before its end and lasts
    // `length` of it, q moving at a steady rate along it.
    void slaveBreakpoints (int waveform, double factor, const Step& s, double lo, double hi, double after,
                           double length, bool includeEnd) noexcept
    {
        const auto points = dsp::bandlimited::breakpointsOf (waveform);

        for (int i = 0; i < points.count; ++i)
        {
            const auto c = points.at[i];
            const auto last = std::floor (hi - c);

            for (auto j = std::floor (lo - c) + 1.0, n = 0.0; j <= last && n < 64.0; j += 1.0, n += 1.0)
            {
                const auto q = j + c;

                if (q <= 0.0 || q >= factor || (! includeEnd && q >= hi))
                    continue;

                const auto d = after + length * (hi - q) / (hi - lo);
                discontinuity (waveform, d, c == 0.0 ? 1.0 : c, c, false, factor, factor, s.size);
            }
        }
    }

    // Phase modulation: the shaped phase is the unit phase plus the modulation term, the term
    // on the parabola through its last three values (as the points see it). Every breakpoint
    // c + j the phase passes within the sample, either way, is a discontinuity, at the
    // parabola's root and with its slope there.
    [[gnu::always_inline]] inline void phaseModulationDiscontinuities (int waveform, double term, const Step& s) noexcept
    {
        if (jump != 0.0)
        {
            phaseModulationJump (waveform, term, s);
            return;
        }

        const auto a2 = 0.5 * (term - 2.0 * previousTerm + earlierTerm);
        const auto a1 = s.size + 0.5 * (term - earlierTerm);
        const auto a0 = s.start + previousTerm;
        const auto u1 = a0 + a1 + a2;

        if (! std::isfinite (u1))
            return;

        auto lo = a0 < u1 ? a0 : u1, hi = a0 < u1 ? u1 : a0;

        // The parabola turns within the sample only when a1 and a2 differ in sign and
        // |a1| < 2 |a2| (so the division is left to the few samples that need it).
        if (turnsWithin (a2, a1))
        {
            const auto turn = -a1 / (2.0 * a2);
            const auto ut = a0 + turn * (a1 + turn * a2);
            lo = ut < lo ? ut : lo;
            hi = ut > hi ? ut : hi;
        }

        // Most samples pass no breakpoint: the search below is left to those that may.
        const auto points = dsp::bandlimited::breakpointsOf (waveform);
        auto any = false;

        for (int i = 0; i < points.count; ++i)
            any = any || std::ceil (lo - points.at[i] - 1.0e-9) <= std::floor (hi - points.at[i] + 1.0e-9);

        if (any)
            phaseModulationCrossings (waveform, a2, a1, a0, lo, hi);
    }

    // A sample in which the partner stepped: the term runs straight to the step, jumps by
    // `jump` `jumpAt` before the sample and runs on straight; the carrier's breakpoints on both
    // sides, and the jump's own step and bend. A breakpoint exactly where the jump leaves or
    // lands belongs to the jump, so each side counts the levels strictly beyond its ends
    // (the same numbers the jump takes, so that rounding cannot count one twice).
    [[gnu::noinline]] void phaseModulationJump (int waveform, double term, const Step& s) noexcept
    {
        const auto xj = 1.0 - jumpAt;
        const auto a0 = s.start + previousTerm;
        const auto a1 = s.size + (term - jump - previousTerm);
        const auto from = a0 + a1 * xj, to = from + jump, end = to + a1 * jumpAt;

        if (! std::isfinite (end) || a1 == 0.0)
            return;

        linearCrossings (waveform, a0, from, a1, 0.0, false);
        const auto up = a1 > 0.0;
        auto qFrom = from - std::floor (from), qTo = to - std::floor (to);
        qFrom = qFrom == 0.0 && up ? 1.0 : qFrom;      // the cycle's end, reached from below
        qTo = qTo == 0.0 && ! up ? 1.0 : qTo;
        discontinuity (waveform, jumpAt, qFrom, qTo, ! up, 1.0, 1.0, a1);
        linearCrossings (waveform, to, end, a1, xj, true);
    }

    // The breakpoints the phase passes moving at a1 per sample from uStart (at xStart of the
    // sample, not counted) to uEnd (counted when includeEnd).
    void linearCrossings (int waveform, double uStart, double uEnd, double a1, double xStart, bool includeEnd) noexcept
    {
        const auto up = a1 > 0.0;
        const auto lo = up ? uStart : uEnd, hi = up ? uEnd : uStart;
        const auto points = dsp::bandlimited::breakpointsOf (waveform);

        for (int i = 0; i < points.count; ++i)
        {
            const auto c = points.at[i];
            const auto last = std::floor (hi - c);
            auto found = 0;

            for (auto j = std::ceil (lo - c); j <= last && found < 64; j += 1.0)
            {
                const auto level = j + c;
                const auto beyondStart = up ? level > uStart : level < uStart;
                const auto withinEnd = includeEnd ? (up ? level <= uEnd : level >= uEnd) : (up ? level < uEnd : level > uEnd);

                if (! beyondStart || ! withinEnd)
                    continue;

                auto x = xStart + (level - uStart) / a1;
                x = x > 1.0 ? 1.0 : x;
                ++found;
                discontinuity (waveform, 1.0 - x, c == 0.0 && up ? 1.0 : c, c == 0.0 && ! up ? 1.0 : c, ! up, 1.0, 1.0, a1);
            }
        }
    }

    [[gnu::noinline]] void phaseModulationCrossings (int waveform, double a2, double a1, double a0, double lo, double hi) noexcept
    {
        const auto points = dsp::bandlimited::breakpointsOf (waveform);

        for (int i = 0; i < points.count; ++i)
        {
            const auto c = points.at[i];
            // Only the levels within the phase's range (and a rounding error around it) can be met.
            const auto last = std::floor (hi - c + 1.0e-9);
            auto found = 0;

            for (auto j = std::ceil (lo - c - 1.0e-9); j <= last && found < 64; j += 1.0)
            {
                double roots[2];
                const auto rootCount = rootsWithin (a2, a1, a0 - (j + c), roots);

                for (int r = 0; r < rootCount; ++r)
                {
                    const auto x = roots[r];
                    const auto rate = a1 + 2.0 * a2 * x;

                    if (rate == 0.0)
                        continue;

                    const auto up = rate > 0.0;
                    ++found;
                    discontinuity (waveform, 1.0 - x, c == 0.0 && up ? 1.0 : c, c == 0.0 && ! up ? 1.0 : c, ! up,
                                   1.0, 1.0, rate);
                }
            }
        }
    }

    // "Basic" bends the phase by up to max (1 + k, 1 / (1 + k)) times; below this rate of the bent
    // phase per sample its smooth parts stay far below the voice rate's fold-over, and the naive
    // samples with the breakpoints' corrections are as clean as the points (and a fifth of the
    // price). The two thresholds keep a pitch or shape that hovers at one from switching back
    // and forth.
    static constexpr double basicPointsOn = 0.03, basicPointsOff = 0.024;

    static double basicBendOf (float kValue) noexcept
    {
        const auto k = (double) kValue;
        return ! std::isfinite (k) ? 1.0e9 : (1.0 + k > 0.0 ? std::max (1.0 + k, 1.0 / (1.0 + k)) : 1.0e9);
    }

    static bool basicNeedsPoints (bool now, double bend, double rate) noexcept
    {
        const auto fastest = bend * std::abs (rate);
        return fastest > (now ? basicPointsOff : basicPointsOn);
    }

    // Phase modulation: the modulation term's mean move per sample, whatever the partner's
    // waveform, is about twice the depth times the partner's rate; a sine partner moves it at
    // most pi / 2 times that. The carrier's fastest rate is then its own plus that much, and
    // below the threshold the sidebands that could fold back are far below the floor, so the
    // naive samples (with the breakpoints' corrections) do.
    static constexpr double modulationSmoothing = 1.0 / 64.0;
    static constexpr double modulationPointsOn = 0.2, modulationPointsOff = 0.16;

    static double trackModulation (double rate, double term, double previous) noexcept
    {
        return rate + (std::abs (term - previous) - rate) * modulationSmoothing;
    }

    static bool phaseModulationNeedsPoints (bool now, double stepSize, double rate) noexcept
    {
        const auto fastest = std::abs (stepSize) + 1.5707963267948966 * rate;
        return fastest > (now ? modulationPointsOff : modulationPointsOn);
    }

    static bool turnsWithin (double a2, double a1) noexcept
    {
        return a2 != 0.0 && (a1 > 0.0) != (a2 > 0.0) && std::abs (a1) < 2.0 * std::abs (a2);
    }

    // The roots of a2 x^2 + a1 x + a0 in (0, 1], ascending.
    static int rootsWithin (double a2, double a1, double a0, double (&roots)[2]) noexcept
    {
        double r[2];
        int n = 0;

        if (std::abs (a2) <= 1.0e-12 * std::abs (a1))
        {
            if (a1 != 0.0)
                r[n++] = -a0 / a1;
        }
        else
        {
            const auto discriminant = a1 * a1 - 4.0 * a2 * a0;

            if (discriminant >= 0.0)
            {
                const auto q = -0.5 * (a1 + (a1 >= 0.0 ? 1.0 : -1.0) * std::sqrt (discriminant));
                r[n++] = q / a2;

                if (q != 0.0)
                    r[n++] = a0 / q;
            }
        }

        if (n == 2 && r[1] < r[0])
            std::swap (r[0], r[1]);

        int found = 0;

        for (int i = 0; i < n; ++i)
            if (r[i] > 0.0 && r[i] <= 1.0 && (found == 0 || r[i] != roots[found - 1]))
                roots[found++] = r[i];

        return found;
    }

    // dsp::waveform, kept in the loop.
    [[gnu::always_inline]] static inline float naiveWave (int waveform, float x) noexcept
    {
        switch (waveform)
        {
            case dsp::triangleWave: return dsp::triangle (x);
            case dsp::sawtoothWave: return dsp::sawtooth (x);
            case dsp::squareWave:   return dsp::square (x);
            default:                return dsp::sine (x);
        }
    }

    void push (float naiveValue) noexcept
    {
        naive[count & dsp::bandlimited::ringMask] = naiveValue;
        modulator = naiveValue;
    }

    // The oversampled modes: the sample holds no naive value; the waveform at the points
    // (i + 1) / subSamples of this sample goes through the kernel instead.
    void spread (const float (&values)[dsp::bandlimited::subSamples]) noexcept
    {
        using namespace dsp::bandlimited;
        const auto& t = residualTables();
        naive[count & ringMask] = 0.0f;
        modulator = values[subSamples - 1];   // the point on the sample
        float add[width];

        for (int j = 0; j < width; ++j)
            add[j] = values[0] * t.sub[0][j];

        for (int i = 1; i < subSamples; ++i)
            for (int j = 0; j < width; ++j)
                add[j] += values[i] * t.sub[i][j];

        accumulate (add);
    }

    // Adds to the samples present - halfWidth ... present + halfWidth - 1, in two runs that
    // the compiler can vectorise (the ring wraps at most once).
    void accumulate (const float (&add)[dsp::bandlimited::width]) noexcept
    {
        using namespace dsp::bandlimited;
        const auto start = (int) ((count - (std::uint32_t) halfWidth) & ringMask);
        const auto firstRun = width - start;

        for (int j = 0; j < firstRun; ++j)
            corrections[start + j] += add[j];

        for (int j = firstRun; j < width; ++j)
            corrections[j - firstRun] += add[j];
    }

    // The unit phase at point i of the step, within the cycle.
    static double pointPhase (const Step& s, int i) noexcept
    {
        auto p = s.start + (double) (i + 1) / dsp::bandlimited::subSamples * s.size;
        return p > 1.0 ? p - 1.0 : p;
    }

    // The waveform at a point, shaped phase 0 to 1 (the sine in float, as the naive one).
    static float pointValue (int waveform, double shaped) noexcept
    {
        if (waveform != dsp::triangleWave && waveform != dsp::sawtoothWave && waveform != dsp::squareWave)
            return std::sin ((float) (shaped * 6.283185307179586));

        return (float) dsp::bandlimited::unitWave (waveform, shaped, false).value;
    }

    void spreadBasic (int waveform, float kValue, const Step& s) noexcept
    {
        float values[dsp::bandlimited::subSamples];
        const auto k = (double) kValue;

        for (int i = 0; i < dsp::bandlimited::subSamples; ++i)
        {
            const auto x = (pointPhase (s, i) - 0.5) * 2.0;
            auto y = x * (1.0 + k) / (1.0 + std::abs (x) * k);
            y = y >= -1.0 ? (y > 1.0 ? 1.0 : y) : -1.0;
            values[i] = pointValue (waveform, y * 0.5 + 0.5);
        }

        spread (values);
    }

    void spreadSynchronize (int waveform, double factor, const Step& s) noexcept
    {
        float values[dsp::bandlimited::subSamples];

        for (int i = 0; i < dsp::bandlimited::subSamples; ++i)
        {
            const auto q = pointPhase (s, i) * factor;
            values[i] = pointValue (waveform, q > 1.0 ? q - std::floor (q) : q);
        }

        spread (values);
    }

    void spreadPhaseModulation (int waveform, double term, const Step& s) noexcept
    {
        float values[dsp::bandlimited::subSamples];

        // The modulation term between samples on the parabola through its last three values:
        // a straight line would bend the phase at every sample, and with a deep modulation
        // those bends are heard.
        const auto slope = 0.5 * (term - earlierTerm);
        const auto curve = 0.5 * (term - 2.0 * previousTerm + earlierTerm);

        for (int i = 0; i < dsp::bandlimited::subSamples; ++i)
        {
            const auto x = (double) (i + 1) / dsp::bandlimited::subSamples;
            // Across a partner's step: straight to it, the jump, straight on.
            const auto u = jump != 0.0 ? s.start + x * s.size + (previousTerm + x * (term - jump - previousTerm))
                                             + (x >= 1.0 - jumpAt ? jump : 0.0)
                                       : s.start + x * s.size + (previousTerm + x * (slope + x * curve));
            values[i] = pointValue (waveform, u - std::floor (u));
        }

        spread (values);
    }

    // The band-limited sample `latency` back; its correction slot is cleared for reuse.
    float pop (float p) noexcept
    {
        const auto slot = (count - (std::uint32_t) latency) & dsp::bandlimited::ringMask;
        const auto out = naive[slot] + corrections[slot];
        corrections[slot] = 0.0f;
        ++count;
        previousPhase = p;
        previousShaped = shapedNow;
        primed = true;
        return out;
    }

    float naive[dsp::bandlimited::width] {};
    float corrections[dsp::bandlimited::width] {};
    std::uint32_t count = 0;
    float previousPhase = 0.0f;
    double previousTerm = 0.0, earlierTerm = 0.0;   // the phase modulation term one and two samples back
    double shapedNow = 0.0, previousShaped = 0.0;    // the shaped phase (Synchronize: unwrapped), this sample and the last
    bool primed = false;
    float modulator = 0.0f;                      // see PartnerValues
    double modulatorStep = 0.0, modulatorStepAt = 0.0;
    double jump = 0.0, jumpAt = 0.0;             // phase modulation: the partner's step as a jump of the term
    bool basicPoints = false;   // "Basic" takes the points (see basicNeedsPoints)
    bool modulationPoints = false;   // phase modulation takes the points (see phaseModulationNeedsPoints)
    double modulationRate = 0.0;     // the modulation term's mean move per sample
    bool oversampled = false;   // this sample is spread through the kernel point by point
};
