#pragma once

// The voice written plainly: the note handling and the render chain one sample at a time, in
// the chain's order, every parameter read where the chain uses it, nothing cached, chunked or
// staged. It shares only the small pure blocks that have tests of their own (the envelopes,
// the waveforms and phase shapers, the filter stage, the note values and the power); the Clean
// engine's oscillators are the plain ReferenceCleanOscillator. It is the yardstick the shipped
// voice is held to, bit for bit.
#include "plugin/PluginProcessor.h"
#include "engine/blocks/AdsrEnvelope.h"
#include "ReferenceCleanOscillator.h"
#include "engine/blocks/CleanEnvelope.h"
#include "engine/Choices.h"
#include "engine/EngineSynthesiser.h"
#include "engine/blocks/FilterStage.h"

#include <juce_audio_basics/juce_audio_basics.h>


class ReferenceVoice : public juce::SynthesiserVoice
{
public:
    // The parameters are the processor's; the note-start context (last controller of the
    // channel, pressed keys, previous note) is read from the synthesiser that plays this voice.
    ReferenceVoice (MorvellaAudioProcessor&, const EngineSynthesiser&);

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void channelPressureChanged (int newChannelPressureValue) override;
    void renderNextBlock (juce::AudioBuffer<float>&, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    juce::Random random;

    // The random LFO's process-wide last value, this voice's own so that it does not share
    // one with the shipped voice it is compared with.
    static float lfoRandomValue;

private:
    MorvellaAudioProcessor& p;
    const EngineSynthesiser& synth;

    // Note-side state.
    float noteAngleDelta = 0, noteNumber = 0, noteVelocity = 0;
    float velocityFactor1 = 0, velocityFactor2 = 0;
    float releasedVelocityFactor1 = 0, releasedVelocityFactor2 = 0;
    float velocityOffset1 = 0, velocityOffset2 = 0;
    float pitchBend = 0, pressureAmount = 0, controller1Amount = 0, controller2Amount = 0;
    float glideTime = 0;
    bool gateHeld = false, noteStarted = false, glideArmed = false;
    float fadeInProgress = 0;

    AdsrEnvelope envelope1 { 0, 0, 0, 0 }, envelope2 { 0, 0, 0, 0 };

    // "Voicing | Engine": the engine the envelopes are in, taken from the parameter at the
    // start of each call. Clean plays its own envelopes, which restart from their output and
    // are never cut at 0.005.
    int engine = engine::choice::classicEngine;
    CleanEnvelope cleanEnvelope1 { 0, 0, 0, 0 }, cleanEnvelope2 { 0, 0, 0, 0 };
    bool clean() const { return engine == engine::choice::cleanEngine; }

    // Clean's pitched oscillators, called as the voice calls them; their phase, glide and last
    // output stand in for the plain ones below while Clean plays.
    ReferenceCleanOscillator cleanOscillators[3];

    // Envelope 1 or 2 of the engine in use, handed to fn.
    template <typename Fn>
    auto withEnvelope (int number, Fn&& fn)
    {
        if (clean())
            return fn (number == 1 ? cleanEnvelope1 : cleanEnvelope2);
        return fn (number == 1 ? envelope1 : envelope2);
    }

    juce::SmoothedValue<float> transpose1, transpose2, transpose3, phase1, phase2, phase3, shape1, shape2;
    juce::SmoothedValue<float> level1, level2, level3, level4, cutoff, resonance, drive, mix;
    juce::SmoothedValue<float> envelopeLevel1, envelopeLevel2, lfoPulseWidth, lfoFrequency, lfoLevel;

    // The thirteen modulation sums.
    float transposeSum1 = 0, transposeSum2 = 0, transposeSum3 = 0;
    float phaseSum1 = 0, phaseSum2 = 0, phaseSum3 = 0;
    float shapeSum1 = 0, shapeSum2 = 0;
    float cutoffSum = 0, lfoFrequencySum = 0, lfoLevelSum = 0;
    float envelopeLevelSum1 = 0, envelopeLevelSum2 = 0;

    float amplitudeGain = 0, modulationValue2 = 0, lfoOutput = 0;
    float oscillatorOutput1 = 0, oscillatorOutput2 = 0, oscillatorOutput3 = 0, oscillatorOutput4 = 0;
    float oscillatorPhase1 = 0, oscillatorPhase2 = 0, oscillatorPhase3 = 0;
    float targetIncrement1 = 0, targetIncrement2 = 0, targetIncrement3 = 0;
    float glidedIncrement1 = 0, glidedIncrement2 = 0, glidedIncrement3 = 0;
    float lfoPhase = 0, lfoHeldValue = 0, lfoSmoothedValue = 0;

    dsp::FilterStage stageA, stageB;

    void setPitchBend (int wheelValue);
    void setGlideTimeFromParameter();
    void addFirstSet (DestinationsP&, float value);
    void addSecondSet (DestinationsQ&, float value);
    void runLfo();
    float runOscillator (int n);
    float runFilter (float x);
    template <typename Envelope>
    void advanceEnvelope (Envelope&, EnvelopeControls&);
};
