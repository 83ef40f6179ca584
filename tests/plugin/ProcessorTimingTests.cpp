#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"

// When the host's events sound: at their own sample whatever the block size, in calls of no
// samples, and in blocks longer than the host prepared for.
namespace
{
constexpr double hostRate = 48000.0;

struct TimedEvent
{
    int sample;
    juce::MidiMessage message;
};

// A processor with the real voice at the default patch, prepared for one block size.
struct PreparedProcessor
{
    explicit PreparedProcessor (int preparedSize)
    {
        processor.setRateAndBufferSizeDetails (hostRate, preparedSize);
        processor.prepareToPlay (hostRate, preparedSize);
    }

    // Plays a timeline in host calls of the given lengths, each call carrying the events that
    // fall inside it; returns the first channel.
    std::vector<float> play (const std::vector<TimedEvent>& events, const std::vector<int>& callLengths)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        int position = 0;

        for (const int n : callLengths)
        {
            buffer.setSize (2, n, false, false, true);
            midi.clear();
            for (const auto& e : events)
                if (e.sample >= position && e.sample < position + n)
                    midi.addEvent (e.message, e.sample - position);

            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            position += n;
        }
        return out;
    }

    std::vector<float> play (const std::vector<TimedEvent>& events, int numSamples, int hostBlock)
    {
        return play (events, callLengths (numSamples, hostBlock, hostBlock));
    }

    // Host blocks of `hostBlock` samples, each cut into calls of at most `longestCall`.
    static std::vector<int> callLengths (int numSamples, int hostBlock, int longestCall)
    {
        std::vector<int> calls;
        for (int position = 0; position < numSamples; position += hostBlock)
            for (int rest = std::min (hostBlock, numSamples - position); rest > 0; rest -= longestCall)
                calls.push_back (std::min (rest, longestCall));
        return calls;
    }

    // A call of no samples, as hosts make to flush events.
    void flush (const std::vector<juce::MidiMessage>& messages)
    {
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        processor.processBlock (empty, midi);
    }

    MorvellaAudioProcessor processor;
};

// An onset detector that knows nothing of the synth: the first and last sample whose level
// passes a small threshold. With the default patch's instant attack and release the sound
// passes it within a millisecond of its note-on and falls below it as soon after its note-off.
constexpr float threshold = 1.0e-3f;
constexpr int millisecond = 48;

int firstAbove (const std::vector<float>& x)
{
    for (int i = 0; i < (int) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > threshold)
            return i;
    return -1;
}

int lastAbove (const std::vector<float>& x)
{
    for (int i = (int) x.size() - 1; i >= 0; --i)
        if (std::abs (x[(size_t) i]) > threshold)
            return i;
    return -1;
}
}

TEST (ProcessorTiming, NotesStartAndEndAtTheirHostSampleWhateverTheBlockSize)
{
    constexpr int noteLength = 3001;
    const auto noteOnAt = [] (int sample) { return TimedEvent { sample, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100) }; };
    const auto noteOffAt = [] (int sample) { return TimedEvent { sample, juce::MidiMessage::noteOff (1, 57, (juce::uint8) 0) }; };

    // How long after its note-on the sound passes the threshold, and after its note-off it
    // falls below it, measured where both events are the first sample of a block: the timing
    // that never depended on the block size.
    PreparedProcessor aligned (noteLength);
    const auto reference = aligned.play ({ noteOnAt (0), noteOffAt (noteLength) }, 3 * noteLength, noteLength);
    const int onsetDelay = firstAbove (reference);
    const int endDelay = lastAbove (reference) - noteLength;
    ASSERT_GE (onsetDelay, 0);
    ASSERT_LT (onsetDelay, millisecond);
    ASSERT_LT (endDelay, millisecond);

    // Positions inside a 4096-sample block starting at 8192, so each lands at a different place
    // in the smaller blocks too; 0 is the first sample of a block of every size. 6233 is the
    // note-on the wrong timing was first measured with (14425). The note-off lands elsewhere.
    const int offsets[] = { 0, 1, 31, 437, 511, 1023, 2900, 4095, 6233 };
    const int blockSizes[] = { 1, 32, 512, 1024, 4096 };

    for (const int offset : offsets)
    {
        const int noteOn = 8192 + offset, noteOff = noteOn + noteLength;

        for (const int block : blockSizes)
        {
            PreparedProcessor p (block);
            const auto out = p.play ({ noteOnAt (noteOn), noteOffAt (noteOff) }, noteOff + 2048, block);

            EXPECT_NEAR (firstAbove (out), noteOn + onsetDelay, 2) << "note-on at " << noteOn << ", blocks of " << block;
            EXPECT_NEAR (lastAbove (out), noteOff + endDelay, 2) << "note-off at " << noteOff << ", blocks of " << block;
        }
    }
}

