#pragma once

// The Clean engine's pitched oscillator written plainly: it keeps every naive sample and every
// discontinuity of the note, finds the discontinuities by asking of each breakpoint of the
// shaped waveform whether this sample's phase passed it, and forms each output sample as the
// naive sample `latency` back plus the residuals of every discontinuity near it, added in the
// order the discontinuities happened. Same arithmetic as BandLimitedOscillator, none of its
// rings, ranges or early exits, so the two agree bit for bit.
#include "engine/blocks/BandLimitedOscillator.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

struct ReferenceCleanOscillator
{
    static constexpr int latency = dsp::bandlimited::halfWidth;

    float phase = 0.0f;
    float output = 0.0f;
    Glide glide;

    static constexpr int pointsPerSample = dsp::bandlimited::subSamples;

    struct Discontinuity { long sample; double d, valueStep, slopeStep; bool presentHoldsBefore, previousHoldsAfter, oversampled; };
    struct Points { bool used = false; float values[pointsPerSample] {}; };

    std::vector<float> naive;                   // every naive sample since the note started (0 where oversampled)
    std::vector<Points> pointValues;            // per sample: the waveform at its points, when oversampled
    std::vector<Discontinuity> discontinuities; // in the order they happened
    float previousPhase = 0.0f;
    double previousTerm = 0.0, earlierTerm = 0.0;
    double shaped = 0.0, previousShaped = 0.0;   // Pulsewidth and Basic: the shaped phase; Synchronize: p * factor
    bool oversampled = false;
    float modulator = 0.0f;                             // as BandLimitedOscillator's, see PartnerValues
    double modulatorStep = 0.0, modulatorStepAt = 0.0;

    dsp::bandlimited::PartnerValues partnerValues (bool on) const { return { on, output, modulator, modulatorStep, modulatorStepAt }; }

    bool basicPoints = false;    // "Basic" takes the points, as BandLimitedOscillator::basicNeedsPoints decides
    bool modulationPoints = false;   // and phase modulation, as phaseModulationNeedsPoints decides
    double modulationRate = 0.0;

    void endNote()
    {
        phase = 0.0f;
        naive.clear();
        pointValues.clear();
        discontinuities.clear();
        previousTerm = earlierTerm = 0.0;
        basicPoints = modulationPoints = false;
        modulationRate = 0.0;
        modulator = 0.0f;
        modulatorStep = modulatorStepAt = 0.0;
    }

    void wrapPhase() { phase = dsp::wrapPhase (phase); }

    float targetIncrement (int octave, float transpose, float pitchBend, float voicingTranspose, float noteAngleDelta)
    {
        const auto semitones = (float) (octave * 12) + (transpose + pitchBend + voicingTranspose);
        return (float) (dsp::semitoneRatio (semitones) * noteAngleDelta);
    }

    void advance (float newTarget, bool glides, float glideTimeMs, float sampleRate)
    {
        phase = dsp::advancePhase (phase, glide.step (newTarget, glides, glideTimeMs, sampleRate));
    }

    // The unit phase's move over this sample, as BandLimitedOscillator::Step.
    struct Move { double start, end, size; bool wrapped; };

