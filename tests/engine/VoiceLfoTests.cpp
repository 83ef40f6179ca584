// The LFO seen through the amplitude: oscillator 1 plays an unfiltered square, Envelope 1's
// own level is 0 and the LFO ("0 to 1", level 1) feeds "Envelopes Level" at 100, so |sample n|
// is the LFO output of sample n - 1.
#include "EngineTestSupport.h"
#include "engine/blocks/Lfo.h"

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
