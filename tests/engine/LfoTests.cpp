// The LFO seen through the amplitude: oscillator 1 plays an unfiltered square, Envelope 1's
// own level is 0 and the LFO ("0 to 1", level 1) feeds "Envelopes Level" at 100, so |sample n|
// is the LFO output of sample n - 1.
#include "EngineTestSupport.h"
#include "engine/Lfo.h"

using enginetest::VoiceRig;

namespace
{
    struct LfoPatch
    {
        int waveform = 4; // "Square"
        float pulsewidth = 0.5f;
        float frequency = 51.73f;
        bool synchronize = true;
        float fadeIn = 0.0f;
        bool reset = false;
        float resetPoint = 0.0f;
    };

    std::function<void (MorvellaAudioProcessor&)> probe (LfoPatch l)
    {
        return [l] (MorvellaAudioProcessor& p)
        {
            *p.filterParameters.power = false;
            *p.oscillator1Parameters.waveform = 3;
            *p.oscillator1Parameters.level = 1.0f;
            *p.envelope1Parameters.sensitivity = 0.0f;
            *p.envelope1Parameters.level = 0.0f;
            *p.lfoParameters.power = true;
            *p.lfoParameters.amplitudeType = 1;
            *p.lfoParameters.level = 1.0f;
            *p.lfoParameters.envelopesLevel = 100.0f;
            *p.lfoParameters.waveform = l.waveform;
            *p.lfoParameters.pulsewidth = l.pulsewidth;
            *p.lfoParameters.frequency = l.frequency;
            *p.lfoParameters.synchronize = l.synchronize;
            *p.lfoParameters.fadeIn = l.fadeIn;
            *p.lfoParameters.reset = l.reset;
            *p.lfoParameters.resetPoint = l.resetPoint;
        };
    }

    // Gain per sample of a note started after a primer note has cleared the velocity offset.
    std::vector<float> gains (VoiceRig& rig, int n)
    {
        rig.noteOn (30);
        rig.render (64);
        rig.noteOff (30);
        rig.render (64);
        rig.noteOn (60);
        auto out = rig.render (n, 4096);
        for (auto& s : out)
            s = std::abs (s);
        return out;
    }

    std::vector<size_t> risingEdges (const std::vector<float>& g, size_t from = 8)
    {
        std::vector<size_t> edges;
        for (auto i = from; i < g.size(); ++i)
            if (g[i - 1] < 0.5f && g[i] >= 0.5f)
                edges.push_back (i);
        return edges;
    }

    double duty (const std::vector<float>& g, size_t from, size_t to = 0)
    {
        to = to == 0 ? g.size() : to;
        return (double) std::count_if (g.begin() + (long) from, g.begin() + (long) to, [] (float s) { return s >= 0.5f; })
               / (double) (to - from);
    }

    // Sets the host tempo the way a host does: through a play head during a processed block.
    struct TempoPlayHead : juce::AudioPlayHead
    {
        double bpm;
        explicit TempoPlayHead (double b) : bpm (b) {}
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            return info;
        }
    };

    void setHostTempo (double bpm)
    {
        enginetest::QuietStderr quiet;
        MorvellaAudioProcessor processor;
        TempoPlayHead head (bpm);
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        processor.setPlayHead (nullptr);
    }
}

