// The offline render loop (Source/OfflineRender.*) and the seeded processor that morvella-render
// --seed and the Python module use: its tempo and random-LFO value are its own, while an
// unseeded processor keeps sharing the process-wide ones as the plug-in always has.

#include <gtest/gtest.h>
#include "offline/OfflineRender.h"
#include "plugin/PluginProcessor.h"
#include "engine/HostTempo.h"
#include "engine/blocks/Lfo.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

void set (MorvellaAudioProcessor& processor, const juce::String& name, float value)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged->getName (1024) == name)
            return ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
    FAIL() << "no parameter " << name;
}

// A sound that hears the seed (noise, random LFO) and the tempo (the LFO synchronised).
void randomLfoWithNoise (MorvellaAudioProcessor& processor)
{
    set (processor, "Oscillator 4 | Power", 1.0f);
    set (processor, "Oscillator 4 | Level", 0.3f);
    set (processor, "LFO | Power", 1.0f);
    set (processor, "LFO | Waveform", 5.0f);   // Random
    set (processor, "LFO | Synchronize", 1.0f);
    set (processor, "LFO > Filter Cutoff", 80.0f);
    set (processor, "Filter | Power", 1.0f);
    set (processor, "Filter | Cutoff", 800.0f);
}

std::vector<float> render (MorvellaAudioProcessor& processor, double bpm)
{
    juce::MidiMessageSequence notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0.0);
    notes.addEvent (juce::MidiMessage::noteOff (1, 57), 0.8);
    notes.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 0.7);
    notes.addEvent (juce::MidiMessage::noteOff (1, 64), 1.2);
    notes.sort();

    OfflineRender::FixedTempoPlayHead playHead (bpm);
    OfflineRender::prepare (processor, { rate, blockSize });
    std::vector<float> samples;
    OfflineRender::play (processor, playHead, notes, 1.5, { rate, blockSize },
                         [&] (const juce::AudioBuffer<float>& block, juce::int64 position, juce::int64 total)
                         {
                             EXPECT_EQ ((juce::int64) samples.size(), position);
                             EXPECT_EQ (total, 72000);
                             samples.insert (samples.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
                         });
    processor.setPlayHead (nullptr);
    return samples;
}
}

TEST (OfflineRender, LengthIsRoundedUpToWholeSamples)
{
    EXPECT_EQ (OfflineRender::lengthInSamples (1.0, 44100.0), 44100);
    EXPECT_EQ (OfflineRender::lengthInSamples (0.5 / 44100.0, 44100.0), 1);
    EXPECT_EQ (OfflineRender::lengthInSamples (0.0, 96000.0), 0);
}

TEST (OfflineRender, SeededProcessorHearsNoOtherInstance)
{
    MorvellaAudioProcessor seeded;
    randomLfoWithNoise (seeded);
    seeded.setRandomSeed (5);
    const auto first = render (seeded, 90.0);

    // An unseeded instance moves the process-wide tempo and random-LFO value meanwhile.
    MorvellaAudioProcessor plugin;
    randomLfoWithNoise (plugin);
    const auto other = render (plugin, 200.0);
    Lfo::randomValue = 0.75f;

    EXPECT_NE (other, first);
    EXPECT_EQ (render (seeded, 90.0), first);
    EXPECT_NE (render (seeded, 150.0), first);   // the tempo it is given does count
}

TEST (OfflineRender, SeedDecidesTheNoise)
{
    MorvellaAudioProcessor a, b;
    for (auto* p : { &a, &b })
        randomLfoWithNoise (*p);
    a.setRandomSeed (1);
    b.setRandomSeed (2);
    EXPECT_NE (render (a, 120.0), render (b, 120.0));
    b.setRandomSeed (1);
    EXPECT_EQ (render (a, 120.0), render (b, 120.0));
}

TEST (OfflineRender, UnseededProcessorKeepsTheProcessWideTempo)
{
    MorvellaAudioProcessor plugin;
    render (plugin, 133.0);
    EXPECT_EQ (getHostBpm(), 133.0f);

    MorvellaAudioProcessor seeded;
    seeded.setRandomSeed (0);
    render (seeded, 61.0);
    EXPECT_EQ (getHostBpm(), 133.0f);   // the seeded one kept its tempo to itself
}
