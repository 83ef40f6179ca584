// The whole instrument through the processor: MIDI in, host-rate audio out.
#include "EngineTestSupport.h"

#include <cstring>

using enginetest::QuietStderr;
using enginetest::measureFrequency;
using enginetest::renderLeft;
using enginetest::Events;

namespace
{
    struct Instrument
    {
        explicit Instrument (double rate, int block = 512) : blockSize (block)
        {
            processor.prepareToPlay (rate, block);
        }

        // Renders n samples of the left channel; events are (sample offset, message).
        std::vector<float> play (int n, const Events& events = {})
        {
            return renderLeft (processor, blockSize, n, events, [] (const juce::AudioBuffer<float>& buffer)
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i));
            });
        }

        QuietStderr quiet;
        MorvellaAudioProcessor processor;
        int blockSize;
    };
    using Events = std::vector<std::pair<int, juce::MidiMessage>>;

    // Parameters at their ends as well as in between, with envelope 1 on so notes sound.
    void randomisePatch (MorvellaAudioProcessor& processor, juce::Random& random)
    {
        for (auto* parameter : processor.getParameters())
        {
            const auto r = random.nextFloat();
            parameter->setValueNotifyingHost (r < 0.2f ? 0.0f : r < 0.4f ? 1.0f : random.nextFloat());
        }
        *processor.outputParameters.gain = 0.0f;
        *processor.envelope1Parameters.power = true;
        *processor.controller1Parameters.ccNumber = 1;
        *processor.controller2Parameters.ccNumber = 2;
    }

    // Notes, wheel extremes, pressure, controllers (120 and 123 included) and the sustain pedal.
    Events randomMidi (juce::Random& random, int length)
    {
        Events events;
        for (int i = 0; i < 60; ++i)
        {
            const auto at = random.nextInt (length);
            const auto channel = 1 + random.nextInt (2);
            switch (random.nextInt (8))
            {
                case 0: case 1: events.push_back ({ at, juce::MidiMessage::noteOn (channel, random.nextInt (128), (juce::uint8) (1 + random.nextInt (127))) }); break;
                case 2:         events.push_back ({ at, juce::MidiMessage::noteOff (channel, random.nextInt (128), (juce::uint8) 0) }); break;
                case 3:         events.push_back ({ at, juce::MidiMessage::pitchWheel (channel, random.nextBool() ? 0 : 16383) }); break;
                case 4:         events.push_back ({ at, juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)) }); break;
                case 5:         events.push_back ({ at, juce::MidiMessage::controllerEvent (channel, 1 + random.nextInt (2), random.nextInt (128)) }); break;
                case 6:         events.push_back ({ at, juce::MidiMessage::controllerEvent (channel, random.nextBool() ? 120 : 123, 0) }); break;
                default:        events.push_back ({ at, juce::MidiMessage::controllerEvent (channel, 64, random.nextBool() ? 127 : 0) }); break;
            }
        }
        std::sort (events.begin(), events.end(), [] (auto& a, auto& b) { return a.first < b.first; });
        return events;
    }
}

TEST (Instrument, DefaultPatchPlaysA440Sawtooth)
{
    Instrument synth (48000.0);
    const auto out = synth.play (48000, { { 0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) } });
    EXPECT_NEAR (measureFrequency (out, 48000.0, 4800), 440.0, 0.05);

    // A sawtooth: slow rise, fast fall.
    size_t rising = 0, falling = 0;
    for (size_t i = 4801; i < out.size(); ++i)
        (out[i] > out[i - 1] ? rising : falling)++;
    EXPECT_GT (rising, 5 * falling);
    EXPECT_GT (*std::max_element (out.begin() + 4800, out.end()), 0.4f);
}

TEST (Instrument, NoteOffWithReleaseZeroEndsWithinAFewSamples)
{
    Instrument synth (48000.0);
    const auto out = synth.play (9600, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                         { 4800, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0) } });
    EXPECT_FALSE (synth.processor.getSynthesiser().getVoice (0)->isVoiceActive());
    EXPECT_GT (std::abs (out[4790]) + std::abs (out[4795]), 0.0f);

    // Only the oversampler's filter tail is left a few samples after the note-off reaches the
    // output, the oversampler's latency after its host sample. The tail rings on the cut: from
    // a cut near full level it takes about 20 samples to fall below -60 dB.
    const auto latency = (size_t) synth.processor.getLatencySamples();
    float after = 0;
    for (size_t i = 4800 + latency + 32; i < out.size(); ++i)
        after = std::max (after, std::abs (out[i]));
    EXPECT_LT (after, 1e-3f);
}

TEST (Instrument, EnvelopeOnePowerOffIsSilent)
{
    Instrument synth (48000.0);
    *synth.processor.envelope1Parameters.power = false;
    const auto out = synth.play (4800, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
    for (auto s : out)
        ASSERT_EQ (s, 0.0f);
}

//==============================================================================
// Seeded random patches with random MIDI bursts: whatever a user or host can reach, the output
// stays finite and bounded.
TEST (Instrument, RandomPatchesAndMidiStayFiniteAndBounded)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 16000.0 })
    {
        float loudest = 0.0f;

        for (int seed = 1; seed <= 24; ++seed)
        {
            juce::Random random (seed * 7919 + (int) rate);
            Instrument synth (rate, 256);
            dynamic_cast<Voice*> (synth.processor.getSynthesiser().getVoice (0))->getRandom().setSeed (seed);

            randomisePatch (synth.processor, random);
            const int length = (int) rate;
            const auto out = synth.play (length, randomMidi (random, length));
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE (std::isfinite (out[i]) && std::abs (out[i]) < 1000.0f)
                    << "rate " << rate << ", seed " << seed << ", sample " << i << ": " << out[i];

            for (auto s : out)
                loudest = std::max (loudest, std::abs (s));
        }

        EXPECT_GT (loudest, 0.1f) << "the random patches must actually play, rate " << rate;
    }
}

// The staged rendering of modulated blocks and the one-sample-at-a-time rendering are two
// writings of one chain: every sample must agree, bit for bit, whatever the patch and the MIDI.
TEST (Instrument, StagedRenderingMatchesSampleBySampleRendering)
{
    auto render = [] (int seed, bool staged)
    {
        juce::Random random (seed);
        Instrument synth (48000.0, 256);
        auto& voice = *dynamic_cast<Voice*> (synth.processor.getSynthesiser().getVoice (0));
        voice.getRandom().setSeed (seed);
        voice.setStagedRendering (staged);

        // The random LFO's last value is process-wide; both renderings start from the same one.
        Lfo::randomValue = 0.0f;
        randomisePatch (synth.processor, random);

        // Every source modulating, so no block takes the steady path.
        *synth.processor.lfoParameters.power = true;
        *synth.processor.envelope2Parameters.power = true;
        return synth.play (24000, randomMidi (random, 24000));
    };

    for (int seed = 1; seed <= 40; ++seed)
    {
        const auto staged = render (seed, true);
        const auto single = render (seed, false);
        ASSERT_EQ (staged.size(), single.size());

        auto bits = [] (float f) { uint32_t u; std::memcpy (&u, &f, sizeof (u)); return u; };

        for (size_t i = 0; i < staged.size(); ++i)
            ASSERT_EQ (bits (staged[i]), bits (single[i]))
                << "seed " << seed << ", sample " << i << ": " << staged[i] << " vs " << single[i];
    }
}
