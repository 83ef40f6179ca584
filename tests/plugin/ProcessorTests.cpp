#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"
#include "ProcessorFixtures.h"

namespace
{
float steadyLevel (ProbedProcessor& p)
{
    // Let the oversampling filters settle on the constant, then read the last sample.
    juce::AudioBuffer<float> out;
    for (int i = 0; i < 8; ++i)
        out = p.render (256);
    return out.getSample (0, 255);
}
}

TEST (Processor, IdentityAndPrograms)
{
    MorvellaAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Morvella");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsMPE());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    // The factory presets are the programs: one per file in presets/.
    EXPECT_EQ (processor.getNumPrograms(), 44);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (Processor, ChangeProgramNameKeepsTheFactoryNameButAsksTheHostToRefresh)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { calls.push_back (d); }
        std::vector<ChangeDetails> calls;
    } listener;

    MorvellaAudioProcessor processor;
    processor.addListener (&listener);

    processor.changeProgramName (0, "My patch");
    processor.changeProgramName (5, "Other");

    EXPECT_EQ (processor.getProgramName (0), "Init");
    ASSERT_EQ (listener.calls.size(), 2u);
    for (const auto& d : listener.calls)
    {
        EXPECT_TRUE (d.latencyChanged);
        EXPECT_TRUE (d.parameterInfoChanged);
        EXPECT_TRUE (d.programChanged);
        EXPECT_FALSE (d.nonParameterStateChanged);
    }
    processor.removeListener (&listener);
}

TEST (Processor, AcceptsMonoAndStereoOutputsOnly)
{
    MorvellaAudioProcessor processor;
    const std::pair<juce::AudioChannelSet, bool> cases[] = {
        { juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), false },
    };
    for (const auto& [set, supported] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), supported) << set.getDescription();
    }
}

TEST (Processor, VoiceRendersTwiceTheSamplesAtTwiceTheRate)
{
    for (const auto& [rate, block] : { std::pair<double, int> { 48000.0, 256 }, { 44100.0, 64 }, { 96000.0, 1 } })
    {
        ProbedProcessor p (rate, block);
        const auto out = p.render (block);
        EXPECT_EQ (out.getNumSamples(), block);
        EXPECT_EQ (p.probe->renderedSamples, 2 * block);
        EXPECT_EQ (p.probe->channelsSeen, 2);
        EXPECT_EQ (p.probe->rateSeen, 2.0 * rate);
    }
}

TEST (Processor, ReportsTheOversamplerLatencyInWholeSamples)
{
    juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    reference.initProcessing (256);

    ProbedProcessor p;
    p.render (256);
    EXPECT_EQ (p.processor.getLatencySamples(), juce::roundToInt (reference.getLatencyInSamples()));
    EXPECT_GT (p.processor.getLatencySamples(), 0);
}

TEST (Processor, OutputGainIsAppliedWithoutARamp)
{
    ProbedProcessor p;
    const float unity = steadyLevel (p);
    EXPECT_NEAR (unity, 0.25f, 0.01f);

    *p.processor.outputParameters.gain = 12.0f;
    auto boosted = p.render (256);
    // From the first sample of the block the new gain is in force.
    const float expected = std::pow (10.0f, 12.0f / 20.0f);   // 3.981
    EXPECT_NEAR (boosted.getSample (0, 0) / unity, expected, 1.0e-3f);
    EXPECT_NEAR (boosted.getSample (0, 255) / unity, 3.981f, 1.0e-3f);

    *p.processor.outputParameters.gain = -100.0f;
    const auto silent = p.render (256);
    for (int ch = 0; ch < silent.getNumChannels(); ++ch)
        for (int i = 0; i < silent.getNumSamples(); ++i)
            ASSERT_EQ (silent.getSample (ch, i), 0.0f);
}

