// "Voicing | Engine": what the Clean engine changes in the voice's envelopes, measured through
// the processor and the voice, against the described (Classic) behaviour.
#include "EngineTestSupport.h"
#include "engine/Choices.h"

#include <cmath>
#include <cstdio>

using enginetest::QuietStderr;
using enginetest::VoiceRig;

namespace
{
    using Events = std::vector<std::pair<int, juce::MidiMessage>>;
    constexpr double curveExponent = 2.3784142402328;

    // A plain sine through envelope 1 alone: no filter, velocity without effect.
    void sinePatch (MorvellaAudioProcessor& p, int engine, float attackMs, float sustain, float releaseMs)
    {
        *p.appendedVoicingParameters.engine = engine;
        *p.oscillator1Parameters.waveform = 0;
        *p.oscillator1Parameters.level = 1.0f;
        *p.filterParameters.power = false;
        *p.envelope1Parameters.sensitivity = 0.0f;
        *p.envelope1Parameters.attack = attackMs;
        *p.envelope1Parameters.decay = 10.0f;
        *p.envelope1Parameters.sustain = sustain;
        *p.envelope1Parameters.release = releaseMs;
    }

    // Host-rate output of the processor, left channel, in blocks of 512.
    std::vector<float> play (MorvellaAudioProcessor& processor, int n, const Events& events)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, 512);

        for (int start = 0; start < n; start += 512)
        {
            juce::MidiBuffer midi;
            for (auto& [at, m] : events)
                if (at >= start && at < start + 512)
                    midi.addEvent (m, at - start);

            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        }
        return out;
    }

    float largestStep (const std::vector<float>& x, int from, int to)
    {
        float largest = 0.0f;
        for (int i = from + 1; i < to; ++i)
            largest = std::max (largest, std::abs (x[(size_t) i] - x[(size_t) i - 1]));
        return largest;
    }

    float peak (const std::vector<float>& x, int from, int to)
    {
        float largest = 0.0f;
        for (int i = from; i < to; ++i)
            largest = std::max (largest, std::abs (x[(size_t) i]));
        return largest;
    }
}

// A note that interrupts a sounding one with legato off (sine, attack 5 ms, sustain 0.2): the
// Clean envelope rises from its present level, so no one-sample step is larger than the sine's
// own largest step at full level plus the attack's; the Classic one jumps to full level at the
// next sample. The retrigger falls on a crest of the sine, where that jump is largest.
TEST (VoiceEngine, ARetriggerStepsNoMoreThanTheSineAndTheAttackInClean)
{
    constexpr double rate = 48000.0;
    QuietStderr quiet;

    auto prepared = [rate] (MorvellaAudioProcessor& p, int engine, float sustain)
    {
        sinePatch (p, engine, 5.0f, sustain, 0.0f);
        *p.envelope1Parameters.decay = 500.0f;
        p.prepareToPlay (rate, 512);
    };

    // The new note held at full level: its own largest step and its amplitude.
    MorvellaAudioProcessor held;
    prepared (held, engine::choice::cleanEngine, 1.0f);
    const auto heldOut = play (held, 40000, { { 0, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100) } });
    const auto sineStep = largestStep (heldOut, 30000, 40000);
    const auto amplitude = peak (heldOut, 30000, 40000);
    const auto attackStep = amplitude / (float) (0.005 * rate);
    ASSERT_GT (amplitude, 0.5f);

    // The crest of the first note's sine within one cycle after 0.5 s, from a render without
    // the second note; the output lags the voice by the processor's latency.
    MorvellaAudioProcessor alone;
    prepared (alone, engine::choice::classicEngine, 0.2f);
    const auto latency = alone.getLatencySamples();
    const auto aloneOut = play (alone, 25000, { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) } });
    auto crest = 24000 + latency;
    for (int i = crest; i < 24000 + latency + 110; ++i)
        if (std::abs (aloneOut[(size_t) i]) > std::abs (aloneOut[(size_t) crest]))
            crest = i;
    const auto retrigger = crest - latency;

    const Events events { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                          { retrigger, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100) } };
    float steps[engine::choice::numEngines] {};

    for (const int engine : { (int) engine::choice::classicEngine, (int) engine::choice::cleanEngine })
    {
        MorvellaAudioProcessor processor;
        prepared (processor, engine, 0.2f);
        const auto out = play (processor, retrigger + 4096, events);

        // Before the retrigger the note sounds at the sustain level; after it the attack has
        // led back up to full level.
        EXPECT_NEAR (peak (out, retrigger - 2000, retrigger), 0.2f * amplitude, 0.01f * amplitude) << engine;
        steps[engine] = largestStep (out, retrigger - 200, retrigger + 2000);
        EXPECT_GT (peak (out, retrigger + 300, retrigger + 400), 0.9f * amplitude) << engine;
    }

    std::printf ("retrigger on a crest: largest step Classic %.4f, Clean %.4f; the sine's own %.4f + the attack's %.4f = %.4f\n",
                 steps[0], steps[1], sineStep, attackStep, sineStep + attackStep);

    EXPECT_LE (steps[engine::choice::cleanEngine], sineStep + attackStep);
    EXPECT_GT (steps[engine::choice::classicEngine], 0.5f * amplitude);
}