TEST (Lfo, SynchronisedRatesFollowTheTempo)
{
    struct Case { double bpm; float frequency; double cycleSeconds; };
    const Case cases[] = {
        { 120.0, 51.73f, 0.5 },   // "1/4" at 120: one cycle per 0.5 s
        { 90.0, 51.73f, 60.0 / 90.0 },
        { 120.0, 40.0f, 1.5 },    // "1/2d"
        { 150.0, 70.0f, 20.0 / 150.0 }, // "1/8t"
    };

    for (auto c : cases)
    {
        setHostTempo (c.bpm);
        LfoPatch l;
        l.frequency = c.frequency;
        VoiceRig rig (probe (l));
        const auto g = gains (rig, (int) (rig.voiceRate() * c.cycleSeconds * 3.5));
        const auto edges = risingEdges (g);
        ASSERT_GE (edges.size(), 2u) << c.bpm;
        // The float phase accumulator runs a little off over a long cycle (0.2 % at 1.5 s).
        const auto expected = c.cycleSeconds * rig.voiceRate();
        EXPECT_NEAR ((double) (edges[1] - edges[0]), expected, expected * 0.003) << c.bpm << " " << c.frequency;
        EXPECT_NEAR (duty (g, edges[0], edges[1]), 0.5, 0.01);
    }

    setHostTempo (120.0);
}

// Envelope 2 moves the LFO's rate in the sample in which it changes. With "Ramp Up" the
// output rises by rate / sr per sample; Envelope 2 (attack and decay 0, sustain 1) reaches 1
// at the note's fourth sample, which must already run at 0.01 + 50 Hz.
TEST (Lfo, EnvelopeTwoSetsTheRateInTheSameSample)
{
    LfoPatch l;
    l.waveform = 2;
    l.synchronize = false;
    l.frequency = 0.01f;

    VoiceRig rig ([l] (MorvellaAudioProcessor& p)
    {
        probe (l) (p);
        for (EnvelopeControls* e : { (EnvelopeControls*) &p.envelope1Parameters, (EnvelopeControls*) &p.envelope2Parameters })
        {
            *e->attack = 0.0f;
            *e->decay = 0.0f;
            *e->sustain = 1.0f;
            *e->release = 0.0f;
            *e->sensitivity = 0.0f;
        }
        *p.envelope2Parameters.power = true;
        *p.envelope2Parameters.level = 1.0f;
        *p.envelope2Parameters.lfoFrequency = 50.0f;
    });

    const auto g = gains (rig, 16);
    const auto sr = rig.voiceRate();
    EXPECT_NEAR ((g[4] - g[3]) * sr, 50.01, 0.05);
    EXPECT_NEAR ((g[5] - g[4]) * sr, 50.01, 0.05);
}

TEST (Lfo, FreeRateIsLimitedTo100Hz)
{
    LfoPatch l;
    l.synchronize = false;
    l.frequency = 10.0f;
    {
        VoiceRig rig (probe (l));
        const auto edges = risingEdges (gains (rig, 40000));
        ASSERT_GE (edges.size(), 2u);
        EXPECT_NEAR ((double) (edges[1] - edges[0]), rig.voiceRate() / 10.0, rig.voiceRate() / 10.0 * 0.001);
    }

    l.frequency = 100.0f;
    VoiceRig rig ([l] (MorvellaAudioProcessor& p) { probe (l) (p);
                                                    *p.velocityParameters.power = true;
                                                    *p.velocityParameters.lfoFrequency = 50.0f; });
    const auto edges = risingEdges (gains (rig, 10000));
    ASSERT_GE (edges.size(), 3u);
    EXPECT_NEAR ((double) (edges[2] - edges[1]), rig.voiceRate() / 100.0, 2.0);
}

TEST (Lfo, PulseWidthWarpsTheCycle)
{
    struct Case { float width; double duty; };
    for (auto c : { Case { 0.25f, 0.25 }, Case { 0.75f, 0.75 }, Case { 0.0f, 0.0 }, Case { 1.0f, 1.0 } })
    {
        LfoPatch l;
        l.pulsewidth = c.width;
        VoiceRig rig (probe (l));
        const auto g = gains (rig, 96000);
        EXPECT_NEAR (duty (g, 8), c.duty, 0.01) << c.width;
    }
}

