#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include "presets/FactoryPresets.h"
#include "parameters/ParameterCatalogue.h"
#include "parameters/Parameters.h"
#include "scope/Oscilloscope.h"
#include "engine/EngineSynthesiser.h"
#include "tuning/TuningState.h"

#include <optional>

// Last tempo any host of this process reported; 120 until one arrives.
float getHostBpm();

// Creates each parameter from the catalogue. Parameters are made in ascending ID order as
// the groups are constructed, so the host's parameter index is the ID minus one.
class ParameterFactory
{
public:
    ParameterFactory (juce::AudioProcessor::WrapperType, const juce::StringArray* choiceLists);

    juce::AudioParameterFloat* floating (int id);
    juce::AudioParameterBool* boolean (int id);
    juce::AudioParameterChoice* choice (int id);
    juce::AudioParameterInt* integer (int id);

    // LV2 hosts need IDs that start with a letter ("p001".."p143"); every other format keeps "1".."143".
    juce::ParameterID makeId (int id) const;

private:
    bool prefixIds;
    const juce::StringArray* lists;
    int lastId = 0;
};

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

    // The current preset, for the preset bar. The factory presets are also the host's programs.
    // None of this runs on the audio thread.

    // Loads any preset as a host restoring its state would, and makes it the current one (for a
    // factory preset, also the current program). Tells the host that the program changed.
    void loadPreset (const FactoryPresets::Preset& preset);

    // Empty when no preset is known (a new instance, or a state saved without one).
    juce::String getPresetName() const;

    // "Bass/Rubber Saw Bass" or "User/Category/Name"; empty when no preset is known.
    juce::String getPresetKey() const;

    // True when any parameter differs from the preset as it was loaded or saved, or when the
    // restored state said it already did.
    bool isPresetModified() const;

    // After the window saved or renamed the current sound as a user preset: that is now the
    // current preset, unmodified.
    void presetSaved (const FactoryPresets::Preset& saved);

    // After the window renamed the current user preset: only its name changes; edits made since
    // it was loaded or saved are still edits.
    void presetRenamed (const FactoryPresets::Preset& renamed);

    // After the window reset every parameter: the current preset is "Init", unmodified.
    void presetInitialised();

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

    ScopeSampleQueue<float>& getScopeSampleQueue() noexcept { return scopeSampleQueue; }
    EngineSynthesiser& getSynthesiser() noexcept { return synthesiser; }
    const juce::dsp::ProcessSpec& getProcessSpec() const noexcept { return processSpec; }

    // Samples that left the engine as not-a-number or infinite and were silenced on their way
    // to the host (the engine should make none; tests and the fuzzers watch this count).
    std::uint32_t getNonFiniteSamples() const noexcept { return nonFiniteSamples.load (std::memory_order_relaxed); }

    // The seventeen groups, in processor order, for code that walks all of them.
    std::array<Parameters*, 17> getParameterGroups();

    juce::StringArray oscillatorWaveforms, lfoWaveforms, oscillator1Waveshapers, oscillator2Waveshapers,
                      filterTypes, glideModes, lfoAmplitudeTypes, notePriorities;

private:
    ParameterFactory parameterFactory;

public:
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
    NotePriorityParameters notePriorityParameters;

private:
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
    using PlainValues = std::array<float, (size_t) ParameterCatalogue::numParameters>;
    PlainValues currentPlainValues() const;

    // Makes the current preset `name` / `key`, with the parameters as they are now.
    void setCurrentPreset (const juce::String& name, const juce::String& key, bool modified);

    // Hosts and the window ask from their own threads; the audio thread never does.
    juce::CriticalSection mutable presetLock;
    juce::String presetName, presetKey;
    PlainValues presetSnapshot {};
    bool presetModifiedWhenRestored = false;
    int currentProgram = 0;

    // Plays through the synthesiser, which hands the audio thread each table without waiting.
    tuning::TuningState tuningState { [this] (std::unique_ptr<tuning::Table> table) { synthesiser.setTuningTable (std::move (table)); } };

    void addVoiceAndSound();
    void processPiece (juce::AudioBuffer<float>&, const juce::MidiBuffer&, int start, int numSamples, bool lastPiece);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvellaAudioProcessor)
};