    template <typename Partner>
    float shapedWave (dsp::OscillatorWaveform waveform, dsp::Waveshaper mode, float phaseOffset, float shape, int n,
                      Partner&& partner)
    {
        auto p = phase / dsp::twoPi + phaseOffset;

        if (p > 1.0f)
            p -= 1.0f;

        const auto move = moveTo (p);
        const auto partnerIndex = BandLimitedOscillator::partnerOf (n, mode);
        const auto phaseModulated = (mode == dsp::firstPhaseModulation || mode == dsp::thirdPhaseModulation)
                                    && partner (partnerIndex).first;
        double term = 0.0, jump = 0.0, jumpAt = 0.0;
        modulatorStep = 0.0;
        float value;
        const auto first = naive.empty();
        const auto k = (double) dsp::basicShapeK (shape);
        const auto factor = dsp::synchronizeFactor (shape);

        if (mode == dsp::basicShaper)
            shaped = (double) dsp::basicShapeWithK (p, dsp::basicShapeK (shape));
        else if (mode == dsp::synchronizeShaper)
            shaped = (double) p * factor;
        else if (mode == dsp::pulsewidthShaper)
            shaped = (double) dsp::pulsewidthShape (p, shape);
        else
            shaped = (double) p;

        if (phaseModulated)
        {
            // The partner's naive value now, and its step within the sample as a jump of the term.
            const auto depth = dsp::phaseModulationDepth (shape);
            term = depth * ((double) dsp::bandlimited::modulatorOf (partner (partnerIndex)) * 0.5 + 0.5);
            jump = depth * 0.5 * dsp::bandlimited::modulatorStepOf (partner (partnerIndex));
            jumpAt = dsp::bandlimited::modulatorStepAtOf (partner (partnerIndex));
        }

        // Basic, Synchronize of a sine or triangle and phase modulation take the waveform at
        // points within the sample (from the note's second sample on); the others take the
        // naive sample.
        const auto smooth = waveform == dsp::sineWave || waveform == dsp::triangleWave;
        if (mode == dsp::basicShaper)
            basicPoints = BandLimitedOscillator::basicNeedsPoints (basicPoints, BandLimitedOscillator::basicBendOf (dsp::basicShapeK (shape)), move.size);

        if (phaseModulated)
        {
            modulationRate = BandLimitedOscillator::trackModulation (modulationRate, term - jump, previousTerm);
            modulationPoints = BandLimitedOscillator::phaseModulationNeedsPoints (modulationPoints, move.size, modulationRate);
        }
        else
            modulationRate = 0.0;

        oversampled = ! first && ((mode == dsp::basicShaper && basicPoints) || (mode == dsp::synchronizeShaper && smooth)
                                  || (phaseModulated && modulationPoints));
        Points at;

        if (oversampled)
        {
            at.used = true;

            for (int i = 0; i < pointsPerSample; ++i)
            {
                const auto x = (double) (i + 1) / pointsPerSample;
                auto unit = move.start + x * move.size;
                unit = unit > 1.0 ? unit - 1.0 : unit;
                double bent;

                if (mode == dsp::basicShaper)
                {
                    const auto bend = (unit - 0.5) * 2.0;
                    auto y = bend * (1.0 + k) / (1.0 + std::abs (bend) * k);
                    y = y >= -1.0 ? (y > 1.0 ? 1.0 : y) : -1.0;
                    bent = y * 0.5 + 0.5;
                }
                else if (mode == dsp::synchronizeShaper)
                {
                    const auto q = unit * factor;
                    bent = q > 1.0 ? q - std::floor (q) : q;
                }
                else
                {
                    // The modulation term on the parabola through its last three values, or
                    // straight to the partner's step, the jump, and straight on.
                    const auto slope = 0.5 * (term - earlierTerm);
                    const auto curve = 0.5 * (term - 2.0 * previousTerm + earlierTerm);
                    const auto u = jump != 0.0 ? move.start + x * move.size + (previousTerm + x * (term - jump - previousTerm))
                                                     + (x >= 1.0 - jumpAt ? jump : 0.0)
                                               : move.start + x * move.size + (previousTerm + x * (slope + x * curve));
                    bent = u - std::floor (u);
                }

                at.values[i] = BandLimitedOscillator::pointValue (waveform, bent);
            }

            value = 0.0f;
        }
        else if (mode == dsp::basicShaper)
            value = dsp::waveform (waveform, dsp::basicShapeWithK (p, dsp::basicShapeK (shape)) * dsp::twoPi);
        else if (mode == dsp::synchronizeShaper)
            value = dsp::waveform (waveform, dsp::synchronizeShapeWithFactor (p, dsp::synchronizeFactor (shape)) * dsp::twoPi);
        else if (mode == dsp::pulsewidthShaper)
            value = dsp::waveform (waveform, dsp::pulsewidthShape (p, shape) * dsp::twoPi);
        else if (phaseModulated)
        {
            auto q = (float) (p + term);

            if (q > 1.0f || q < 0.0f)
                q = dsp::wrapUnit (q);

            value = dsp::waveform (waveform, q * dsp::twoPi);
        }
        else
            value = dsp::waveform (waveform, p * dsp::twoPi);

        naive.push_back (value);
        pointValues.push_back (at);
        modulator = oversampled ? at.values[pointsPerSample - 1] : value;

        if (naive.size() > 1)
        {
            if (mode == dsp::basicShaper)
                findBasic (waveform, dsp::basicShapeK (shape), move);
            else if (mode == dsp::synchronizeShaper)
                findSynchronize (waveform, dsp::synchronizeFactor (shape), move);
            else if (mode == dsp::pulsewidthShaper)
                findPulsewidth (waveform, shape, move);
            else if (phaseModulated && jump != 0.0)
                findPhaseModulationJump (waveform, term, jump, jumpAt, move);
            else if (phaseModulated)
                findPhaseModulation (waveform, term, move);
            else
                findPlain (waveform, move);
        }

        earlierTerm = phaseModulated ? previousTerm + jump : 0.0;
        previousTerm = term;
        previousShaped = shaped;
        auto out = sampleAt ((long) naive.size() - 1 - latency);

        if ((mode == dsp::firstRingModulation || mode == dsp::thirdRingModulation) && partner (partnerIndex).first)
        {
            out = dsp::ringModulate (out, shape, partner (partnerIndex).second);
            modulator = dsp::ringModulate (modulator, shape, dsp::bandlimited::modulatorOf (partner (partnerIndex)));
            modulatorStep = 0.0;
        }

        previousPhase = p;
        output = out;
        return out;
    }