TEST (ProcessorTiming, ANoteAtTheFirstSampleOfABlockPlaysAsItAlwaysDid)
{
    // The plain path: MIDI handed to the voice untouched, then one full two-channel round trip
    // through the oversampler. At a block's first sample, position 0 is the same at either rate.
    constexpr int block = 512, numSamples = 12 * block;
    const std::vector<TimedEvent> events { { 4 * block, juce::MidiMessage::noteOn (1, 45, (juce::uint8) 90) },
                                           { 7 * block, juce::MidiMessage::pitchWheel (1, 12000) },
                                           { 9 * block, juce::MidiMessage::noteOff (1, 45, (juce::uint8) 0) } };

    MorvellaAudioProcessor plain;
    plain.prepareToPlay (hostRate, block);
    juce::dsp::Oversampling<float> oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    oversampler.initProcessing (block);

    std::vector<float> expected;
    for (int position = 0; position < numSamples; position += block)
    {
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        juce::MidiBuffer midi;
        for (const auto& e : events)
            if (e.sample == position)
                midi.addEvent (e.message, 0);

        juce::dsp::AudioBlock<float> host (buffer);
        auto up = oversampler.processSamplesUp (host);
        float* channels[2] = { up.getChannelPointer (0), up.getChannelPointer (1) };
        juce::AudioBuffer<float> voice (channels, 2, (int) up.getNumSamples());
        plain.getSynthesiser().renderNextBlock (voice, midi, 0, voice.getNumSamples());
        oversampler.processSamplesDown (host);
        expected.insert (expected.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }

    PreparedProcessor p (block);
    const auto out = p.play (events, numSamples, block);
    ASSERT_GT (*std::max_element (expected.begin(), expected.end()), 0.1f);
    for (int i = 0; i < numSamples; ++i)
        ASSERT_EQ (out[(size_t) i], expected[(size_t) i]) << "sample " << i;
}

TEST (ProcessorTiming, ACallOfNoSamplesHandsItsEventsToTheVoice)
{
    constexpr int block = 256;
    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    const auto noteOff = juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0);

    // What the same events do at the first sample of an ordinary block.
    PreparedProcessor inBlocks (block);
    const auto expected = inBlocks.play ({ { 0, noteOn }, { 4 * block, noteOff } }, 8 * block, block);

    PreparedProcessor flushed (block);
    flushed.flush ({ noteOn });
    EXPECT_TRUE (flushed.processor.keyboardState.isNoteOn (1, 60));
    auto out = flushed.play ({}, 4 * block, block);
    flushed.flush ({ noteOff });
    EXPECT_FALSE (flushed.processor.keyboardState.isNoteOn (1, 60));
    const auto rest = flushed.play ({}, 4 * block, block);
    out.insert (out.end(), rest.begin(), rest.end());

    // The empty calls rendered nothing and moved nothing on: the notes sound exactly as above.
    ASSERT_EQ (out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], expected[i]) << "sample " << i;

    EXPECT_GE (firstAbove (out), 0);
    EXPECT_LT (firstAbove (out), millisecond);
    EXPECT_LT (lastAbove (out), 4 * block + millisecond) << "the note-off did not end the note";
}

TEST (ProcessorTiming, ACallOfNoSamplesPlaysTheOnScreenKeyboard)
{
    PreparedProcessor p (256);
    p.processor.keyboardState.noteOn (1, 64, 0.8f);
    p.flush ({});
    const auto held = p.play ({}, 1024, 256);
    EXPECT_GE (firstAbove (held), 0);
    EXPECT_LT (firstAbove (held), millisecond);

    p.processor.keyboardState.noteOff (1, 64, 0.0f);
    p.flush ({});
    const auto released = p.play ({}, 1024, 256);
    EXPECT_LT (lastAbove (released), millisecond) << "the released key still sounds";
}

TEST (ProcessorTiming, BlocksLongerThanPreparedPlayAsPreparedSizeBlocks)
{
    // A phrase with events at the first and last samples of host blocks and of their pieces.
    const std::vector<TimedEvent> events {
        { 0, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) },
        { 255, juce::MidiMessage::pitchWheel (1, 11000) },
        { 256, juce::MidiMessage::controllerEvent (1, 1, 90) },
        { 700, juce::MidiMessage::noteOn (1, 55, (juce::uint8) 70) },
        { 1023, juce::MidiMessage::noteOff (1, 55, (juce::uint8) 0) },
        { 1024, juce::MidiMessage::channelPressureChange (1, 64) },
        { 1999, juce::MidiMessage::pitchWheel (1, 8192) },
        { 2900, juce::MidiMessage::noteOff (1, 48, (juce::uint8) 0) },
        { 2901, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 127) },
        { 4000, juce::MidiMessage::noteOff (1, 72, (juce::uint8) 0) },
    };
    constexpr int numSamples = 5000;

    struct Case { int prepared, hostBlock; };
    for (const auto [prepared, hostBlock] : { Case { 256, 1024 }, Case { 256, 1000 }, Case { 64, 256 }, Case { 1, 4 },
                                              Case { 512, 2048 }, Case { 300, 1200 } })
    {
        PreparedProcessor reference (prepared);
        const auto expected = reference.play (events, PreparedProcessor::callLengths (numSamples, hostBlock, prepared));

        PreparedProcessor oversize (prepared);
        const auto out = oversize.play (events, numSamples, hostBlock);

        ASSERT_GT (*std::max_element (expected.begin(), expected.end()), 0.1f);
        ASSERT_EQ (out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], expected[i]) << "prepared " << prepared << ", blocks of " << hostBlock << ", sample " << i;
    }
}
