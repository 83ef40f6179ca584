#include "EngineTestSupport.h"

using enginetest::VoiceRig;

namespace
{
    int playingNote (VoiceRig& rig) { return rig.voice().getCurrentlyPlayingNote(); }
}

// The two velocities differ so that the return can be told apart: after 64 is released the voice
// must carry 100 / 127 (about 0.79) from the press of 60, not 50 / 127 from the key just let go.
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

    // With no held key left to return to, this release reaches the envelope, and the memory and
    // the count both end at 0.
    rig.noteOff (60);
    EXPECT_TRUE (rig.voice().getEnvelope1().isReleasing());
    EXPECT_EQ (rig.synth().numberOfPressedKeys, 0);
    EXPECT_EQ (rig.synth().getNumHeldNotes(), 0);
}

// Removing a key from the middle of the memory must close the gap and keep the order: 60, 62, 64
// becomes 60, 64 while 64 goes on sounding.
TEST (EngineSynthesiser, ReleasingAMiddleKeyRestartsNothing)
{
    VoiceRig rig;
    rig.noteOn (60, 90);
    rig.noteOn (62, 91);
    rig.noteOn (64, 92);
    rig.noteOff (62);
    EXPECT_EQ (playingNote (rig), 64);
    // An ASSERT, since the two reads by index below need both entries to exist.
    ASSERT_EQ (rig.synth().getNumHeldNotes(), 2);
    EXPECT_EQ (rig.synth().getHeldNote (0).noteNumber, 60);
    EXPECT_EQ (rig.synth().getHeldNote (1).noteNumber, 64);

    // The return must skip the released 62 and land on 60, which velocity 90 confirms.
    rig.noteOff (64);
    EXPECT_EQ (playingNote (rig), 60);
    EXPECT_FLOAT_EQ (rig.voice().getNoteVelocity(), 90.0f / 127.0f);
}

// MIDI defines a note-on with velocity 0 as a release, so it must lower the count just as a
// note-off does.
TEST (EngineSynthesiser, VelocityZeroIsANoteOffAndStrayNoteOffsStillCount)
{
    VoiceRig rig;
    rig.noteOn (60);
    rig.send (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0));
    EXPECT_TRUE (rig.voice().getEnvelope1().isReleasing());
    EXPECT_EQ (rig.synth().numberOfPressedKeys, 0);

    // Key 70 was never pressed, yet its release is counted: 0 goes to -1. The count is neither
    // matched against the held notes nor stopped at 0, so code that reads it has to cope with
    // negative values.
    rig.noteOff (70);
    EXPECT_EQ (rig.synth().numberOfPressedKeys, -1);
}

// Controllers 120 (all sound off) and 123 (all notes off) release the envelope, but both keys stay
// in the memory and in the count, because their own note-offs have yet to arrive.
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

// A controller moved before the note must be remembered per channel and handed to the voice when
// the note starts. The arrays are indexed from 0, so channel 2 is entry 1.
TEST (EngineSynthesiser, NoteStartContextReachesTheVoice)
{
    VoiceRig rig ([] (MorvellaAudioProcessor& p) { *p.controller1Parameters.ccNumber = 1; });
    rig.send (juce::MidiMessage::controllerEvent (2, 1, 64));
    EXPECT_EQ (rig.synth().currentControllerNumber[1], 1);
    EXPECT_EQ (rig.synth().currentControllerValue[1], 64);

    rig.noteOn (60, 127, 2);
    // Value 64 must give exactly one half, which a division by 127 (about 0.504) would miss.
    EXPECT_FLOAT_EQ (rig.voice().getController1Amount(), 0.5f);
    // Read after the start, previousNote already holds the note just started, ready for the next
    // one.
    EXPECT_EQ (rig.synth().previousNote, 60);

    // Another controller moved last on the channel: the amount starts at 0.
    rig.send (juce::MidiMessage::controllerEvent (2, 64, 0));
    rig.noteOn (62, 127, 2);
    EXPECT_EQ (rig.voice().getController1Amount(), 0.0f);
    EXPECT_EQ (rig.synth().previousNote, 62);
}