    float plainWave (dsp::OscillatorWaveform waveform, float phaseOffset)
    {
        auto angle = phase + phaseOffset * dsp::twoPi;

        if (angle > dsp::twoPi)
            angle -= dsp::twoPi;

        const auto p = (float) ((double) angle / (double) dsp::twoPi);
        const auto move = moveTo (p);
        oversampled = false;
        modulatorStep = 0.0;
        naive.push_back (dsp::waveform (waveform, angle));
        pointValues.push_back ({});
        modulator = naive.back();

        if (naive.size() > 1)
            findPlain (waveform, move);

        previousShaped = (double) p;
        previousPhase = p;
        output = sampleAt ((long) naive.size() - 1 - latency);
        return output;
    }

    Move moveTo (float p) const
    {
        Move m;
        m.start = (double) previousPhase;
        m.wrapped = previousPhase - p > 0.5f;
        m.end = (double) p + (m.wrapped ? 1.0 : 0.0);
        m.size = m.end - m.start;
        return m;
    }

    // The output sample at index m (negative before the note's first sample): the naive sample
    // plus, from every sample whose reach covers it in the order they happened, its points
    // through the kernel and the residuals of its discontinuities.
    float sampleAt (long m) const
    {
        using namespace dsp::bandlimited;
        const auto& t = residualTables();
        auto correction = 0.0f;

        for (auto n = m - halfWidth + 1; n <= m + halfWidth; ++n)
        {
            if (n < 0 || n >= (long) naive.size())
                continue;

            const auto j = m - n + halfWidth;

            if (pointValues[(size_t) n].used)
            {
                // The points' share is summed first, in their order, then added.
                auto share = pointValues[(size_t) n].values[0] * t.sub[0][j];

                for (int i = 1; i < pointsPerSample; ++i)
                    share += pointValues[(size_t) n].values[i] * t.sub[i][j];

                correction += share;
            }

            auto e = std::lower_bound (discontinuities.begin(), discontinuities.end(), n,
                                       [] (const Discontinuity& x, long sample) { return x.sample < sample; });

            for (; e != discontinuities.end() && e->sample == n; ++e)
            {
                const auto position = (float) e->d * (float) rows;
                const auto row = std::min ((int) position, rows - 1);
                const auto w = position - (float) row;
                const auto a = (float) e->valueStep, b = (float) e->slopeStep;

                if (e->oversampled)
                {
                    // The band-limited step and ramp minus what the points see of them, from the
                    // tables' two ends of the row's interval.
                    correction += a * (t.overStep[row][0][j] + w * (t.overStep[row][1][j] - t.overStep[row][0][j]))
                                + b * (t.overRamp[row][0][j] + w * (t.overRamp[row][1][j] - t.overRamp[row][0][j]));
                }
                else
                {
                    correction += a * (t.step[row][j] + w * (t.step[row + 1][j] - t.step[row][j]))
                                + b * (t.ramp[row][j] + w * (t.ramp[row + 1][j] - t.ramp[row][j]));
                }

                if (m == e->sample && e->presentHoldsBefore)
                    correction += a;

                if (m == e->sample - 1 && e->previousHoldsAfter)
                    correction -= a;
            }
        }

        // Before the note's first sample the naive waveform is silent, but residuals of its first
        // discontinuities reach back there.
        return (m >= 0 ? naive[(size_t) m] : 0.0f) + correction;
    }

