// An RPN 0 sets a bend range on the audio thread; the host hears of it from the message thread.
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "Snapshot.h"

namespace
{
    struct HeardValues : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float value) override { heard.push_back ({ index, value }); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<std::pair<int, float>> heard;
    };

    void addRpn0 (juce::MidiBuffer& midi, int channel, int semitones)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 101, 0), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 100, 0), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 6, semitones), 0);
    }
}

TEST (ProcessorMpe, BendRangeMessagesReachTheHostFromTheMessageThread)
{
    MorvellaAudioProcessor processor;
    *processor.appendedVoicingParameters.mpe = true;
    processor.prepareToPlay (48000.0, 256);

    HeardValues listener;
    auto* memberRange = processor.appendedVoicingParameters.mpeBendRange;
    auto* pbPlus = processor.pitchwheelParameters.pbPlus;
    auto* pbMinus = processor.pitchwheelParameters.pbMinus;
    for (auto* p : { (juce::AudioProcessorParameter*) memberRange, (juce::AudioProcessorParameter*) pbPlus, (juce::AudioProcessorParameter*) pbMinus })
        p->addListener (&listener);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    addRpn0 (midi, 5, 24);
    addRpn0 (midi, 1, 12);
    processor.processBlock (buffer, midi);

    // Set at once, told later: nothing reached the listeners inside the block.
    EXPECT_EQ (memberRange->get(), 24);
    EXPECT_EQ (pbPlus->get(), 12.0f);
    EXPECT_EQ (pbMinus->get(), -12.0f);
    EXPECT_TRUE (listener.heard.empty());

    testsupport::pumpMessages (200);

    const auto heardOnce = [&listener] (juce::RangedAudioParameter* p, float plain)
    {
        return std::count (listener.heard.begin(), listener.heard.end(),
                           std::pair<int, float> { p->getParameterIndex(), p->convertTo0to1 (plain) }) == 1;
    };
    EXPECT_TRUE (heardOnce (memberRange, 24.0f));
    EXPECT_TRUE (heardOnce (pbPlus, 12.0f));
    EXPECT_TRUE (heardOnce (pbMinus, -12.0f));
    EXPECT_EQ (listener.heard.size(), 3u);

    // Nothing more to tell until another message comes.
    listener.heard.clear();
    testsupport::pumpMessages (120);
    EXPECT_TRUE (listener.heard.empty());

    for (auto* p : { (juce::AudioProcessorParameter*) memberRange, (juce::AudioProcessorParameter*) pbPlus, (juce::AudioProcessorParameter*) pbMinus })
        p->removeListener (&listener);
}
