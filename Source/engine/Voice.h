#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "parameters/Parameters.h"
#include "engine/blocks/AdsrEnvelope.h"
#include "engine/blocks/BandLimitedOscillator.h"
#include "engine/blocks/CleanEnvelope.h"
#include "engine/Choices.h"
#include "engine/blocks/FilterInputs.h"
#include "engine/HostTempo.h"
#include "engine/blocks/Lfo.h"
#include "engine/blocks/Memo.h"
#include "engine/blocks/ModulationSums.h"
#include "engine/blocks/Oscillator.h"
#include "engine/Sound.h"
#include "tuning/Tuning.h"

// The "Clean" engine's pitched oscillator.
using CleanOscillator = BandLimitedOscillator;

// What the engine synthesiser knows about a note start beyond the stock arguments.
struct NoteStartContext
{
    int currentControllerNumber = 0;
    int currentControllerValue = 0;
    int numberOfPressedKeys = 0;
    int previousNote = 0;
    const tuning::Table* tuning = nullptr;   // null: standard tuning
};

// The one voice of the monophonic engine: note handling, the per-sample render chain and all
// of its state. Parameters are read straight from the parameter objects.
class Voice : public juce::SynthesiserVoice
{
public:
    Voice (VoicingParameters*, GlideParameters*, Oscillator1Parameters*, Oscillator2Parameters*,
           Oscillator3Parameters*, Oscillator4Parameters*, FilterParameters*, Envelope1Parameters*,
           Envelope2Parameters*, LFOParameters*, PitchwheelParameters*, VelocityParameters*,
           AftertouchParameters*, Controller1Parameters*, Controller2Parameters*);

    bool canPlaySound (juce::SynthesiserSound* sound) override;
    // The blocks that depend on the rate are prepared here, not checked every sample.
    void setCurrentPlaybackSampleRate (double newRate) override;

    // The stock synthesiser's start; the rest of the context comes from setNoteStartContext().
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                    int currentPitchWheelPosition) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                    int currentPitchWheelPosition, int currentControllerNumber, int currentControllerValue,
                    int numberOfPressedKeys, int previousNote);
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void channelPressureChanged (int newChannelPressureValue) override;
    // With MPE the synthesiser works out the bend from the note's channel and its zone's master.
    void setPitchBendSemitones (float semitones) noexcept { chain.pitchBend = semitones; }
    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // Set by the engine synthesiser right before each stock note-on.
    void setNoteStartContext (const NoteStartContext& context) noexcept { noteStartContext = context; }

    // "Voicing | Engine", read once per render call; without one the voice stays Classic.
    void setEngineParameter (juce::AudioParameterChoice* p) noexcept { engineParameter = p; }

    // Noise and the random LFO draw from this generator; renders that must repeat seed it.
    juce::Random& getRandom() noexcept { return random; }

    // Where the tempo and the random LFO's last value are read and kept: the process-wide ones
    // by default, as the plug-in has always shared them; a processor that renders on its own
    // (offline renders side by side) hands over its own.
    void setSharedValues (std::atomic<float>& tempo, std::atomic<float>& lastRandomValue) noexcept
    {
        tempoSource = &tempo;
        lfoRandomValue = &lastRandomValue;
    }

    // Modulated blocks are rendered stage by stage over a chunk; the one-sample-at-a-time
    // rendering is kept for the random LFO with the noise, which share the generator in sample
    // order. Both must give the same samples; tests switch the staged one off to compare.
    void setStagedRendering (bool shouldStage) noexcept { stagedRendering = shouldStage; }

    // Read-only views for tests.
    float getNoteAngleDelta() const noexcept        { return chain.noteAngleDelta; }
    float getPitchBend() const noexcept             { return chain.pitchBend; }
    float getPressureAmount() const noexcept        { return chain.pressureAmount; }
    float getController1Amount() const noexcept     { return chain.controller1Amount; }
    float getController2Amount() const noexcept     { return chain.controller2Amount; }
    float getGlideTime() const noexcept             { return chain.glideTime; }
    float getNoteVelocity() const noexcept          { return chain.noteVelocity; }
    int getVoiceNoteNumber() const noexcept         { return (int) chain.noteNumber; }
    float getVoicePitch() const noexcept            { return chain.noteNumber; }
    const AdsrEnvelope& getEnvelope1() const noexcept { return chain.envelope1; }
    const AdsrEnvelope& getEnvelope2() const noexcept { return chain.envelope2; }
    const CleanEnvelope& getCleanEnvelope1() const noexcept { return chain.cleanEnvelope1; }
    const CleanEnvelope& getCleanEnvelope2() const noexcept { return chain.cleanEnvelope2; }
    int getActiveEngine() const noexcept            { return chain.activeEngine; }