TEST (Lfo, FadeInRisesLinearlyAfterEachRetriggeredNote)
{
    LfoPatch l;
    l.synchronize = false;
    l.pulsewidth = 1.0f; // the square stays at +1
    l.fadeIn = 1000.0f;
    VoiceRig rig (probe (l));
    const auto g = gains (rig, 120000);
    const auto rate = rig.voiceRate();
    for (double t : { 0.25, 0.5, 0.75 })
        EXPECT_NEAR (g[(size_t) (t * rate)], t, 0.001) << t;
    EXPECT_EQ (g[(size_t) (1.1 * rate)], 1.0f);
}

TEST (Lfo, ResetStartsTheCycleAtTheResetPoint)
{
    for (float point : { 0.0f, 0.25f })
    {
        LfoPatch l;
        l.reset = true;
        l.resetPoint = point;
        VoiceRig rig (probe (l));
        const auto g = gains (rig, 60000);
        // The reset happens at the note's second sample; the square's high half then lasts
        // (0.5 - point) of a 0.5 s cycle.
        size_t fall = 0;
        for (size_t i = 8; i < g.size() && fall == 0; ++i)
            if (g[i - 1] >= 0.5f && g[i] < 0.5f)
                fall = i;
        EXPECT_NEAR ((double) fall, 2 + (0.5 - point) * 0.5 * rig.voiceRate(), 2.0) << point;
    }
}

TEST (Lfo, RandomStepsOncePerCycleAndGlidesWithThePulseWidth)
{
    LfoPatch l;
    l.waveform = 5;
    l.synchronize = false;
    l.frequency = 10.0f;
    l.pulsewidth = 0.0f;
    {
        VoiceRig rig (probe (l));
        const auto g = gains (rig, 96000);
        std::vector<size_t> changes;
        for (size_t i = 8; i < g.size(); ++i)
            if (g[i] != g[i - 1])
                changes.push_back (i);
        ASSERT_GE (changes.size(), 5u);
        for (size_t k = 1; k < changes.size(); ++k)
            EXPECT_NEAR ((double) (changes[k] - changes[k - 1]), rig.voiceRate() / 10.0, 1.0);
        for (auto v : g)
            ASSERT_LE (v, 1.0f);
    }

    // Width 0.5: a one-pole glide with time constant 0.05 s, moving by 1/480 of the distance
    // per sample at 96 kHz.
    l.pulsewidth = 0.5f;
    VoiceRig rig (probe (l));
    const auto g = gains (rig, 96000);
    const auto fraction = 10.0 / (0.5 * rig.voiceRate());
    int checked = 0;
    for (size_t i = 20000; i + 2 < g.size() && checked < 200; ++i)
    {
        const auto d1 = (double) g[i + 1] - g[i], d0 = (double) g[i] - g[i - 1];
        if (std::abs (d0) > 1e-4 && std::abs (d1) > 1e-4 && d0 * d1 > 0)
        {
            // Successive steps shrink by (1 - fraction) while the target holds.
            EXPECT_NEAR (d1 / d0, 1.0 - fraction, 2e-3);
            ++checked;
        }
    }
    EXPECT_GT (checked, 100);
}

//==============================================================================
// The LFO type alone, one sample at a time.
namespace
{
    constexpr double lfoRate = 96000.0;

    // One step from a phase with no advance (rate 0): the wave's value at that phase.
    float lfoValueAt (dsp::LfoWaveform wave, float phase, bool unipolar = false)
    {
        Lfo lfo;
        lfo.phase = phase;
        Lfo::Settings s;
        s.wave = wave;
        s.unipolar = unipolar;
        bool noteStarted = false;
        juce::Random random (1);
        return lfo.process (s, 0.0f, 0.5f, 1.0f, noteStarted, false, lfoRate, random);
    }
}

