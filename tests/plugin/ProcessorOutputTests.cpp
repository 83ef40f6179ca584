// The processor's output path around the real engine: the down-sampling shortcut held against
// a full two-channel round trip, the scope fed from the final output, and a second prepare.
#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"
#include "ProcessorFixtures.h"

namespace
{
using Oversampler = juce::dsp::Oversampling<float>;

// Events only ever sit at the first sample of a block here, where a position in the host's
// block and in the voice's doubled block are the same.
juce::MidiBuffer eventsAtStart (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    for (const auto& m : messages)
        midi.addEvent (m, 0);
    return midi;
}

// What a block of the phrase below carries, by block number.
juce::MidiBuffer phraseEvents (int blockIndex)
{
    switch (blockIndex)
    {
        case 2:  return eventsAtStart ({ juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100) });
        case 9:  return eventsAtStart ({ juce::MidiMessage::pitchWheel (1, 12000) });
        case 14: return eventsAtStart ({ juce::MidiMessage::noteOn (1, 64, (juce::uint8) 70) });
        case 20: return eventsAtStart ({ juce::MidiMessage::channelPressureChange (1, 90) });
        case 26: return eventsAtStart ({ juce::MidiMessage::noteOff (1, 64), juce::MidiMessage::pitchWheel (1, 8192) });
        case 31: return eventsAtStart ({ juce::MidiMessage::noteOff (1, 57) });
        default: return {};
    }
}

void preparePatch (MorvellaAudioProcessor& p)
{
    // Two oscillators, a resonant filter and a gain that is not unity; nothing random.
    *p.oscillator2Parameters.power = true;
    *p.oscillator2Parameters.transpose = 7.0f;
    *p.filterParameters.cutoff = 2500.0f;
    *p.filterParameters.resonance = 0.6f;
    *p.outputParameters.gain = -7.5f;
    *p.envelope1Parameters.release = 40.0f;
}

void prepare (MorvellaAudioProcessor& p, double rate, int block)
{
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
}

juce::AudioBuffer<float> process (MorvellaAudioProcessor& p, int channels, int numSamples, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    buffer.clear();
    p.processBlock (buffer, midi);
    return buffer;
}

// The audio path written out in full: up-sample the silent two-channel block, let the engine
// render both channels at the doubled rate, down-sample both, apply the gain.
struct FullRoundTrip
{
    FullRoundTrip (MorvellaAudioProcessor& engineHost, double rate, int block)
        : engine (engineHost), oversampler (2, 1, Oversampler::filterHalfBandPolyphaseIIR, false, false)
    {
        prepare (engine, rate, block);
        oversampler.initProcessing ((size_t) block);
        oversampler.reset();
        gain.prepare ({ rate, (juce::uint32) block, 2 });
        gain.setRampDurationSeconds (0.0);
    }

    juce::AudioBuffer<float> process (int numSamples, juce::MidiBuffer midi)
    {
        juce::ScopedNoDenormals noDenormals;   // as in the audio callback
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        juce::dsp::AudioBlock<float> block (buffer);

        auto up = oversampler.processSamplesUp (block);
        float* channels[2] = { up.getChannelPointer (0), up.getChannelPointer (1) };
        juce::AudioBuffer<float> voiceBuffer (channels, 2, (int) up.getNumSamples());
        engine.getSynthesiser().renderNextBlock (voiceBuffer, midi, 0, voiceBuffer.getNumSamples());
        oversampler.processSamplesDown (block);

        gain.setGainLinear (juce::Decibels::decibelsToGain (engine.outputParameters.gain->get()));
        gain.process (juce::dsp::ProcessContextReplacing<float> (block));
        return buffer;
    }

    MorvellaAudioProcessor& engine;
    Oversampler oversampler;
    juce::dsp::Gain<float> gain;
};

float peak (const juce::AudioBuffer<float>& b)
{
    return b.getMagnitude (0, 0, b.getNumSamples());
}
}