    // A discontinuity d samples before the present sample.
    void record (int waveform, double d, double qFrom, double qTo, bool fromAbove, double gFrom, double gTo, double rate)
    {
        const auto before = dsp::bandlimited::unitWave (waveform, qFrom, fromAbove);
        const auto after = dsp::bandlimited::unitWave (waveform, qTo, ! fromAbove);
        const auto valueStep = after.value - before.value;
        const auto slopeStep = (after.slope * gTo - before.slope * gFrom) * rate;

        if (valueStep == 0.0 && slopeStep == 0.0)
            return;

        const auto closerToBefore = [&] (float v) { return std::abs ((double) v - before.value) < std::abs ((double) v - after.value); };
        const auto present = naive.back(), previous = naive[naive.size() - 2];
        discontinuities.push_back ({ (long) naive.size() - 1, d, valueStep, slopeStep,
                                     ! oversampled && d < 1.0e-3 && closerToBefore (present) && valueStep != 0.0,
                                     ! oversampled && d > 1.0 - 1.0e-3 && valueStep != 0.0 && ! closerToBefore (previous),
                                     oversampled });

        // What a carrier this oscillator modulates sees as a step of its value.
        if (valueStep != 0.0 && ! discontinuities.back().presentHoldsBefore && ! discontinuities.back().previousHoldsAfter)
        {
            modulatorStep += valueStep;
            modulatorStepAt = d;
        }
    }

    // Whether the move passed unit phase b of the unshaped cycle, and how long ago.
    static bool passes (const Move& m, double b, double& d)
    {
        const auto at = b > m.start ? b : b + 1.0;

        if (! (at > m.start && at <= m.end))
            return false;

        d = (m.end - at) / m.size;
        return true;
    }

    void findPlain (int waveform, const Move& m)
    {
        const auto points = dsp::bandlimited::breakpointsOf (waveform);
        double d;

        for (int i = 0; i < points.count; ++i)
            if (passes (m, points.at[i], d))
                record (waveform, d, points.at[i] == 0.0 ? 1.0 : points.at[i], points.at[i], false, 1.0, 1.0, m.size);
    }

    // Whether the shaped phase went past c of its cycle since the previous sample.
    bool shapedWentPast (const Move& m, double c) const
    {
        const auto to = shaped + (m.wrapped ? 1.0 : 0.0);
        const auto at = c > previousShaped ? c : c + 1.0;
        return at > previousShaped && at <= to;
    }

    // How long ago the unit phase was at b, kept within the sample.
    static double whenAt (const Move& m, double b)
    {
        const auto at = b > m.start ? b : b + 1.0;
        return std::clamp ((m.end - at) / m.size, 0.0, 0.99999999);
    }