// The end of a release, at the voice's own rate (sine at full level, release 10 ms at 96 kHz:
// 960 steps): Clean follows the curve (1 - i/960)^2.3784142402328 down to 0 and ends on the
// release time; Classic ends where the curve crosses 0.005, about 11 % of the time earlier.
TEST (VoiceEngine, AReleaseRunsDownToSilenceInCleanAndStopsAtTheThresholdInClassic)
{
    constexpr int steps = 960;

    for (const int engine : { (int) engine::choice::classicEngine, (int) engine::choice::cleanEngine })
    {
        VoiceRig rig ([engine] (MorvellaAudioProcessor& p) { sinePatch (p, engine, 0.0f, 1.0f, 10.0f); }, 48000.0);
        ASSERT_EQ (rig.voiceRate(), 96000.0);
        rig.noteOn (69);
        rig.render (2000);
        rig.noteOff (69);
        const auto out = rig.render (3000);

        int last = -1;
        for (int i = 0; i < (int) out.size(); ++i)
        {
            const auto envelope = std::pow (std::max (0.0, 1.0 - i / (double) steps), curveExponent);
            ASSERT_LE (std::abs (out[(size_t) i]), envelope + 1.0e-4) << "engine " << engine << ", sample " << i;

            if (out[(size_t) i] != 0.0f)
                last = i;
        }

        std::printf ("release of %d steps, engine %d: last sample %d, largest of its last 20 %.3g\n", steps, engine, last,
                     peak (out, last - 20, last + 1));

        if (engine == engine::choice::cleanEngine)
        {
            EXPECT_NEAR (last, steps - 1, 2);
            EXPECT_LT (peak (out, last - 20, last + 1), 2.0e-4f);   // (20/960)^2.378 = 1e-4
        }
        else
        {
            EXPECT_NEAR (last, steps * (1.0 - std::pow (0.005, 1.0 / curveExponent)), 2);
        }
    }
}

// Switching the engine while a note sounds (in its attack, decay, sustain and release) hands
// the envelopes' stage and level over: envelope 1's level, sample by sample, moves by no more
// than its own slopes give, and the note goes on to its end in the release.
TEST (VoiceEngine, SwitchingTheEngineInANoteKeepsTheEnvelopeLevel)
{
    VoiceRig rig ([] (MorvellaAudioProcessor& p) { sinePatch (p, engine::choice::classicEngine, 40.0f, 0.5f, 100.0f); }, 48000.0);
    *rig.processor.envelope1Parameters.decay = 40.0f;
    const auto rate = rig.voiceRate();
    // The steepest the envelope itself goes: from the attack's last output (up to one step
    // above 1) to the decay's first, which falls at (1 - sustain) * 2.378 / (decay * rate).
    const auto attackStep = 1.0 / (0.04 * rate);
    const auto bound = 2.0 * attackStep + 0.5 * curveExponent / (0.04 * rate) + 1.0e-6;

    auto level = [&rig]
    {
        auto& voice = rig.voice();
        return voice.getActiveEngine() == engine::choice::cleanEngine ? voice.getCleanEnvelope1().getOutput()
                                                                      : voice.getEnvelope1().getOutput();
    };

    rig.noteOn (69);
    auto last = level();
    double largest = 0.0;
    int switches = 0, stagesSwitchedIn = 0, lastStage = -1;

    for (int sample = 0; sample < 30000 && rig.voice().isVoiceActive(); ++sample)
    {
        if (sample == 12000)
            rig.noteOff (69);

        // Now and then the other engine, between two calls of one sample.
        if (sample % 700 == 350)
        {
            auto* engine = rig.processor.appendedVoicingParameters.engine;
            *engine = 1 - engine->getIndex();
            ++switches;
        }

        rig.render (1);
        const auto now = level();
        largest = std::max (largest, (double) std::abs (now - last));
        last = now;

        const auto stage = rig.voice().getActiveEngine() == engine::choice::cleanEngine ? rig.voice().getCleanEnvelope1().getState()
                                                                                         : rig.voice().getEnvelope1().getState();
        if (sample % 700 == 350 && stage != lastStage)
        {
            ++stagesSwitchedIn;
            lastStage = stage;
        }
    }

    EXPECT_GT (switches, 20);
    EXPECT_GE (stagesSwitchedIn, 4);   // attack, decay, sustain and release
    EXPECT_LE (largest, bound);
    EXPECT_FALSE (rig.voice().isVoiceActive());   // the release has ended the note
}
