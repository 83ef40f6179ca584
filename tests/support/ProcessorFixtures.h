#pragma once

#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"

// Makes the processors created in a scope believe they run inside the given plug-in format.
struct ScopedWrapperType
{
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }

    ~ScopedWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
};

// A play head with a fixed answer: a tempo, a position without tempo, or no position at all.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    enum class Mode { tempo, positionWithoutTempo, noPosition };

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (mode == Mode::noPosition)
            return {};

        PositionInfo info;
        if (mode == Mode::tempo)
            info.setBpm (bpm);
        return info;
    }

    Mode mode = Mode::tempo;
    double bpm = 120.0;
};

// Stands in for the engine's voice: records what the synthesiser hands it and writes a
// constant into both channels, so the processor's own path can be checked exactly.
class ProbeVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int note, float, juce::SynthesiserSound*, int) override { startedNotes.push_back (note); }
    void stopNote (float, bool) override { clearCurrentNote(); }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& buffer, int start, int num) override
    {
        renderedSamples += num;
        channelsSeen = buffer.getNumChannels();
        rateSeen = getSampleRate();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = start; i < start + num; ++i)
                buffer.addSample (ch, i, level);
    }

    std::vector<int> startedNotes;
    int renderedSamples = 0;
    int channelsSeen = 0;
    double rateSeen = 0.0;
    float level = 0.25f;
};

// A prepared processor whose voice is replaced by a probe.
struct ProbedProcessor
{
    explicit ProbedProcessor (double rate = 48000.0, int block = 256, bool mono = false)
    {
        if (mono)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (processor.setBusesLayout (layout));
        }
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
        processor.getSynthesiser().clearVoices();
        probe = static_cast<ProbeVoice*> (processor.getSynthesiser().addVoice (new ProbeVoice()));
    }

    juce::AudioBuffer<float> render (int numSamples, juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), numSamples);
        buffer.clear();
        processor.processBlock (buffer, midi);
        return buffer;
    }

    MorvellaAudioProcessor processor;
    ProbeVoice* probe = nullptr;
};
