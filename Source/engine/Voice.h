#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "../Parameters.h"
#include "Sound.h"

// PLACEHOLDER until the synthesis engine lands: a voice that accepts notes and stays silent.
class Voice : public juce::SynthesiserVoice
{
public:
    Voice (VoicingParameters*, GlideParameters*, Oscillator1Parameters*, Oscillator2Parameters*,
           Oscillator3Parameters*, Oscillator4Parameters*, FilterParameters*, Envelope1Parameters*,
           Envelope2Parameters*, LFOParameters*, PitchwheelParameters*, VelocityParameters*,
           AftertouchParameters*, Controller1Parameters*, Controller2Parameters*) {}

    bool canPlaySound (juce::SynthesiserSound* sound) override { return dynamic_cast<Sound*> (sound) != nullptr; }
    void startNote (int, float, juce::SynthesiserSound*, int) override {}
    void stopNote (float, bool) override { clearCurrentNote(); }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
};