//==============================================================================
// Which held key sounds, read from the pitch of the rendered output after every event.
TEST (EngineSynthesiser, NotePriorityChoosesTheSoundingKey)
{
    using Priority = EngineSynthesiser::NotePriority;
    constexpr int silent = -1, pedalDown = 1000, pedalUp = 1001, allNotesOff = 1002;

    // An event is a key press (+note), a release (-note) or the sustain pedal; each is followed
    // by the note expected to sound.
    struct Step { int event; int sounding; };
    struct Case { const char* what; Priority priority; std::vector<Step> steps; };

    const Case cases[] = {
        { "last: the newest key, back to the one before", Priority::last,
          { { 60, 60 }, { 64, 64 }, { 62, 62 }, { -62, 64 }, { -64, 60 }, { -60, silent } } },
        { "low: a higher press waits in the memory", Priority::low,
          { { 60, 60 }, { 64, 60 }, { 55, 55 }, { -55, 60 }, { -60, 64 }, { -64, silent } } },
        { "high: a lower press waits in the memory", Priority::high,
          { { 60, 60 }, { 55, 60 }, { 64, 64 }, { -64, 60 }, { -60, 55 }, { -55, silent } } },
        { "first: the earliest key still held", Priority::first,
          { { 60, 60 }, { 64, 60 }, { 55, 60 }, { -64, 60 }, { -60, 55 }, { -55, silent } } },
        { "first: releasing a waiting key changes nothing", Priority::first,
          { { 60, 60 }, { 64, 60 }, { -64, 60 }, { 67, 60 }, { -60, 67 }, { -67, silent } } },
        { "low: overlapping presses and releases", Priority::low,
          { { 62, 62 }, { 65, 62 }, { -62, 65 }, { 59, 59 }, { 60, 59 }, { -65, 59 }, { -59, 60 }, { -60, silent } } },
        { "low: a key pressed twice sounds until its last release", Priority::low,
          { { 60, 60 }, { 60, 60 }, { 64, 60 }, { -60, 60 }, { -60, 64 }, { -64, silent } } },
        { "high: a key held only by the pedal does not count", Priority::high,
          { { 60, 60 }, { pedalDown, 60 }, { -60, 60 }, { 55, 55 }, { 52, 55 }, { -55, 52 }, { pedalUp, 52 }, { -52, silent } } },
        { "low: the pedal keeps the last key after every release", Priority::low,
          { { 60, 60 }, { pedalDown, 60 }, { 64, 60 }, { -60, 64 }, { -64, 64 }, { pedalUp, silent } } },
        { "first: the pedal-held key yields to a new press", Priority::first,
          { { 60, 60 }, { pedalDown, 60 }, { -60, 60 }, { 67, 67 }, { 64, 67 }, { -67, 64 }, { -64, 64 }, { pedalUp, silent } } },
        { "low: after all notes off a press sounds though a lower key is still held", Priority::low,
          { { 48, 48 }, { allNotesOff, silent }, { 60, 60 }, { -60, 48 }, { -48, silent } } },
    };

    for (const auto& c : cases)
    {
        VoiceRig rig ([&c] (MorvellaAudioProcessor& p)
        {
            *p.filterParameters.power = false;
            *p.oscillator1Parameters.waveform = 0;   // a sine, measured by its zero crossings
            *p.appendedVoicingParameters.notePriority = (int) c.priority;
        });

        int index = 0;
        for (const auto& step : c.steps)
        {
            if (step.event == allNotesOff)
                rig.send (juce::MidiMessage::allNotesOff (1));
            else if (step.event == pedalDown || step.event == pedalUp)
                rig.send (juce::MidiMessage::controllerEvent (1, 64, step.event == pedalDown ? 127 : 0));
            else if (step.event > 0)
                rig.noteOn (step.event, 100);
            else
                rig.noteOff (-step.event);

            const auto samples = rig.render (9600);
            float peak = 0;
            for (size_t i = 4800; i < samples.size(); ++i)
                peak = std::max (peak, std::abs (samples[i]));

            auto sounding = silent;
            if (peak > 1.0e-3f)
                sounding = juce::roundToInt (69.0 + 12.0 * std::log2 (enginetest::measureFrequency (samples, rig.voiceRate(), 480) / 440.0));

            EXPECT_EQ (sounding, step.sounding) << c.what << ", step " << index;
            ++index;
        }
    }
}

// A key held twice (on two channels) is chosen by its newest press, as with "Last": the return
// to it plays that press's velocity.
TEST (EngineSynthesiser, NotePriorityReturnsToTheNewestPressOfAKeyHeldTwice)
{
    using Priority = EngineSynthesiser::NotePriority;
    struct Case { Priority priority; int other; };

    for (const auto c : { Case { Priority::low, 55 }, Case { Priority::high, 64 } })
    {
        VoiceRig rig ([&c] (MorvellaAudioProcessor& p) { *p.appendedVoicingParameters.notePriority = (int) c.priority; });
        rig.noteOn (60, 100, 1);
        rig.noteOn (60, 30, 2);
        rig.noteOn (c.other, 80);
        EXPECT_EQ (playingNote (rig), c.other);

        rig.noteOff (c.other);
        EXPECT_EQ (playingNote (rig), 60);
        EXPECT_FLOAT_EQ (rig.voice().getNoteVelocity(), 30.0f / 127.0f) << (int) c.priority;
    }
}

TEST (EngineSynthesiser, NotePriorityReturnsLikeLastWithLegatoAndGlide)
{
    // A return to a held key under "Low" follows the rules of a return under "Last": with legato
    // the envelope runs on, and with glide mode "Legato" the released key still counts as pressed.
    for (auto priority : { 0, 1 })
    {
        VoiceRig rig ([priority] (MorvellaAudioProcessor& p)
        {
            *p.appendedVoicingParameters.notePriority = priority;
            *p.voicingParameters.legato = true;
            *p.glideParameters.mode = 1;
            *p.glideParameters.time = 30.0f;
        });

        const int keys[2][2] = { { 64, 60 }, { 60, 64 } };   // both sound 60 over 64, then return to 64
        rig.noteOn (keys[priority][0]);
        rig.render (256);
        rig.noteOn (keys[priority][1]);
        rig.render (256);
        EXPECT_EQ (rig.voice().getCurrentlyPlayingNote(), 60) << priority;

        rig.noteOff (60);
        EXPECT_EQ (rig.voice().getCurrentlyPlayingNote(), 64) << priority;
        EXPECT_TRUE (rig.voice().getEnvelope1().isBeforeRelease()) << priority;
        EXPECT_FLOAT_EQ (rig.voice().getGlideTime(), 30.0f) << priority;
        EXPECT_EQ (rig.synth().numberOfPressedKeys, 1) << priority;
    }
}