TEST (LfoType, EachWaveOverTheCycle)
{
    const auto pi = juce::MathConstants<double>::pi;
    struct Case { dsp::LfoWaveform wave; double (*expected) (double x); };
    const Case cases[] = {
        { dsp::lfoSine, [] (double x) { return std::sin (x); } },
        { dsp::lfoTriangle, [] (double x) { const auto halfPi = juce::MathConstants<double>::halfPi;
                                            return x <= halfPi ? x / halfPi : x <= 3 * halfPi ? 2 - x / halfPi : x / halfPi - 4; } },
        { dsp::lfoRampUp, [] (double x) { return x / juce::MathConstants<double>::pi - 1; } },
        { dsp::lfoRampDown, [] (double x) { return 1 - x / juce::MathConstants<double>::pi; } },
        { dsp::lfoSquare, [] (double x) { return x <= juce::MathConstants<double>::pi ? 1.0 : -1.0; } },
    };

    for (const auto& c : cases)
    {
        for (double x : { 0.1, pi / 4, pi / 2, 2.0, pi - 0.01, pi + 0.01, 4.0, 1.5 * pi, 5.5, 2 * pi - 0.01 })
        {
            EXPECT_NEAR (lfoValueAt (c.wave, (float) x), c.expected (x), 2e-6) << "wave " << c.wave << " at " << x;
            // "0 to 1" maps the same value into 0 to 1.
            EXPECT_NEAR (lfoValueAt (c.wave, (float) x, true), c.expected (x) * 0.5 + 0.5, 2e-6) << "wave " << c.wave << " at " << x;
        }
    }
}

TEST (LfoType, LevelScalesAndTheOutputStaysWithinOne)
{
    for (float level : { 0.0f, 0.25f, 1.0f })
    {
        Lfo lfo;
        lfo.phase = juce::MathConstants<float>::halfPi;
        Lfo::Settings s;
        bool noteStarted = false;
        juce::Random random (1);
        EXPECT_NEAR (lfo.process (s, 0.0f, 0.5f, level, noteStarted, false, lfoRate, random), level, 1e-6);
    }
}

TEST (LfoType, TheRateOfASampleMovesThePhaseInThatSample)
{
    // Free rate in hertz, then a synchronised note value: "1/4" at 90 bpm is 1.5 cycles a second.
    struct Case { bool synchronize; float rate; double cyclesPerSecond; };
    for (auto c : { Case { false, 3.0f, 3.0 }, Case { false, 57.5f, 57.5 }, Case { true, 51.73f, 1.5 }, Case { true, 0.01f, 90.0 / 3840.0 } })
    {
        Lfo lfo;
        Lfo::Settings s;
        s.synchronize = c.synchronize;
        s.tempo = 90.0f;
        bool noteStarted = false;
        juce::Random random (1);
        lfo.process (s, 1.0f, 0.5f, 1.0f, noteStarted, false, lfoRate, random);
        const auto before = lfo.phase;
        lfo.process (s, c.rate, 0.5f, 1.0f, noteStarted, false, lfoRate, random);
        EXPECT_NEAR (lfo.phase - before, c.cyclesPerSecond / lfoRate * 2 * juce::MathConstants<double>::pi, 1e-6) << c.rate;
    }
}

TEST (LfoType, SynchronisedFadeInRisesOverItsNoteValue)
{
    // Fade In 4600 is "1/4": at 120 bpm the level rises from 0 to full in half a second.
    Lfo lfo;
    Lfo::Settings s;
    s.wave = dsp::lfoSquare;
    s.synchronize = true;
    s.tempo = 120.0f;
    s.fadeIn = 4600.0f;
    s.setFadeInStep (lfoRate);
    bool noteStarted = false;
    juce::Random random (1);

    // Pulse width 1 keeps the square at +1 for the whole cycle, so the output is the fade.
    for (int n = 1; n <= (int) lfoRate; ++n)
    {
        const auto v = lfo.process (s, 20.0f, 1.0f, 1.0f, noteStarted, false, lfoRate, random);
        ASSERT_NEAR (v, std::min (1.0, n / (0.5 * lfoRate)), 1e-3) << n;
    }
}

