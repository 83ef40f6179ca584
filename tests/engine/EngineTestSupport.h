#pragma once

#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"
#include "engine/DiagnosticLog.h"
#include "engine/Voice.h"

#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace enginetest
{
    using Events = std::vector<std::pair<int, juce::MidiMessage>>;

    // Renders n samples through the processor in blocks of blockSize and returns the left
    // channel; events are (sample offset, message), in order. eachBlock sees every rendered block.
    template <typename EachBlock>
    std::vector<float> renderLeft (juce::AudioProcessor& processor, int blockSize, int n, const Events& events,
                                   EachBlock&& eachBlock)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int start = 0; start < n; start += blockSize)
        {
            const auto length = std::min (blockSize, n - start);
            juce::MidiBuffer midi;
            for (auto& [at, m] : events)
                if (at >= start && at < start + length)
                    midi.addEvent (m, at - start);

            buffer.setSize (2, length, false, false, true);
            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
            eachBlock (buffer);
        }
        return out;
    }

    // The note and controller handlers log every call; tests that play a lot keep the lines
    // out of their output.
    struct QuietStderr
    {
        QuietStderr() : wasEnabled (DiagnosticLog::getInstance().isEnabled()) { DiagnosticLog::getInstance().setEnabled (false); }
        ~QuietStderr() { DiagnosticLog::getInstance().setEnabled (wasEnabled); }

        bool wasEnabled;
    };

    // A prepared processor whose synthesiser is driven directly at the voice rate, so the
    // voice's own samples can be inspected.
    struct VoiceRig
    {
        // setup runs before prepare, so the voice's smoothed values start at the patch.
        explicit VoiceRig (std::function<void (MorvellaAudioProcessor&)> setup = {}, double hostRate = 48000.0)
        {
            if (setup)
                setup (processor);

            processor.prepareToPlay (hostRate, 512);
            voice().getRandom().setSeed (1);
        }

        EngineSynthesiser& synth() { return processor.getSynthesiser(); }
        Voice& voice() { return *dynamic_cast<Voice*> (synth().getVoice (0)); }
        double voiceRate() { return synth().getSampleRate(); }

        void send (const juce::MidiMessage& m)
        {
            juce::MidiBuffer midi;
            midi.addEvent (m, 0);
            juce::AudioBuffer<float> none (2, 0);
            synth().renderNextBlock (none, midi, 0, 0);
        }

        void noteOn (int note, int velocity = 127, int channel = 1) { send (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity)); }
        void noteOff (int note, int channel = 1) { send (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0)); }

        // Renders n voice samples (left channel) in one call.
        std::vector<float> render (int n)
        {
            juce::AudioBuffer<float> buffer (2, n);
            buffer.clear();
            juce::MidiBuffer none;
            synth().renderNextBlock (buffer, none, 0, n);
            return { buffer.getReadPointer (0), buffer.getReadPointer (0) + n };
        }

        // Renders n samples in calls of the given length.
        std::vector<float> render (int n, int callLength)
        {
            std::vector<float> out;
            while ((int) out.size() < n)
            {
                const auto part = render (std::min (callLength, n - (int) out.size()));
                out.insert (out.end(), part.begin(), part.end());
            }
            return out;
        }

        QuietStderr quiet;
        MorvellaAudioProcessor processor;
    };

    // Frequency from the rising zero crossings of a signal, with linear interpolation.
    inline double measureFrequency (const std::vector<float>& x, double rate, size_t from = 0)
    {
        double first = -1, last = -1;
        int crossings = 0;

        for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
        {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const auto t = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
                if (first < 0) first = t; else ++crossings;
                last = t;
            }
        }

        return crossings > 0 ? crossings * rate / (last - first) : 0.0;
    }
}