private:
    VoicingParameters* voicing;
    GlideParameters* glide;
    Oscillator1Parameters* oscillator1;
    Oscillator2Parameters* oscillator2;
    Oscillator3Parameters* oscillator3;
    Oscillator4Parameters* oscillator4;
    FilterParameters* filter;
    Envelope1Parameters* envelope1Parameters;
    Envelope2Parameters* envelope2Parameters;
    LFOParameters* lfo;
    PitchwheelParameters* pitchwheel;
    VelocityParameters* velocity;
    AftertouchParameters* aftertouch;
    Controller1Parameters* controller1;
    Controller2Parameters* controller2;
    juce::AudioParameterChoice* engineParameter = nullptr;

    NoteStartContext noteStartContext;
    bool stagedRendering = true;

    juce::Random random;
    std::atomic<float>* tempoSource = &engine::hostTempo;
    std::atomic<float>* lfoRandomValue = &Lfo::randomValue;

    // Everything the render chain changes. renderNextBlock works on a local copy for the
    // length of a call: the parameter reads are atomic loads, after which the compiler would
    // otherwise have to reload every member.
    struct ChainState
    {
        // Note-side state.
        float noteAngleDelta = 0.0f;
        float noteNumber = 0.0f;
        float noteVelocity = 0.0f;
        float velocityFactor1 = 0.0f, velocityFactor2 = 0.0f;
        float releasedVelocityFactor1 = 0.0f, releasedVelocityFactor2 = 0.0f;
        float velocityOffset1 = 0.0f, velocityOffset2 = 0.0f;
        float pitchBend = 0.0f;
        float pressureAmount = 0.0f;
        float controller1Amount = 0.0f, controller2Amount = 0.0f;
        float glideTime = 0.0f;
        bool gateHeld = false;
        bool noteStarted = false;
        bool glideArmed = false;

        // Each engine has its own envelopes and oscillators; only the active engine's are
        // played, and a change of engine hands their state over (switchEngine).
        int activeEngine = engine::choice::classicEngine;
        AdsrEnvelope envelope1 { 0.0f, 0.0f, 0.0f, 0.0f };
        AdsrEnvelope envelope2 { 0.0f, 0.0f, 0.0f, 0.0f };
        CleanEnvelope cleanEnvelope1 { 0.0f, 0.0f, 0.0f, 0.0f };
        CleanEnvelope cleanEnvelope2 { 0.0f, 0.0f, 0.0f, 0.0f };

        juce::SmoothedValue<float> transpose[3], phase[3], shape[2], level[4];
        juce::SmoothedValue<float> cutoff, resonance, drive, mix;
        juce::SmoothedValue<float> envelopeLevel[2];
        juce::SmoothedValue<float> lfoPulseWidth, lfoFrequency, lfoLevel;

        // Modulation sums, filled by the sources and emptied by their destinations every sample.
        modulation::Sums sums {};

        float modulationValue2 = 0.0f;
        float lfoOutput = 0.0f;
        PitchedOscillator oscillators[3];
        CleanOscillator cleanOscillators[3];
        float noiseOutput = 0.0f;
        Lfo lfoBlock;   // its fade-in progress is note-side state too

        dsp::StateVariableFilter filterStages;
        FilterControls filterControls;

        // Envelope times of each envelope, converted from the parameters.
        struct EnvelopeSettings { Memo<float, float> attack, decay, release; };
        EnvelopeSettings envelopeSettings[2];
    };

    ChainState chain;

    // The blocks each engine plays. The render loop is compiled once per engine and the voice
    // picks one per call, so neither pays for the other sample by sample.
    struct ClassicEngine
    {
        // The described voice ends a release that has fallen to this level.
        static constexpr bool releaseEndsAtThreshold = true;
        static AdsrEnvelope& envelope1 (ChainState& st) noexcept { return st.envelope1; }
        static AdsrEnvelope& envelope2 (ChainState& st) noexcept { return st.envelope2; }
        static auto& oscillators (ChainState& st) noexcept       { return st.oscillators; }
    };

    struct CleanEngine
    {
        // The release runs down to 0, where the envelope ends it.
        static constexpr bool releaseEndsAtThreshold = false;
        static CleanEnvelope& envelope1 (ChainState& st) noexcept { return st.cleanEnvelope1; }
        static CleanEnvelope& envelope2 (ChainState& st) noexcept { return st.cleanEnvelope2; }
        static auto& oscillators (ChainState& st) noexcept        { return st.cleanOscillators; }
    };

    // Calls fn with the active engine's policy.
    template <typename Fn>
    static void withEngine (int engine, Fn&& fn)
    {
        if (engine == engine::choice::cleanEngine)
            fn (CleanEngine {});
        else
            fn (ClassicEngine {});
    }

    void switchEngine (ChainState&, int newEngine) noexcept;
    template <typename E>
    void renderWith (ChainState&, juce::AudioBuffer<float>&, int startSample, int numSamples) noexcept;

    void setPitchBend (int wheelValue) noexcept;
    void setGlideTimeFromParameter() noexcept;
    void retargetSmoothedValues() noexcept;

    // The parameter values of one render call. They are read once per call: hosts and the
    // editor change parameters between blocks, and a copy in plain values keeps the
    // per-sample loop free of atomic loads and pointer chasing.
    struct Settings
    {
        modulation::Source velocity, aftertouch, controller1, controller2, envelope2, lfo;

        struct Envelope { bool on; float attack, decay, sustain, release; } envelopes[2];
        struct Oscillator { bool on; int octave; dsp::OscillatorWaveform waveform; dsp::Waveshaper waveshaper; bool glide; } oscillators[3];
        bool noiseOn;
        float voicingTranspose;

        Lfo::Settings lfoSettings;

        bool filterOn, keyfollow, backward;
        dsp::FilterType filterType;
        bool toFilter[4];
    };

    void readSettings (Settings&) noexcept;

    // The smoothed and modulated inputs of one sample. With no ramp running and no source
    // adding to a sum they stay the same for a whole call, and are computed once.
    struct OscillatorInputs { float transpose, phaseOffset, shape, level; };
    struct SampleInputs
    {
        OscillatorInputs oscillators[3];
        float noiseLevel;
        float envelopeLevels[2];
        FilterInputs filter;
        float targetIncrements[3];
        modulation::Sums heldSums;
    };

    bool inputsHoldStill (const ChainState&, const Settings&) const noexcept;
    template <typename E>
    void computeSteadyInputs (ChainState&, const Settings&, SampleInputs&) noexcept;

    // What the envelopes give one sample: their outputs before the advance, whether envelope 1
    // was attacking, which releases faded out, and whether the note ends with this sample.
    struct EnvelopeStep
    {
        float output[2];
        bool envelope1Attacking;
        bool faded[2];
        bool last;
    };

    // The most samples one pass of the render loop takes.
    static constexpr int chunkSize = 128;

    // Both renderings render up to numSamples (at most chunkSize) into out and return how many
    // they rendered (fewer when the note ends). They compose the same steps, below.
    //
    // One sample at a time; steady takes the inputs computed once for the call.
    template <typename E, bool steady>
    [[gnu::always_inline]] inline int renderSamples (ChainState&, const Settings&, const SampleInputs&, float* out, int numSamples) noexcept;

    // The same chain as renderSamples<false>, run as one pass over the chunk per stage
    // (envelopes, modulation, oscillators, filter), so each pass's code stays small.
    template <typename E>
    int renderInPasses (ChainState&, const Settings&, const SampleInputs&, float* out, int numSamples) noexcept;

    // The steps of the chain. The envelopes depend on nothing else in it: the staged rendering
    // advances them as soon as their outputs for the sample are taken.
    template <typename E>
    [[gnu::always_inline]] inline static void takeEnvelopeOutputs (ChainState&, const Settings&, EnvelopeStep&) noexcept;
    // Ends the releases that have faded out; envelope 1's ends the note with this sample.
    template <typename E>
    [[gnu::always_inline]] inline static void endFadedReleases (ChainState&, EnvelopeStep&) noexcept;
    // The last step of a sample that does not end the note.
    template <typename E>
    [[gnu::always_inline]] inline static void advanceEnvelopes (ChainState&, const Settings&) noexcept;
    // The envelope gains, envelope 2 as a source and the LFO; returns the amplitude gain.
    // staged: the envelopes' outputs come from takeEnvelopeOutputs, in the step.
    template <typename E, bool steady, bool staged>
    [[gnu::always_inline]] inline float runModulation (ChainState&, modulation::Sums&, const Settings&, const SampleInputs&,
                                                       const EnvelopeStep&) noexcept;
    // The velocity offsets and the LFO phase at the end of a sample.
    [[gnu::always_inline]] inline static void endModulationSample (ChainState&, const EnvelopeStep&) noexcept;
    // The four oscillators, mixed into the part that bypasses the filter and the filter's input.
    template <typename E, bool steady>
    [[gnu::always_inline]] inline void runOscillators (ChainState&, modulation::Sums&, const Settings&, const SampleInputs&,
                                                       float sampleRate, float& direct, float& filterInput) noexcept;
    // Once per sample, after the oscillators have used their phases.
    template <typename E>
    [[gnu::always_inline]] inline static void wrapOscillatorPhases (ChainState&) noexcept;
    // The filter section and the amplitude over a chunk.
    template <bool steady>
    [[gnu::always_inline]] inline static void writeOutput (ChainState&, const Settings&, const SampleInputs&, const FilterInputs*,
                                                           const float* directs, const float* filterIns, const float* gains,
                                                           float* out, int numSamples) noexcept;
    template <typename E>
    [[gnu::always_inline]] inline void endNote (ChainState&) noexcept;

    [[gnu::always_inline]] inline static float envelopeLevel (ChainState&, modulation::Sums&, int index) noexcept;
    [[gnu::always_inline]] inline static float envelopeGain (ChainState&, int index, float levelValue, float envelopeOutput) noexcept;
    [[gnu::always_inline]] inline void runLfo (ChainState&, modulation::Sums&, const Settings&, bool envelope1Attacking) noexcept;
    [[gnu::always_inline]] inline static OscillatorInputs oscillatorInputs (ChainState&, modulation::Sums&, int index) noexcept;
    template <typename E>
    [[gnu::always_inline]] inline static float oscillatorIncrement (ChainState&, const Settings&, int index, float transposeValue) noexcept;
    template <typename E>
    [[gnu::always_inline]] inline static float runPitchedOscillator (ChainState&, const Settings&, int index,
                                                                     const OscillatorInputs&, float increment, float sampleRate) noexcept;
    [[gnu::always_inline]] inline float runNoise (ChainState&, float levelValue) noexcept;
    // Sums the four oscillators' signals into the filter's input and the part that bypasses it.
    [[gnu::always_inline]] inline static void mixSignals (const Settings&, const float (&signal)[4], float& direct, float& filterInput) noexcept;
    // The sums a modulated sample starts from; both renderings of modulated blocks take it.
    [[gnu::always_inline]] inline static void startSampleSums (modulation::Sums&, const ChainState&, const Settings&, const SampleInputs&) noexcept;
    [[gnu::always_inline]] inline FilterInputs filterInputs (ChainState&, modulation::Sums&, const Settings&) noexcept;
    template <typename Envelope>
    static void setEnvelopeTimes (ChainState&, int index, Envelope&, const Settings::Envelope&) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Voice)
};