    // Breakpoints of the pulse-width shaped cycle: where it starts, where the shaped phase
    // reaches 0.25, 0.5 and 0.75, with the shaped phase's speed on either side. A width of 0
    // or 1 leaves half the waveform, restarting at the cycle's start.
    void findPulsewidth (int waveform, float widthValue, const Move& m)
    {
        const auto w = (double) widthValue;
        struct Point { double at, from, to, gFrom, gTo; };
        double d;

        if (w >= 1.0 || w <= 0.0)
        {
            const std::vector<Point> points = w >= 1.0 ? std::vector<Point> { { 0.0, 0.5, 0.0, 0.5, 0.5 }, { 0.5, 0.25, 0.25, 0.5, 0.5 } }
                                                       : std::vector<Point> { { 0.0, 1.0, 0.5, 0.5, 0.5 }, { 0.5, 0.75, 0.75, 0.5, 0.5 } };

            for (const auto& point : points)
                if (passes (m, point.at, d))
                    record (waveform, d, point.from, point.to, false, point.gFrom, point.gTo, m.size);
            return;
        }

        const auto first = 0.5 / w, second = 0.5 / (1.0 - w);
        const Point points[] = { { 0.0, 1.0, 0.0, second, first }, { 0.5 * w, 0.25, 0.25, first, first },
                                 { w, 0.5, 0.5, first, second }, { w + 0.5 * (1.0 - w), 0.75, 0.75, second, second } };

        for (const auto& point : points)
            if (shapedWentPast (m, point.to))
                record (waveform, whenAt (m, point.at), point.from, point.to, false, point.gFrom, point.gTo, m.size);
    }

    // The waveform's breakpoints where the bent phase reaches them: x solves y (x) = 2c - 1.
    void findBasic (int waveform, float kValue, const Move& m)
    {
        const auto k = (double) kValue;

        if (! std::isfinite (k) || ! (1.0 + k > 0.0))
            return;

        const auto points = dsp::bandlimited::breakpointsOf (waveform);

        for (int i = 0; i < points.count; ++i)
        {
            const auto c = points.at[i];
            const auto y = 2.0 * c - 1.0;
            const auto x = y / (1.0 + k - std::abs (y) * k);
            const auto denominator = 1.0 + std::abs (x) * k;
            const auto g = (1.0 + k) / (denominator * denominator);

            if (shapedWentPast (m, c))
                record (waveform, whenAt (m, 0.5 + 0.5 * x), c == 0.0 ? 1.0 : c, c, false, g, g, m.size);
        }
    }

    // Hard sync along the slave's phase q = p * factor: its breakpoints before the master's
    // reset, the reset itself, then the breakpoints of the new cycle.
    void findSynchronize (int waveform, double factor, const Move& m)
    {
        if (! m.wrapped)
        {
            if (shaped > previousShaped)
                slaveBreakpoints (waveform, factor, m, previousShaped, shaped, 0.0, 1.0, true);
            return;
        }

        const auto reset = (1.0 - m.start) / m.size;

        if (factor > previousShaped)
            slaveBreakpoints (waveform, factor, m, previousShaped, factor, 1.0 - reset, reset, false);

        record (waveform, (m.end - 1.0) / m.size, factor - (std::ceil (factor) - 1.0), 0.0, false, factor, factor, m.size);

        if (shaped > 0.0)
            slaveBreakpoints (waveform, factor, m, 0.0, shaped, 0.0, 1.0 - reset, true);
    }

    // The breakpoints j + c of q within (lo, hi] ((lo, hi) before the reset), q moving steadily
    // over a stretch that ends `after` of the sample before its end and lasts `length` of it.
    void slaveBreakpoints (int waveform, double factor, const Move& m, double lo, double hi, double after, double length,
                           bool includeEnd)
    {
        const auto points = dsp::bandlimited::breakpointsOf (waveform);

        for (int i = 0; i < points.count; ++i)
        {
            const auto c = points.at[i];
            int tried = 0;

            for (double j = std::floor (lo - c) + 1.0; j <= hi - c && tried < 64; j += 1.0, ++tried)
            {
                const auto q = j + c;

                if (q > 0.0 && q < factor && (includeEnd || q < hi))
                    record (waveform, after + length * (hi - q) / (hi - lo), c == 0.0 ? 1.0 : c, c, false, factor, factor, m.size);
            }
        }
    }

