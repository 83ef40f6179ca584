#include <gtest/gtest.h>
#include "../ReferenceBlocks.h"

#include <cmath>
#include <complex>
#include <vector>

using namespace dsp;

TEST (FilterStage, SoftClipperRegions)
{
    struct Case { float v; double expected; };
    const Case cases[] = {
        { 1.0f, 1.0 },                                   // above 2/3
        { 0.7f, 1.0 },
        { 0.5f, 1.0 - std::pow (2.0 - 1.5, 2) / 3.0 },  // knee
        { 0.4f, 1.0 - std::pow (2.0 - 1.2, 2) / 3.0 },
        { 0.2f, 0.4 },                                   // linear, gain 2
        { 0.0f, 0.0 },
        { -0.2f, -0.4 },
        { -0.5f, std::pow (-1.5 + 2.0, 2) / 3.0 - 1.0 }, // knee
        { -0.7f, -1.0 },                                 // below -2/3
        { -5.0f, -1.0 },
    };

    for (auto c : cases)
        EXPECT_NEAR (softClip (c.v), c.expected, 1e-5) << c.v;

    // The knee from just past ±1/3 follows its parabola to a float's precision, so the knee
    // starts where the line ends and nowhere later.
    for (const float v : { 0.3335f, 0.335f, 0.338f, 0.34f, 0.35f, 0.45f })
    {
        const auto knee = std::pow (2.0 - 3.0 * (double) v, 2.0) / 3.0;
        EXPECT_NEAR (softClip (v), 1.0 - knee, 2e-7) << v;
        EXPECT_NEAR (softClip (-v), knee - 1.0, 2e-7) << -v;
    }
    for (const float v : { 0.1f, 0.333f, 0.3333333f })
    {
        EXPECT_EQ (softClip (v), 2.0f * v) << v;
        EXPECT_EQ (softClip (-v), -2.0f * v) << -v;
    }

    // The pieces meet at ±1/3. Just inside ±2/3 the fast exponential of a large negative
    // argument is far from 0, which leaves a small step there.
    EXPECT_NEAR (softClip (0.33333334f + 1e-4f), softClip (0.33333334f - 1e-4f), 1e-3);
    EXPECT_NEAR (softClip (-0.33333334f + 1e-4f), softClip (-0.33333334f - 1e-4f), 1e-3);
    const double v = 0.6666f, x = 2.0 * std::log (2.0 - 3.0 * v);
    const double fastExp = (1680 + 840 * x + 180 * x * x + 20 * x * x * x + x * x * x * x)
                         / (1680 - 840 * x + 180 * x * x - 20 * x * x * x + x * x * x * x);
    EXPECT_NEAR (softClip (0.6666f), 1.0 - fastExp / 3.0, 1e-6);
    EXPECT_NEAR (softClip (-0.6666f), fastExp / 3.0 - 1.0, 1e-6);
}

// The limit's own constant lies just above 2/3, where the knee's formula has no value: there,
// and everywhere near the corners, the clipper gives a number within ±1.
TEST (FilterStage, SoftClipperIsFiniteAtItsCorners)
{
    EXPECT_EQ (softClip (0.6666667f), 1.0f);
    EXPECT_EQ (softClip (-0.6666667f), -1.0f);

    for (const float corner : { 0.6666667f, -0.6666667f, 0.33333334f, -0.33333334f })
    {
        auto v = corner;
        for (int step = 0; step < 64; ++step)
            v = std::nextafter (v, 0.0f);

        for (int step = 0; step < 128; ++step, v = std::nextafter (v, 2.0f * corner))
        {
            const auto y = softClip (v);
            ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 1.0f) << "softClip (" << v << ") = " << y;
        }
    }
}

