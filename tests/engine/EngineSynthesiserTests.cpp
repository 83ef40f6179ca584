#include "EngineTestSupport.h"

using enginetest::VoiceRig;

namespace
{
    int playingNote (VoiceRig& rig) { return rig.voice().getCurrentlyPlayingNote(); }
}

TEST (EngineSynthesiser, ReleasingTheNewestKeyReturnsToTheHeldOneWithItsVelocity)
{
    VoiceRig rig;
    rig.noteOn (60, 100);
    rig.noteOn (64, 50);
    EXPECT_EQ (playingNote (rig), 64);
    EXPECT_EQ (rig.synth().numberOfPressedKeys, 2);

    rig.noteOff (64);
    EXPECT_EQ (playingNote (rig), 60);
    EXPECT_FLOAT_EQ (rig.voice().getNoteVelocity(), 100.0f / 127.0f);
    EXPECT_EQ (rig.synth().numberOfPressedKeys, 1);
    EXPECT_TRUE (rig.voice().getEnvelope1().isBeforeRelease());

    rig.noteOff (60);
    EXPECT_TRUE (rig.voice().getEnvelope1().isReleasing());
    EXPECT_EQ (rig.synth().numberOfPressedKeys, 0);
    EXPECT_EQ (rig.synth().getNumHeldNotes(), 0);
}

TEST (EngineSynthesiser, ReleasingAMiddleKeyRestartsNothing)
{
    VoiceRig rig;
    rig.noteOn (60, 90);
    rig.noteOn (62, 91);
    rig.noteOn (64, 92);
    rig.noteOff (62);
    EXPECT_EQ (playingNote (rig), 64);
    ASSERT_EQ (rig.synth().getNumHeldNotes(), 2);
    EXPECT_EQ (rig.synth().getHeldNote (0).noteNumber, 60);
    EXPECT_EQ (rig.synth().getHeldNote (1).noteNumber, 64);

    rig.noteOff (64);
    EXPECT_EQ (playingNote (rig), 60);
    EXPECT_FLOAT_EQ (rig.voice().getNoteVelocity(), 90.0f / 127.0f);
}

TEST (EngineSynthesiser, VelocityZeroIsANoteOffAndStrayNoteOffsStillCount)
{
    VoiceRig rig;
    rig.noteOn (60);
    rig.send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0));
    EXPECT_TRUE (rig.voice().getEnvelope1().isReleasing());
    EXPECT_EQ (rig.synth().numberOfPressedKeys, 0);

    rig.noteOff (70);
    EXPECT_EQ (rig.synth().numberOfPressedKeys, -1);
}

TEST (EngineSynthesiser, AllNotesOffReleasesButKeepsTheNoteMemory)
{
    for (int controller : { 120, 123 })
    {
        VoiceRig rig;
        rig.noteOn (60);
        rig.noteOn (64);
        rig.send (juce::MidiMessage::controllerEvent (1, controller, 0));
        EXPECT_TRUE (rig.voice().getEnvelope1().isReleasing()) << controller;
        EXPECT_EQ (rig.synth().getNumHeldNotes(), 2);
        EXPECT_EQ (rig.synth().numberOfPressedKeys, 2);
        // All-notes-off is not stored as the channel's last controller.
        EXPECT_EQ (rig.synth().currentControllerNumber[0], 0);
    }
}

TEST (EngineSynthesiser, NoteStartContextReachesTheVoice)
{
    VoiceRig rig ([] (MorvellaAudioProcessor& p) { *p.controller1Parameters.ccNumber = 1; });
    rig.send (juce::MidiMessage::controllerEvent (2, 1, 64));
    EXPECT_EQ (rig.synth().currentControllerNumber[1], 1);
    EXPECT_EQ (rig.synth().currentControllerValue[1], 64);

    rig.noteOn (60, 127, 2);
    EXPECT_FLOAT_EQ (rig.voice().getController1Amount(), 0.5f);
    EXPECT_EQ (rig.synth().previousNote, 60);

    // Another controller moved last on the channel: the amount starts at 0.
    rig.send (juce::MidiMessage::controllerEvent (2, 64, 0));
    rig.noteOn (62, 127, 2);
    EXPECT_EQ (rig.voice().getController1Amount(), 0.0f);
    EXPECT_EQ (rig.synth().previousNote, 62);
}
