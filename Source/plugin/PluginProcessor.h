#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include "presets/CurrentPreset.h"
#include "presets/FactoryPresets.h"
#include "parameters/ParameterCatalogue.h"
#include "parameters/Parameters.h"
#include "scope/Oscilloscope.h"
#include "engine/EngineSynthesiser.h"
#include "midi/MidiLearn.h"
#include "tuning/TuningState.h"

#include <optional>

// Last tempo any host of this process reported; 120 until one arrives.
float getHostBpm();

class MorvellaAudioProcessor : public juce::AudioProcessor
{
public:
    MorvellaAudioProcessor();
    ~MorvellaAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // For renders that must repeat and must not hear other instances (offline tools, the Python
    // module); call before prepareToPlay. From then on every prepare seeds the voice's noise and
    // random LFO with `seed`, and this instance keeps its own tempo and random-LFO value, starting
    // afresh at each prepare, where the plug-in shares them with every instance of the process.
    void setRandomSeed (juce::int64 seed);

    // side 0 = left, 1 = right; anything else is ignored.
    void setSidePage (int side, int index);

    // The current preset (PresetLibrary lists, loads and saves them). The factory presets are
    // also the host's programs. None of this runs on the audio thread.
    CurrentPreset& getCurrentPreset() noexcept { return currentPreset; }
    const CurrentPreset& getCurrentPreset() const noexcept { return currentPreset; }

    // PresetLibrary::load: makes the preset the current one and tells the host.
    void loadPreset (const FactoryPresets::Preset& preset);

    juce::String getPresetName() const { return currentPreset.getName(); }
    juce::String getPresetKey() const { return currentPreset.getKey(); }
    bool isPresetModified() const { return currentPreset.isModified(); }

    // After the current sound was saved as a user preset: that is now the current preset, unmodified.
    void presetSaved (const FactoryPresets::Preset& saved) { currentPreset.set (saved.name, saved.key()); }

    // After every parameter was reset: the current preset is "Init", unmodified.
    void presetInitialised() { currentPreset.initialised(); }

    // The tuning in use (see tuning::TuningState), for the window, morvella-render, Python and
    // the tests. Any thread but the audio thread; the engine takes a new tuning at its next key event.
    juce::Result setTuning (const juce::String& sclText, const juce::String& kbmText,
                            const juce::String& sclName, const juce::String& kbmName)
    {
        return tuningState.set (sclText, kbmText, sclName, kbmName);
    }
    juce::Result setTuningScale (const juce::String& sclText, const juce::String& sclName) { return tuningState.setScale (sclText, sclName); }
    juce::Result setTuningMapping (const juce::String& kbmText, const juce::String& kbmName) { return tuningState.setMapping (kbmText, kbmName); }
    void resetTuning() { tuningState.reset(); }
    bool isStandardTuning() const { return tuningState.isStandard(); }
    juce::String getTuningDescription() const { return tuningState.getDescription(); }
    tuning::TuningState::Files getTuningFiles() const { return tuningState.getFiles(); }

    // The player's MIDI map (controller numbers learned to parameters); part of the state.
    MidiLearn& getMidiLearn() noexcept { return midiLearn; }

    ScopeSampleQueue<float>& getScopeSampleQueue() noexcept { return scopeSampleQueue; }
    EngineSynthesiser& getSynthesiser() noexcept { return synthesiser; }
    const juce::dsp::ProcessSpec& getProcessSpec() const noexcept { return processSpec; }

    // Tells the host of the bend ranges that MIDI (an RPN 0) set since the last call; a timer
    // calls it on the message thread where there is one.
    void tellHostOfRangesSetByMidi();

    // Samples that left the engine as not-a-number or infinite and were silenced on their way
    // to the host (the engine should make none; tests and the fuzzers watch this count).
    std::uint32_t getNonFiniteSamples() const noexcept { return nonFiniteSamples.load (std::memory_order_relaxed); }

    // Three of the catalogue's choice lists, as the processor has always offered them.
    const juce::StringArray filterTypes, glideModes, notePriorities;

    // Typed pointers to the parameters of each module, bound by ID to the parameters the
    // catalogue's table created.
    VoicingParameters voicingParameters;
    GlideParameters glideParameters;
    Oscillator1Parameters oscillator1Parameters;
    Oscillator2Parameters oscillator2Parameters;
    Oscillator3Parameters oscillator3Parameters;
    Oscillator4Parameters oscillator4Parameters;
    FilterParameters filterParameters;
    OutputParameters outputParameters;
    Envelope1Parameters envelope1Parameters;
    Envelope2Parameters envelope2Parameters;
    LFOParameters lfoParameters;
    PitchwheelParameters pitchwheelParameters;
    VelocityParameters velocityParameters;
    AftertouchParameters aftertouchParameters;
    Controller1Parameters controller1Parameters;
    Controller2Parameters controller2Parameters;
    AppendedVoicingParameters appendedVoicingParameters;

private:
    // The seventeen groups in the order of the catalogue's group table.
    std::array<Parameters*, ParameterCatalogue::numGroups> getParameterGroups();

    EngineSynthesiser synthesiser;
    juce::dsp::ProcessSpec processSpec {};
    juce::dsp::Oversampling<float> oversampler;
    juce::dsp::Gain<float> outputGain;
    std::atomic<std::uint32_t> nonFiniteSamples { 0 };

    std::optional<juce::int64> randomSeed;
    std::atomic<float> ownTempo { 120.0f }, ownRandomValue { 0.0f };
    std::atomic<float>* tempoStore;   // the process-wide host tempo until setRandomSeed

    // The events of one piece of a block, at the voice's sample positions; reserved in prepare.
    juce::MidiBuffer voiceMidi;
    static constexpr size_t voiceMidiBytes = 32768;

public:
    juce::MidiKeyboardState keyboardState;

private:
    ScopeSampleQueue<float> scopeSampleQueue;
    ScopeTriggerCollector<float> scopeTriggerCollector;

public:
    std::atomic<int> leftSidePage { 0 }, rightSidePage { 0 };

    // The zoom of this instance's window in percent, kept while the window is closed (message
    // thread only; 0 until a window has opened).
    int editorZoomPercent = 0;

private:
    CurrentPreset currentPreset { *this };
    MidiLearn midiLearn { *this };

    // Plays through the synthesiser, which hands the audio thread each table without waiting.
    tuning::TuningState tuningState { [this] (std::unique_ptr<tuning::Table> table) { synthesiser.setTuningTable (std::move (table)); } };

    // An RPN 0 sets a bend range on the audio thread, where the host's listeners may not be
    // called: the host is told from the message thread.
    struct RangeNotifier : juce::Timer
    {
        explicit RangeNotifier (MorvellaAudioProcessor& p) : processor (p) {}
        ~RangeNotifier() override { stopTimer(); }
        void timerCallback() override { processor.tellHostOfRangesSetByMidi(); }
        MorvellaAudioProcessor& processor;
    };

    RangeNotifier rangeNotifier { *this };

    void addVoiceAndSound();
    void processPiece (juce::AudioBuffer<float>&, const juce::MidiBuffer&, int start, int numSamples, bool lastPiece);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvellaAudioProcessor)
};
