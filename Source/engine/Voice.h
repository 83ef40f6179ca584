#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "../Parameters.h"
#include "AdsrEnvelope.h"
#include "FilterStage.h"
#include "Memo.h"
#include "Sound.h"

// What the engine synthesiser knows about a note start beyond the stock arguments.
struct NoteStartContext
{
    int currentControllerNumber = 0;
    int currentControllerValue = 0;
    int numberOfPressedKeys = 0;
    int previousNote = 0;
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
    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // Set by the engine synthesiser right before each stock note-on.
    void setNoteStartContext (const NoteStartContext& context) noexcept { noteStartContext = context; }

    // Noise and the random LFO draw from this generator; renders that must repeat seed it.
    juce::Random& getRandom() noexcept { return random; }

    // The process-wide last value of the random LFO.
    static std::atomic<float> lfoRandomValue;

    // Read-only views for tests.
    float getNoteAngleDelta() const noexcept        { return noteAngleDelta; }
    float getPitchBend() const noexcept             { return pitchBend; }
    float getPressureAmount() const noexcept        { return pressureAmount; }
    float getController1Amount() const noexcept     { return controller1Amount; }
    float getController2Amount() const noexcept     { return controller2Amount; }
    float getGlideTime() const noexcept             { return glideTime; }
    float getNoteVelocity() const noexcept          { return noteVelocity; }
    int getVoiceNoteNumber() const noexcept         { return (int) noteNumber; }
    const AdsrEnvelope& getEnvelope1() const noexcept { return envelope1; }
    const AdsrEnvelope& getEnvelope2() const noexcept { return envelope2; }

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

    NoteStartContext noteStartContext;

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
    float fadeInProgress = 0.0f;

    AdsrEnvelope envelope1 { 0.0f, 0.0f, 0.0f, 0.0f };
    AdsrEnvelope envelope2 { 0.0f, 0.0f, 0.0f, 0.0f };
    juce::Random random;

    using Smoothed = juce::SmoothedValue<float>;
    Smoothed transpose[3], phase[3], shape[2], level[4];
    Smoothed cutoff, resonance, drive, mix;
    Smoothed envelopeLevel[2];
    Smoothed lfoPulseWidth, lfoFrequency, lfoLevel;

    // Modulation sums, filled by the sources and emptied by their destinations every sample.
    struct Sums
    {
        float transpose[3] {}, phase[3] {}, shape[2] {};
        float cutoff = 0, lfoFrequency = 0, lfoLevel = 0;
        float envelopeLevel[2] {};
    } sums;

    float amplitudeGain = 0.0f;
    float modulationValue2 = 0.0f;
    float lfoOutput = 0.0f;
    float oscillatorOutput[4] {};
    float oscillatorPhase[3] {};
    float targetIncrement[3] {};
    float glidedIncrement[3] {};
    float lfoPhase = 0.0f;
    float lfoHeldValue = 0.0f;
    float lfoSmoothedValue = 0.0f;

    dsp::StateVariableFilter filterStages;

    // Pure functions of values that mostly stay put from sample to sample.
    Memo<float, double> semitoneRatio[3], synchronizeFactor[2], phaseModulationDepth[2], prewarp;
    Memo<float, float> basicShapeK[2], driveGain, resonanceQuality, cutoffFrequency, keyfollowFactor;
    double prewarpRate = 0.0;

    void setPitchBend (int wheelValue) noexcept;
    void setGlideTimeFromParameter() noexcept;
    void retargetSmoothedValues() noexcept;

    void addFirstSetSource (DestinationsP&, float value) noexcept;
    void addSecondSetSource (DestinationsQ&, float value) noexcept;
    float envelopeGain (int index, AdsrEnvelope&) noexcept;
    void runLfo (float sampleRate) noexcept;
    float runPitchedOscillator (int index, float sampleRate) noexcept;
    float runFilter (float input, float sampleRate) noexcept;
    void advanceEnvelope (AdsrEnvelope&, EnvelopeControls&, float sampleRate) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Voice)
};
