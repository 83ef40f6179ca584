// The processor under the three kinds of threads a host brings at once: the audio thread renders,
// a host thread saves and restores the state, and the message thread writes parameters the way
// the panels do and opens and closes the editor. Run in the ThreadSanitizer build
// (scripts/test-hosts), this is the data-race check; in every build it checks that nothing
// breaks and the output stays finite.

#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "Snapshot.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    struct Counters
    {
        std::atomic<bool> stop { false }, finite { true };
        std::atomic<int> blocks { 0 }, restores { 0 };
    };

    void renderUntilStopped (MorvellaAudioProcessor& processor, Counters& counters)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int n = 0; ! counters.stop.load(); ++n)
        {
            buffer.clear();
            midi.clear();

            if (n % 16 == 0)  midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (n / 16) % 36, (juce::uint8) 100), 0);
            if (n % 16 == 12) midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (n / 16) % 36), 17);
            if (n % 5 == 0)   midi.addEvent (juce::MidiMessage::pitchWheel (1, (n * 977) % 16384), 3);

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        counters.finite = false;

            counters.blocks = n + 1;
        }
    }

    void saveAndRestoreUntilStopped (MorvellaAudioProcessor& processor, Counters& counters)
    {
        juce::MemoryBlock saved;

        while (! counters.stop.load())
        {
            processor.getStateInformation (saved);
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            ++counters.restores;
            std::this_thread::yield();
        }
    }
}

TEST (ProcessorThreads, RenderingStateAndEditorAtOnceStayConsistent)
{
    const auto hasDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    if (hasDisplay)
        installQuietX11ErrorHandler();

    MorvellaAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    Counters counters;
    std::thread audio ([&] { renderUntilStopped (processor, counters); });
    std::thread host ([&] { saveAndRestoreUntilStopped (processor, counters); });

    // The message thread: the panels assign values to the parameter objects and page the
    // destination switchers; the editor comes and goes.
    juce::Random random (3);
    const auto& parameters = processor.getParameters();
    int editors = 0;

    for (int round = 0; round < 6; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        ++editors;

        if (hasDisplay)
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        for (int i = 0; i < 300; ++i)
        {
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
            *processor.filterParameters.cutoff = 20.0f + random.nextFloat() * 19980.0f;
            *processor.oscillator1Parameters.octave = random.nextInt (5) - 2;
            *processor.lfoParameters.power = random.nextBool();
            processor.setSidePage (random.nextInt (2), random.nextInt (6));

            if (i % 50 == 0)
                testsupport::pumpMessages (20);
        }

        testsupport::pumpMessages (60);
        editor.reset();
    }

    // Both helper threads must have had a real chance to overlap with the editor.
    while (counters.blocks.load() < 200 || counters.restores.load() < 50)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    counters.stop = true;
    audio.join();
    host.join();

    EXPECT_EQ (editors, 6);
    EXPECT_TRUE (counters.finite.load());
    EXPECT_GT (counters.blocks.load(), 0);
    EXPECT_GT (counters.restores.load(), 0);
}
