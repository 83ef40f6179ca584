#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <memory>
#include <vector>

#include "parameters/ParameterCatalogue.h"

void installQuietX11ErrorHandler();

namespace hostcheck
{
    //==========================================================================
    // Loading plug-ins the way a host does.

    enum class Format { vst3, lv2 };

    // Morvella's URI in its LV2 manifest.
    constexpr const char* morvellaUri = "urn:morvella:synth";

    struct Loaded
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::PluginDescription description;
        juce::String error;
    };

    class Host
    {
    public:
        Host();

        // A .vst3 bundle, or an .lv2 bundle (its folder is added to the LV2 search path and the
        // plug-in is found by URI).
        Loaded load (const juce::File& bundle, double sampleRate, int blockSize);

        // An LV2 plug-in installed in the standard LV2 folders, by URI.
        Loaded loadInstalledLv2 (const juce::String& uri, double sampleRate, int blockSize);

    private:
        juce::AudioPluginFormatManager formats;
        juce::AudioPluginFormat* vst3 = nullptr;
        juce::AudioPluginFormat* lv2 = nullptr;
        juce::StringArray scannedLv2Folders;

        Loaded create (const juce::PluginDescription&, double sampleRate, int blockSize);
    };

    Format formatOf (const juce::File& bundle);
    juce::String formatName (Format);

    //==========================================================================
    // How a format presents a parameter's value to the host. VST3 shows the plug-in's own
    // normalised value; JUCE's LV2 wrapper sends plain values, which JUCE's LV2 host spreads
    // linearly over the declared minimum..maximum.

    struct ParameterMap
    {
        Format format;

        float toNormalised (const ParameterCatalogue::Entry&, float plain) const;
        float toPlain (const ParameterCatalogue::Entry&, float normalised) const;

        // The plug-in's own normalised range of a parameter.
        static juce::NormalisableRange<float> pluginRange (const ParameterCatalogue::Entry&);

        // The ID a host sees for catalogue parameter `id`.
        juce::String expectedHostId (int id) const;
        bool idMatches (const juce::String& hostId, int id) const;
    };

    // Snaps a plain value to what the plug-in can hold (step, integer, on/off, choice index).
    float legalPlain (const ParameterCatalogue::Entry&, float plain);

    //==========================================================================
    // A MIDI phrase with absolute sample positions.

    struct TimedEvent
    {
        int sample;
        juce::MidiMessage message;
    };

    using Phrase = std::vector<TimedEvent>;

    Phrase noteAt (int noteNumber, int onSample, int offSample, int velocity = 100);
    Phrase joined (std::initializer_list<Phrase>);

    // Chooses the length of the next block, given the position reached. It may return 0.
    using BlockPlan = std::function<int (int position)>;

    BlockPlan fixedBlocks (int size);

    // Renders `numSamples` samples of `phrase`. Events land in the block that contains them, at
    // their offset in it. Returns the output channels.
    juce::AudioBuffer<float> render (juce::AudioPluginInstance&, const Phrase&, int numSamples,
                                     const BlockPlan& plan, int numOutputChannels = 2);

    //==========================================================================
    // Measurements.

    struct Level
    {
        bool finite = true;
        float peak = 0.0f;
        double rms = 0.0;
        int clippedSamples = 0;   // |x| >= 0.999
    };

    Level measure (const juce::AudioBuffer<float>&, int start = 0, int length = -1);

    // Fundamental frequency by normalised autocorrelation, 0 when there is no clear period.
    double estimatePitch (const float* samples, int numSamples, double sampleRate);

    float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

    double noteFrequency (int noteNumber);

    //==========================================================================
    // Entry points of the three modes.
    int runValidation (const juce::File& bundle, bool withEditor);
    int runBench (const juce::File& morvellaLv2, const juce::File& morvellaVst3, double audioSeconds);
    // expectedOnset < 0: no onset check.
    int runAnalyse (const juce::File& wav, double expectedHz, float maxPeak, double fromSeconds,
                    int expectedOnset, int onsetTolerance);
    int runPresetCheck (const juce::File& bundle, const juce::File& presetFolder, const juce::File& vstPresetFolder);
}