    // Phase modulation: the phase on the parabola that the points follow; every breakpoint
    // c + j it passes within the sample, at each root and with the parabola's slope there.
    // A sample in which the partner stepped: the phase runs straight at rate a1, jumps by
    // `jump` at 1 - jumpAt of the sample and runs on. A breakpoint exactly at either end of the
    // jump is the jump's.
    void findPhaseModulationJump (int waveform, double term, double jump, double jumpAt, const Move& m)
    {
        const auto xj = 1.0 - jumpAt;
        const auto a0 = m.start + previousTerm;
        const auto a1 = m.size + (term - jump - previousTerm);
        const auto from = a0 + a1 * xj, to = from + jump, end = to + a1 * jumpAt;

        if (! std::isfinite (end) || a1 == 0.0)
            return;

        findStraight (waveform, a0, from, a1, 0.0, false);
        const auto up = a1 > 0.0;
        auto qFrom = from - std::floor (from), qTo = to - std::floor (to);

        if (qFrom == 0.0 && up) qFrom = 1.0;
        if (qTo == 0.0 && ! up) qTo = 1.0;

        record (waveform, jumpAt, qFrom, qTo, ! up, 1.0, 1.0, a1);
        findStraight (waveform, to, end, a1, xj, true);
    }

    // The breakpoints of the phase moving at a1 per sample from uStart (at xStart, not counted)
    // to uEnd (counted when includeEnd).
    void findStraight (int waveform, double uStart, double uEnd, double a1, double xStart, bool includeEnd)
    {
        const auto up = a1 > 0.0;
        const auto breakpoints = dsp::bandlimited::breakpointsOf (waveform);

        for (int i = 0; i < breakpoints.count; ++i)
        {
            const auto c = breakpoints.at[i];
            int found = 0;

            for (auto j = std::ceil ((up ? uStart : uEnd) - c); j <= std::floor ((up ? uEnd : uStart) - c) && found < 64; j += 1.0)
            {
                const auto level = j + c;
                const auto passed = (up ? level > uStart : level < uStart)
                                    && (includeEnd ? (up ? level <= uEnd : level >= uEnd) : (up ? level < uEnd : level > uEnd));

                if (! passed)
                    continue;

                const auto x = std::min (1.0, xStart + (level - uStart) / a1);
                ++found;
                record (waveform, 1.0 - x, c == 0.0 && up ? 1.0 : c, c == 0.0 && ! up ? 1.0 : c, ! up, 1.0, 1.0, a1);
            }
        }
    }

    void findPhaseModulation (int waveform, double term, const Move& m)
    {
        const auto a2 = 0.5 * (term - 2.0 * previousTerm + earlierTerm);
        const auto a1 = m.size + 0.5 * (term - earlierTerm);
        const auto a0 = m.start + previousTerm;
        const auto end = a0 + a1 + a2;

        if (! std::isfinite (end))
            return;

        // The phase's lowest and highest values within the sample.
        auto lo = std::min (a0, end), hi = std::max (a0, end);
        if (BandLimitedOscillator::turnsWithin (a2, a1))
        {
            const auto turn = -a1 / (2.0 * a2);
            const auto atTurn = a0 + turn * (a1 + turn * a2);
            lo = std::min (atTurn, lo);
            hi = std::max (atTurn, hi);
        }

        const auto breakpoints = dsp::bandlimited::breakpointsOf (waveform);

        for (int i = 0; i < breakpoints.count; ++i)
        {
            const auto c = breakpoints.at[i];
            int found = 0;

            // Only the levels within the phase's range (and a rounding error around it) can be met.
            for (auto j = std::ceil (lo - c - 1.0e-9); j <= std::floor (hi - c + 1.0e-9) && found < 64; j += 1.0)
            {
                double roots[2];
                const auto count = BandLimitedOscillator::rootsWithin (a2, a1, a0 - (j + c), roots);

                for (int r = 0; r < count; ++r)
                {
                    const auto rate = a1 + 2.0 * a2 * roots[r];

                    if (rate == 0.0)
                        continue;

                    const auto up = rate > 0.0;
                    ++found;
                    record (waveform, 1.0 - roots[r], c == 0.0 && up ? 1.0 : c, c == 0.0 && ! up ? 1.0 : c, ! up, 1.0, 1.0, rate);
                }
            }
        }
    }
};