TEST (LfoType, ResetWaitsForTheEndOfTheAttackAndHappensOnce)
{
    Lfo lfo;
    lfo.phase = 3.0f;
    Lfo::Settings s;
    s.reset = true;
    s.resetPoint = 0.25f;
    bool noteStarted = true;
    juce::Random random (1);

    lfo.process (s, 0.0f, 0.5f, 1.0f, noteStarted, true, lfoRate, random); // still attacking
    EXPECT_EQ (lfo.phase, 3.0f);
    EXPECT_TRUE (noteStarted);
    lfo.process (s, 0.0f, 0.5f, 1.0f, noteStarted, false, lfoRate, random);
    EXPECT_FLOAT_EQ (lfo.phase, juce::MathConstants<float>::halfPi);
    EXPECT_FALSE (noteStarted);
    lfo.phase = 3.0f;
    lfo.process (s, 0.0f, 0.5f, 1.0f, noteStarted, false, lfoRate, random);
    EXPECT_EQ (lfo.phase, 3.0f);
}

TEST (LfoType, RandomDrawsOncePerCycleAndGlidesOneSampleLate)
{
    Lfo::randomValue = 0.0f;
    Lfo lfo;
    Lfo::Settings s;
    s.wave = dsp::lfoRandom;
    bool noteStarted = false;
    juce::Random random (7);

    // Pulse width 0: no glide, the output is the previous sample's raw value.
    lfo.phase = 6.28318f; // passes 2π in this sample
    EXPECT_EQ (lfo.process (s, 1.0f, 0.0f, 1.0f, noteStarted, false, lfoRate, random), 0.0f); // draws, shows the old value
    const auto drawn = Lfo::randomValue.load();
    EXPECT_NE (drawn, 0.0f);
    EXPECT_GE (drawn, -1.0f);
    EXPECT_LE (drawn, 1.0f);
    lfo.phase -= 6.2831855f;
    EXPECT_EQ (lfo.process (s, 1.0f, 0.0f, 1.0f, noteStarted, false, lfoRate, random), drawn);
    EXPECT_EQ (Lfo::randomValue.load(), drawn); // no new draw within the cycle
}

// The random wave's glide: each sample moves the output towards the previous sample's raw
// value by 2π / samples of the difference, where samples = pulse width × 2π × rate / cycles
// per second is the time constant in samples. At one sample or less (2π / samples ≥ 1) the
// output takes that value at once.
TEST (LfoType, RandomGlideStepAndItsGuard)
{
    const double rate = 48000.0;
    const float cyclesPerSecond = 3.0f;
    const auto boundary = (double) cyclesPerSecond / rate; // the pulse width of a one-sample time constant

    struct Case { double widthOverBoundary; bool glides; };
    const Case cases[] = {
        { 0.0, false }, { 0.3, false }, { 0.6, false }, { 0.9, false }, { 0.99, false },
        { 1.05, true }, { 1.5, true }, { 2.5, true }, { 40.0, true }, { 4000.0, true },
    };

    for (const auto& c : cases)
    {
        const auto width = (float) (c.widthOverBoundary * boundary);
        Lfo::randomValue = 0.0f;
        Lfo lfo;
        Lfo::Settings s;
        s.wave = dsp::lfoRandom;
        bool noteStarted = false;
        juce::Random random (11);

        lfo.phase = 6.28318f;   // draws in the first sample
        lfo.smoothedValue = 0.25f;

        for (int i = 0; i < 4; ++i)
        {
            const auto before = lfo.smoothedValue;
            const auto target = lfo.heldValue;
            const auto out = lfo.process (s, cyclesPerSecond, width, 1.0f, noteStarted, false, rate, random);

            const auto samples = (double) width * 2.0 * M_PI * rate / cyclesPerSecond;
            const auto expected = c.glides ? before + (target - before) * (2.0 * M_PI / samples) : (double) target;

            EXPECT_NEAR (out, expected, 2.0e-6) << "width " << c.widthOverBoundary << " × the boundary, sample " << i;
            EXPECT_EQ (out, lfo.smoothedValue);

            if (i == 0)
                lfo.phase -= 6.2831855f;
        }
    }
}