TEST (FilterStage, DriveAndResonanceCurves)
{
    EXPECT_EQ (driveGain (0.0f), 1.0f);
    EXPECT_NEAR (driveGain (6.0f), std::pow (10.0, 6.0 / 20.0), 1e-3);
    EXPECT_NEAR (driveGain (24.0f), 15.8489, 0.02);
    EXPECT_LE (driveGain (24.0f), 15.848932f);

    EXPECT_EQ (resonanceQuality (0.0f), 1.0f);
    EXPECT_NEAR (resonanceQuality (0.5f), 10.0, 0.01);
    // The fast exponential leaves the top of the range about 6 % short of 100.
    const double x = 2.30258509299 * 2.0;
    EXPECT_NEAR (resonanceQuality (1.0f), (1680 + 840 * x + 180 * x * x + 20 * x * x * x + x * x * x * x)
                                          / (1680 - 840 * x + 180 * x * x - 20 * x * x * x + x * x * x * x), 1e-4);
    EXPECT_LE (resonanceQuality (1.0f), 100.0f);
}

TEST (FilterStage, CutoffFromNoteNumberAndItsLimit)
{
    EXPECT_NEAR (cutoffFrequency (69.0f), 440.0, 1e-3);
    EXPECT_NEAR (cutoffFrequency (81.0f), 880.0, 0.1);
    // An amount of 100 moves 119.5894 semitones: from 20 Hz to about 20 kHz.
    const auto twenty = 12.0f * std::log2 (20.0f / 440.0f) + 69.0f;
    EXPECT_NEAR (std::log2 (20.0 * std::pow (2.0, 119.5894 / 12.0) / 20000.0), 0.0, 1e-3);
    EXPECT_GT (cutoffFrequency (twenty), 19.9f);

    EXPECT_EQ (maximumCutoff (96000.0f), 20000.0f);
    EXPECT_EQ (maximumCutoff (44100.0f), 20000.0f);
    EXPECT_LT (maximumCutoff (32000.0f), 16000.0f);
    // The fast tangent stays finite and positive right up to that limit.
    for (float rate : { 16000.0f, 32000.0f, 40000.0f, 44100.0f })
    {
        const auto g = prewarp (maximumCutoff (rate), rate);
        EXPECT_TRUE (std::isfinite (g) && g > 0.0) << rate;
    }
}

TEST (FilterStage, KeyfollowInWholeSemitonesRelativeToNote48)
{
    EXPECT_NEAR (keyfollowFactor (48.0f), 1.0, 1e-6);
    EXPECT_NEAR (keyfollowFactor (60.0f), 2.0, 1e-4);     // 1000 Hz at note 60 becomes about 2000 Hz
    EXPECT_EQ (keyfollowFactor (60.5f), keyfollowFactor (60.0f));
    EXPECT_EQ (keyfollowFactor (59.5f), keyfollowFactor (59.0f));
    // Through the fast exponential note 127 comes out about 5.7 % low.
    EXPECT_NEAR (keyfollowFactor (127.0f) / std::pow (2.0, 79.0 / 12.0), 1.0 - 0.057, 0.003);
}

// The bilinear transform's prewarp, g = tan(π c / rate). Well below the pole the fast tangent
// is exact to the last digits, and π, taken as a float, is off by 3e-8: a π short by a
// millionth already fails.
TEST (FilterStage, PrewarpIsTheTangentOfPiCutoffOverRate)
{
    struct Case { float cutoff; double rate; };
    for (const auto c : { Case { 20.0f, 44100.0 }, Case { 440.0f, 48000.0 }, Case { 1000.0f, 96000.0 },
                          Case { 2500.0f, 88200.0 }, Case { 5000.0f, 48000.0 }, Case { 8000.0f, 192000.0 } })
    {
        const auto expected = std::tan (3.14159265358979323846 * (double) c.cutoff / c.rate);
        EXPECT_NEAR (prewarp (c.cutoff, c.rate), expected, 1e-7 * expected) << c.cutoff << " Hz at " << c.rate;
    }
}

namespace
{
    // Steady-state peak gain of the filter type for a sine at f.
    double measureGain (int type, double cutoff, double f, double rate, float q0 = 1.0f)
    {
        FilterStage a, b;
        const auto g = prewarp ((float) cutoff, rate);
        const int settle = (int) rate / 2, measure = (int) rate / 4;
        double peak = 0;

        for (int i = 0; i < settle + measure; ++i)
        {
            const auto x = (float) std::sin (2.0 * M_PI * f * i / rate);
            const auto y = filterSample (a, b, type, g, q0, x);
            if (i >= settle)
                peak = std::max (peak, (double) std::abs (y));
        }
        return peak;
    }
}

