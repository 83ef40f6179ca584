#include "offline/OfflineRender.h"

#include "plugin/PluginProcessor.h"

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

namespace
{
    // "1:00:00" for an hour; fractions of a second are left out (the seconds follow in brackets).
    juce::String clockTime (double seconds)
    {
        const auto whole = (juce::int64) std::floor (seconds);
        return juce::String (whole / 3600) + ":" + juce::String ((whole / 60) % 60).paddedLeft ('0', 2)
               + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }

    juce::String secondsText (double seconds)
    {
        return juce::String (seconds, seconds == std::floor (seconds) ? 0 : 3) + " s";
    }
}

juce::String lengthProblem (double seconds, double lastEventSeconds, double maximumSeconds, const juce::String& optionName)
{
    if (seconds <= maximumSeconds)
        return {};

    return "the render would last " + clockTime (seconds) + " (" + secondsText (seconds) + "): the last MIDI event is at "
           + clockTime (lastEventSeconds) + " (" + secondsText (lastEventSeconds) + "); a render longer than "
           + clockTime (maximumSeconds) + " (" + secondsText (maximumSeconds) + ") needs " + optionName;
}

void prepare (MorvellaAudioProcessor& processor, const Settings& settings)
{
    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);
}

void play (MorvellaAudioProcessor& processor, FixedTempoPlayHead& playHead, const juce::MidiMessageSequence& sequence,
           double seconds, const Settings& settings, const BlockSink& sink)
{
    Player player (processor, playHead, sequence, seconds, settings);

    while (! player.isFinished())
    {
        const auto position = player.getPosition();
        sink (player.next(), position, player.getTotalSamples());
    }
}

Player::Player (MorvellaAudioProcessor& processorToUse, FixedTempoPlayHead& playHeadToUse,
                const juce::MidiMessageSequence& sequenceToPlay, double seconds, const Settings& settingsToUse)
    : processor (processorToUse), playHead (playHeadToUse), sequence (sequenceToPlay), settings (settingsToUse),
      totalSamples (lengthInSamples (seconds, settingsToUse.sampleRate)),
      buffer (2, settingsToUse.blockSize)
{
    // Room for a dense phrase's block of events, so that next() never allocates.
    midi.ensureSize (4096);
    processor.setPlayHead (&playHead);
}

const juce::AudioBuffer<float>& Player::next()
{
    const int numSamples = (int) std::min<juce::int64> (settings.blockSize, totalSamples - position);
    buffer.setSize (2, numSamples, false, false, true);
    midi.clear();

    const double blockEnd = (double) (position + numSamples) / settings.sampleRate;
    while (nextEvent < sequence.getNumEvents()
           && sequence.getEventPointer (nextEvent)->message.getTimeStamp() < blockEnd)
    {
        const auto& message = sequence.getEventPointer (nextEvent++)->message;
        if (message.isMetaEvent())
            continue;
        // In 64 bits: at 192 kHz a position past three hours no longer fits an int.
        const auto offset = (juce::int64) (message.getTimeStamp() * settings.sampleRate) - position;
        midi.addEvent (message, (int) juce::jlimit<juce::int64> (0, numSamples - 1, offset));
    }

    playHead.samplePosition = position;
    processor.processBlock (buffer, midi);
    position += numSamples;
    return buffer;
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
    sequence.sort();
    return true;
}
}