TEST (Processor, MonoOutputCarriesTheFirstChannel)
{
    ProbedProcessor stereo (48000.0, 256, false), mono (48000.0, 256, true);
    ASSERT_EQ (mono.processor.getTotalNumOutputChannels(), 1);

    juce::AudioBuffer<float> s, m;
    for (int i = 0; i < 50; ++i)
    {
        s = stereo.render (256);
        m = mono.render (256);
    }

    // The voice still renders two channels; the second one must not pile up from block to block.
    EXPECT_EQ (mono.probe->channelsSeen, 2);
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ (m.getSample (0, i), s.getSample (0, i));
        ASSERT_EQ (s.getSample (1, i), s.getSample (0, i));
    }
}

TEST (Processor, NotesPlayWithoutAPlayHeadOrPosition)
{
    for (const bool withPlayHead : { false, true })
    {
        ProbedProcessor p;
        TestPlayHead head;
        head.mode = TestPlayHead::Mode::noPosition;
        if (withPlayHead)
            p.processor.setPlayHead (&head);

        const float bpmBefore = getHostBpm();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 10);
        const auto out = p.render (256, midi);

        EXPECT_EQ (p.probe->startedNotes, std::vector<int> { 60 });
        EXPECT_EQ (p.probe->renderedSamples, 512);
        EXPECT_NE (out.getMagnitude (0, 0, 256), 0.0f);
        EXPECT_EQ (getHostBpm(), bpmBefore);
        p.processor.setPlayHead (nullptr);
    }
}

TEST (Processor, HostTempoIsKeptUntilANewOneArrives)
{
    ProbedProcessor p;
    TestPlayHead head;
    p.processor.setPlayHead (&head);

    head.bpm = 90.0;
    p.render (64);
    EXPECT_EQ (getHostBpm(), 90.0f);

    head.mode = TestPlayHead::Mode::positionWithoutTempo;
    p.render (64);
    EXPECT_EQ (getHostBpm(), 90.0f);

    head.mode = TestPlayHead::Mode::noPosition;
    p.render (64);
    EXPECT_EQ (getHostBpm(), 90.0f);

    head.mode = TestPlayHead::Mode::tempo;
    head.bpm = 128.5;
    p.render (64);
    EXPECT_EQ (getHostBpm(), 128.5f);

    // Leave the process-wide tempo as a new process finds it.
    head.bpm = 120.0;
    p.render (64);
    p.processor.setPlayHead (nullptr);
}

TEST (Processor, OnScreenKeyboardNotesReachTheVoice)
{
    ProbedProcessor p;
    p.processor.keyboardState.noteOn (1, 72, 0.8f);
    p.render (128);
    EXPECT_EQ (p.probe->startedNotes, std::vector<int> { 72 });

    // Notes from the host light the on-screen keyboard.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 40, 1.0f), 0);
    p.render (128, midi);
    EXPECT_TRUE (p.processor.keyboardState.isNoteOn (3, 40));
}

TEST (Processor, PreparingAgainRebuildsTheVoiceAndResetsPages)
{
    MorvellaAudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    auto& synth = processor.getSynthesiser();
    ASSERT_EQ (synth.getNumVoices(), 1);
    ASSERT_EQ (synth.getNumSounds(), 1);
    EXPECT_EQ (synth.getSampleRate(), 88200.0);
    EXPECT_EQ (EngineSynthesiser::returnToHeldNote.load(), 1);

    auto* sound = synth.getSound (0).get();
    for (int note : { 0, 64, 127 })
        EXPECT_TRUE (sound->appliesToNote (note));
    for (int channel : { 1, 10, 16 })
        EXPECT_TRUE (sound->appliesToChannel (channel));

    processor.setSidePage (0, 2);
    processor.setSidePage (1, 1);
    processor.setSidePage (2, 3);   // no such side
    EXPECT_EQ (processor.leftSidePage.load(), 2);
    EXPECT_EQ (processor.rightSidePage.load(), 1);

    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (synth.getNumVoices(), 1);
    EXPECT_EQ (synth.getNumSounds(), 1);
    EXPECT_EQ (synth.getSampleRate(), 96000.0);
    EXPECT_EQ (processor.leftSidePage.load(), 0);
    EXPECT_EQ (processor.rightSidePage.load(), 0);
}
