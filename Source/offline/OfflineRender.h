#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>

class MorvellaAudioProcessor;

// Playing a MIDI sequence through the processor without a host: morvella-render and the Python
// module share this loop, so both give the same samples for the same state, MIDI, rate and
// block size.
namespace OfflineRender
{
    // The host tempo of an offline render; the LFO follows it in tempo-synchronised mode.
    class FixedTempoPlayHead : public juce::AudioPlayHead
    {
    public:
        explicit FixedTempoPlayHead (double bpmToUse) : bpm (bpmToUse) {}

        juce::Optional<PositionInfo> getPosition() const override;

        double bpm;
        juce::int64 samplePosition = 0;
    };

    struct Settings
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
    };

    // Samples in `seconds` at the rate, rounded up.
    juce::int64 lengthInSamples (double seconds, double sampleRate);

    // A damaged MIDI file can place one event hours after the rest; rendering it would fill a
    // disk (or memory) with silence. Longer renders are refused unless the caller raises this.
    constexpr double defaultMaximumSeconds = 3600.0;

    // Empty when a render of `seconds` fits within `maximumSeconds`; otherwise why it does not,
    // naming the time of the last event and the option (`optionName`) that raises the limit.
    juce::String lengthProblem (double seconds, double lastEventSeconds, double maximumSeconds,
                                const juce::String& optionName);

    // A fresh voice at the rate and block size, as after loading a patch in a host.
    void prepare (MorvellaAudioProcessor&, const Settings&);

    // Receives each rendered block (numSamples long, both channels) and where it starts.
    using BlockSink = std::function<void (const juce::AudioBuffer<float>&, juce::int64 position, juce::int64 totalSamples)>;

    // Plays the sequence (timestamps in seconds) through a prepared processor for `seconds`, in
    // blocks of the prepared size; an event sounds at the sample its time falls in.
    void play (MorvellaAudioProcessor&, FixedTempoPlayHead&, const juce::MidiMessageSequence&, double seconds,
               const Settings&, const BlockSink&);

    // play() one block at a time, for a caller that is asked for its audio piece by piece (the
    // web page's audio worklet): the same blocks, so the same samples. The processor, play head
    // and sequence must outlive it. Everything a block needs is allocated here, none in next().
    class Player
    {
    public:
        Player (MorvellaAudioProcessor&, FixedTempoPlayHead&, const juce::MidiMessageSequence&, double seconds,
                const Settings&);

        bool isFinished() const noexcept { return position >= totalSamples; }
        juce::int64 getPosition() const noexcept { return position; }   // where the next block starts
        juce::int64 getTotalSamples() const noexcept { return totalSamples; }

        // Renders the next block (both channels, at most the block size long; call only while
        // not finished). The buffer stays valid until the next call.
        const juce::AudioBuffer<float>& next();

    private:
        MorvellaAudioProcessor& processor;
        FixedTempoPlayHead& playHead;
        const juce::MidiMessageSequence& sequence;
        Settings settings;
        juce::int64 totalSamples, position = 0;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        int nextEvent = 0;
    };

    // A standard MIDI file as one sequence in seconds; firstTempo gets the file's first tempo in
    // beats per minute when it has one. False when the file cannot be read as MIDI.
    bool readMidiFile (const juce::File&, juce::MidiMessageSequence& sequence, double& firstTempo);
}