TEST (ProcessorOutput, ShortcutEqualsAFullTwoChannelRoundTrip)
{
    for (const auto& [rate, block] : { std::pair<double, int> { 48000.0, 256 }, { 44100.0, 64 }, { 96000.0, 1024 }, { 48000.0, 1 } })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, blocks of " + juce::String (block));

        MorvellaAudioProcessor processor, referenceEngine;
        preparePatch (processor);
        preparePatch (referenceEngine);
        prepare (processor, rate, block);
        FullRoundTrip reference (referenceEngine, rate, block);

        // About 0.4 s of the phrase whatever the block size.
        const int blocks = juce::jmax (40, (int) (0.4 * rate) / block);
        const auto eventEvery = juce::jmax (1, blocks / 40);
        float loudest = 0.0f;

        for (int b = 0; b < blocks; ++b)
        {
            const auto midi = b % eventEvery == 0 ? phraseEvents (b / eventEvery) : juce::MidiBuffer();
            const auto out = process (processor, 2, block, midi);
            const auto expected = reference.process (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ (out.getSample (ch, i), expected.getSample (ch, i))
                        << "block " << b << " channel " << ch << " sample " << i;

            loudest = juce::jmax (loudest, peak (out));
        }

        EXPECT_GT (loudest, 0.05f);   // the comparison was of sound, not of silence
    }
}

TEST (ProcessorOutput, ScopeSeesTheFirstChannelAfterTheOutputGain)
{
    for (const float gainDb : { 0.0f, -20.0f, 9.0f })
    {
        SCOPED_TRACE (gainDb);

        MorvellaAudioProcessor processor;
        *processor.outputParameters.gain = gainDb;
        prepare (processor, 48000.0, 128);
        auto& queue = processor.getScopeSampleQueue();

        std::array<float, 512> snapshot {};

        std::vector<float> firstChannel;
        for (int b = 0; b < 30; ++b)
        {
            const auto midi = b == 3 ? eventsAtStart ({ juce::MidiMessage::noteOn (1, 45, (juce::uint8) 127) }) : juce::MidiBuffer();
            const auto out = process (processor, 2, 128, midi);
            firstChannel.insert (firstChannel.end(), out.getReadPointer (0), out.getReadPointer (0) + 128);
        }

        // The trigger, found here on the host's output: the first rise from below 0.001 to at
        // least 0.001 after the first sample; the 512 samples after it are the snapshot.
        size_t trigger = 1;
        while (trigger < firstChannel.size() && ! (firstChannel[trigger] >= 0.001f && firstChannel[trigger - 1] < 0.001f))
            ++trigger;
        ASSERT_LT (trigger + 512, firstChannel.size());

        ASSERT_GE (queue.getNumReady(), 1);
        queue.pop (snapshot.data());
        for (size_t i = 0; i < 512; ++i)
            ASSERT_EQ (snapshot[i], firstChannel[trigger + 1 + i]) << "snapshot sample " << i;
    }
}

TEST (ProcessorOutput, SecondPrepareCutsASoundingNote)
{
    MorvellaAudioProcessor processor, fresh;
    *processor.envelope1Parameters.release = 2000.0f;   // a long tail that a mere note-off would leave sounding
    *fresh.envelope1Parameters.release = 2000.0f;
    prepare (processor, 48000.0, 256);
    prepare (fresh, 48000.0, 256);

    process (processor, 2, 256, eventsAtStart ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }));
    for (int b = 0; b < 10; ++b)
        ASSERT_GT (peak (process (processor, 2, 256)), 0.01f) << "block " << b;

    prepare (processor, 48000.0, 256);

    // Silence from the first sample after the prepare, while the key is still held and after
    // its release.
    for (int b = 0; b < 20; ++b)
    {
        const auto midi = b == 5 ? eventsAtStart ({ juce::MidiMessage::noteOff (1, 60) }) : juce::MidiBuffer();
        const auto out = process (processor, 2, 256, midi);
        ASSERT_EQ (peak (out), 0.0f) << "block " << b;
    }

    // The next note starts a fresh voice: the same samples as a processor that never played.
    const auto noteOn = eventsAtStart ({ juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90) });
    for (int b = 0; b < 12; ++b)
    {
        const auto out = process (processor, 2, 256, b == 0 ? noteOn : juce::MidiBuffer());
        const auto expected = process (fresh, 2, 256, b == 0 ? noteOn : juce::MidiBuffer());
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (out.getSample (0, i), expected.getSample (0, i)) << "block " << b << " sample " << i;
    }
}