TEST (FilterStage, TypesMatchButterworthMagnitudes)
{
    const double rate = 96000.0, fc = 1000.0;
    const auto omega = [&] (double f) { return std::tan (M_PI * f / rate) / std::tan (M_PI * fc / rate); };
    const double k12 = std::sqrt (2.0);

    struct Case { int type; double f; };
    const Case cases[] = {
        { lowpass24, 250 }, { lowpass24, 1000 }, { lowpass24, 2000 }, { lowpass24, 4000 },
        { lowpass12, 250 }, { lowpass12, 1000 }, { lowpass12, 4000 },
        { bandpass12, 250 }, { bandpass12, 1000 }, { bandpass12, 4000 },
        { highpass12, 250 }, { highpass12, 1000 }, { highpass12, 4000 },
    };

    for (auto c : cases)
    {
        const auto w = omega (c.f);
        double expected = 0;
        switch (c.type)
        {
            case lowpass24:  expected = 1.0 / std::sqrt (1.0 + std::pow (w, 8)); break;
            case lowpass12:  expected = 1.0 / std::sqrt (1.0 + std::pow (w, 4)); break;
            case bandpass12: expected = w / std::sqrt (std::pow (1 - w * w, 2) + k12 * k12 * w * w); break;
            case highpass12: expected = w * w / std::sqrt (1.0 + std::pow (w, 4)); break;
        }

        const auto measured = measureGain (c.type, fc, c.f, rate);
        EXPECT_NEAR (20 * std::log10 (measured), 20 * std::log10 (expected), 0.1) << c.type << " at " << c.f;
    }
}

TEST (FilterStage, ResonanceRaisesTheCutoffGain)
{
    // Resonance 0.5 gives quality 10: the 12 dB lowpass peaks at q12 = 10/√2 at the cutoff.
    const auto q0 = resonanceQuality (0.5f);
    const auto gain = measureGain (lowpass12, 1000.0, 1000.0, 96000.0, q0);
    EXPECT_NEAR (gain, q0 / 1.4142135, 0.05 * q0);
}

TEST (FilterStage, NonFiniteInputDoesNotStayInTheState)
{
    FilterStage a, b;
    const auto g = prewarp (1000.0f, 96000.0);
    filterSample (a, b, lowpass24, g, 1.0f, std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isfinite (a.ic1eq) && std::isfinite (a.ic2eq) && std::isfinite (b.ic1eq) && std::isfinite (b.ic2eq));
    EXPECT_TRUE (std::isfinite (filterSample (a, b, lowpass24, g, 1.0f, 0.5f)));
}

// The filter the voice runs keeps its set-up from sample to sample; every change of type,
// cutoff or quality must reach the stages at once, exactly as a fresh set-up would.
TEST (FilterStage, KeptSetUpFollowsEveryChange)
{
    struct Segment { int type; float cutoff; float q0; };
    const Segment segments[] = {
        { lowpass24, 1000.0f, 1.0f }, { lowpass24, 1000.0f, 8.0f }, { highpass12, 1000.0f, 8.0f },
        { highpass12, 3000.0f, 8.0f }, { bandpass12, 3000.0f, 2.0f }, { lowpass12, 3000.0f, 2.0f },
        { lowpass24, 500.0f, 2.0f }, { lowpass24, 500.0f, 1.0f },
    };

    StateVariableFilter kept;
    FilterStage a, b;
    int sample = 0;

    for (const auto& segment : segments)
    {
        const auto g = prewarp (segment.cutoff, 96000.0);

        for (int i = 0; i < 64; ++i, ++sample)
        {
            const auto x = (float) std::sin (0.05 * sample) * 0.8f;
            const auto expected = filterSample (a, b, segment.type, g, segment.q0, x);
            ASSERT_EQ (kept.process (segment.type, g, segment.q0, x), expected) << "sample " << sample;
        }
    }
}

