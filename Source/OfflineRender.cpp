/*
 * Renders MIDI without a host by calling processBlock once per block and handing each result to a
 * sink. A file first becomes one time-ordered sequence in seconds, the processor is prepared, and
 * the play loop then maps those seconds to sample offsets. The same Settings have to reach prepare
 * and play, because the loop sizes its blocks from them.
 */
#include "OfflineRender.h"

#include "PluginProcessor.h"

#include <cmath>

namespace OfflineRender
{
juce::Optional<juce::AudioPlayHead::PositionInfo> FixedTempoPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm (bpm);
    info.setTimeInSamples (samplePosition);
    info.setIsPlaying (true);
    return info;
}

juce::int64 lengthInSamples (double seconds, double sampleRate)
{
    return (juce::int64) std::ceil (seconds * sampleRate);
}

// setRateAndBufferSizeDetails comes first so that getSampleRate and getBlockSize already give the
// new values inside prepareToPlay.
void prepare (MorvellaAudioProcessor& processor, const Settings& settings)
{
    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);
}

void play (MorvellaAudioProcessor& processor, FixedTempoPlayHead& playHead, const juce::MidiMessageSequence& sequence,
           double seconds, const Settings& settings, const BlockSink& sink)
{
    const auto totalSamples = lengthInSamples (seconds, settings.sampleRate);

    juce::AudioBuffer<float> buffer (2, settings.blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;

    processor.setPlayHead (&playHead);

    for (juce::int64 position = 0; position < totalSamples; position += settings.blockSize)
    {
        const int numSamples = (int) std::min<juce::int64> (settings.blockSize, totalSamples - position);
        buffer.setSize (2, numSamples, false, false, true);
        midi.clear();

        // The end is exclusive: an event timed exactly here waits for the next block.
        const double blockEnd = (double) (position + numSamples) / settings.sampleRate;
        while (nextEvent < sequence.getNumEvents()
               && sequence.getEventPointer (nextEvent)->message.getTimeStamp() < blockEnd)
        {
            const auto& message = sequence.getEventPointer (nextEvent++)->message;
            if (message.isMetaEvent())
                continue;
            // At 48000 Hz an event at 1/64 s is sample 750, so offset 238 in the block starting at
            // 512. The clamp keeps a negative time or a rounding slip inside the block.
            const auto offset = (int) (message.getTimeStamp() * settings.sampleRate) - (int) position;
            midi.addEvent (message, juce::jlimit (0, numSamples - 1, offset));
        }

        playHead.samplePosition = position;
        processor.processBlock (buffer, midi);
        sink (buffer, position, totalSamples);
    }
}

bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, double& firstTempo)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;

    if (! in.openedOk() || ! midi.readFrom (in))
        return false;

    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);
    if (tempos.getNumEvents() > 0)
        firstTempo = 60.0 / tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote();

    midi.convertTimestampTicksToSeconds();

    sequence.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        sequence.addSequence (*midi.getTrack (t), 0.0);
    // play stops at the first event past its block, so the tracks' events must be interleaved by
    // time.
    sequence.sort();
    return true;
}
}