// The four-pole lowpass is two Butterworth sections with dampings 2 cos (kπ/8), k = 1 and 3;
// the two-pole types use k = 2 (√2). The stored digits are the filter's tuning: they stay as
// they are, each within float precision of its definition.
TEST (FilterStage, DampingsAreTheButterworthOnes)
{
    struct Case { const char* what; double stored; int k; double tolerance; };
    const Case cases[] = {
        { "LP 24dB stage A", (double) lowpass24StageADivisor, 1, 2.5e-7 },
        { "LP 24dB stage B", lowpass24StageBDamping,          3, 4.0e-8 },
        { "12 dB types",     (double) lowpass12Divisor,       2, 3.0e-8 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (c.stored, 2.0 * std::cos (c.k * M_PI / 8.0), c.tolerance) << c.what;

    // To the last bit, as the code keeps them.
    EXPECT_EQ (lowpass12Divisor, (float) std::sqrt (2.0));
    EXPECT_EQ (lowpass24StageADivisor, 1.8477592f);
    EXPECT_EQ (lowpass24StageBDamping, 0.7653668325844906);
}

namespace
{
    // The response of the trapezoidal state-variable filter is the analog prototype's under
    // the bilinear transform s = (1/g)(1 - 1/z)/(1 + 1/z), with g the prewarped cutoff.
    std::complex<double> analogResponse (int type, std::complex<double> s, double q0)
    {
        const auto section = [&s] (double k) { return 1.0 / (s * s + k * s + 1.0); };
        const auto k12 = std::sqrt (2.0) / q0;

        switch (type)
        {
            case lowpass24:  return section (2.0 * std::cos (M_PI / 8.0) / q0) * section (2.0 * std::cos (3.0 * M_PI / 8.0));
            case bandpass12: return s * section (k12);
            case highpass12: return s * s * section (k12);
            default:         return section (k12);
        }
    }
}

// The impulse response's spectrum against the analytic one: tight enough that a change of
// 0.5 % in any coefficient, damping or weight shows.
TEST (FilterStage, ResponseIsTheBilinearButterworthOne)
{
    const double rate = 96000.0;
    struct Case { int type; float cutoff; float q0; };
    const Case cases[] = {
        { lowpass24, 800.0f, 1.0f }, { lowpass24, 6000.0f, 2.5f },
        { lowpass12, 800.0f, 1.0f }, { lowpass12, 6000.0f, 4.0f },
        { bandpass12, 800.0f, 1.0f }, { bandpass12, 6000.0f, 3.0f },
        { highpass12, 800.0f, 1.0f }, { highpass12, 6000.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        const auto g = prewarp (c.cutoff, rate);
        StateVariableFilter filter;
        std::vector<double> h (1 << 15);

        for (size_t n = 0; n < h.size(); ++n)
            h[n] = filter.process (c.type, g, c.q0, n == 0 ? 1.0f : 0.0f);

        for (double ratio : { 0.25, 0.5, 0.9, 1.0, 1.1, 2.0, 4.0 })
        {
            const auto w = 2.0 * M_PI * c.cutoff * ratio / rate;
            std::complex<double> measured = 0.0;

            for (size_t n = 0; n < h.size(); ++n)
                measured += h[n] * std::polar (1.0, -w * (double) n);

            const auto zInverse = std::polar (1.0, -w);
            const auto s = (1.0 - zInverse) / (g * (1.0 + zInverse));
            const auto expected = analogResponse (c.type, s, c.q0);

            EXPECT_LT (std::abs (measured - expected), 2.0e-4 * std::abs (expected) + 1.0e-6)
                << "type " << c.type << ", cutoff " << c.cutoff << ", q " << c.q0 << ", at " << ratio << " × cutoff: "
                << std::abs (measured) << " against " << std::abs (expected);
        }
    }
}

// Keyfollow takes the key's whole semitones towards zero: a key bent or transposed below 0
// moves by whole semitones too, -0.5 counting as 0 and -1.5 as -1.
TEST (FilterStage, KeyfollowOfNegativeAndFractionalKeys)
{
    for (float key : { -64.0f, -40.25f, -12.75f, -1.5f, -1.0f, -0.5f, -0.0f, 0.0f, 0.75f, 11.5f, 47.99f, 48.0f, 48.5f, 90.0f })
    {
        const auto whole = std::trunc ((double) key);
        const auto expected = dsp::fastExp ((whole - 48.0) / 12.0 * std::log (2.0));
        EXPECT_NEAR (keyfollowFactor (key), expected, 4.0e-7 * expected) << "key " << key;
    }
}
