// MPE through the whole processor: pitches measured from host-rate renders of a sine, against
// the equal-tempered frequency of the note plus the bend the MPE rules give.
#include "EngineTestSupport.h"

#include <cmath>

using enginetest::QuietStderr;
using enginetest::measureFrequency;
using enginetest::renderLeft;
using enginetest::Events;

namespace
{

    constexpr double rate = 48000.0;

    double noteFrequency (double semitones) { return 440.0 * std::pow (2.0, (semitones - 69.0) / 12.0); }

    // A member channel's wheel value for a fraction of its full bend (14 bits, 8192 at rest).
    int wheel (double fraction) { return juce::jlimit (0, 16383, 8192 + (int) std::lround (fraction * 8192.0)); }
    double wheelFraction (int value) { return (value - 8192) / 8192.0; }

    // An RPN as a controller sends it: select, then data entry, optionally its second byte first.
    void addRpn (Events& events, int at, int channel, int number, int value, int lsbFirst = -1, bool nrpn = false)
    {
        events.push_back ({ at, juce::MidiMessage::controllerEvent (channel, nrpn ? 99 : 101, number >> 7) });
        events.push_back ({ at, juce::MidiMessage::controllerEvent (channel, nrpn ? 98 : 100, number & 127) });
        if (lsbFirst >= 0)
            events.push_back ({ at, juce::MidiMessage::controllerEvent (channel, 38, lsbFirst) });
        events.push_back ({ at, juce::MidiMessage::controllerEvent (channel, 6, value) });
    }

    struct MpePlayer
    {
        explicit MpePlayer (bool mpe, std::function<void (MorvellaAudioProcessor&)> setup = {})
        {
            *processor.appendedVoicingParameters.mpe = mpe;
            processor.oscillator1Parameters.waveform->setValueNotifyingHost (0.0f);   // "Sine"
            *processor.glideParameters.time = 0.0f;
            if (setup)
                setup (processor);
            processor.prepareToPlay (rate, blockSize);
        }

        // Renders n samples of the left channel; events are (sample offset, message), in order.
        std::vector<float> play (int n, const Events& events)
        {
            return renderLeft (processor, blockSize, n, events, [] (const juce::AudioBuffer<float>&) {});
        }

        QuietStderr quiet;
        MorvellaAudioProcessor processor;
        static constexpr int blockSize = 480;
    };

    // The frequency over [from, to) of a render.
    double frequencyBetween (const std::vector<float>& x, int from, int to)
    {
        return measureFrequency (std::vector<float> (x.begin() + from, x.begin() + to), rate);
    }

    double cents (double measured, double expected) { return 1200.0 * std::log2 (measured / expected); }

    // A window of a render and the pitch (in semitones) it should sound.
    struct Window { const char* what; int from, to; double semitones; };

    void expectPitches (const std::vector<float>& out, std::initializer_list<Window> windows, double toleranceCents = 1.0)
    {
        for (const auto& w : windows)
        {
            const auto measured = frequencyBetween (out, w.from, w.to);
            const auto expected = noteFrequency (w.semitones);
            EXPECT_NEAR (cents (measured, expected), 0.0, toleranceCents)
                << w.what << ": measured " << measured << " Hz, expected " << expected << " Hz";
            std::printf ("  %-58s %10.3f Hz  expected %10.3f Hz\n", w.what, measured, expected);
        }
    }
}

// The default zone: master channel 1, members 2 to 16, member range 48 semitones.
TEST (EngineSynthesiserMpe, EachNoteFollowsItsOwnChannelAndTheReturnTakesThatChannelsPresentBend)
{
    MpePlayer player (true);
    const auto up = wheel (0.5), later = wheel (0.25), other = wheel (-0.75);
    const Events events {
        // A bend just before its note-on applies from the note's first sample.
        { 0, juce::MidiMessage::pitchWheel (2, up) },
        { 0, juce::MidiMessage::noteOn (2, 45, (juce::uint8) 100) },
        { 9600, juce::MidiMessage::noteOn (3, 64, (juce::uint8) 100) },
        // While the note on channel 3 sounds, channel 2 bends again, and so does channel 4.
        { 14400, juce::MidiMessage::pitchWheel (2, later) },
        { 14400, juce::MidiMessage::pitchWheel (4, other) },
        { 19200, juce::MidiMessage::noteOff (3, 64) },
    };

    const auto out = player.play (28800, events);
    expectPitches (out, {
        { "first note's first cycles, bent by its own channel",  24, 960, 45 + 48 * wheelFraction (up) },
        { "first note, bent by its own channel",                960, 9600, 45 + 48 * wheelFraction (up) },
        { "second note on another channel, unbent",           10080, 14400, 64 },
        { "second note while channels 2 and 4 bend",          14880, 19200, 64 },
        { "return to the first note with channel 2's present bend", 19680, 28800, 45 + 48 * wheelFraction (later) },
    });
}

TEST (EngineSynthesiserMpe, MasterChannelBendMovesEveryNoteByTheWheelRanges)
{
    MpePlayer player (true, [] (MorvellaAudioProcessor& p) { *p.pitchwheelParameters.pbPlus = 5.0f; });
    const auto member = wheel (0.5), masterDown = wheel (-1.0), masterUp = wheel (0.5);
    const Events events {
        { 0, juce::MidiMessage::pitchWheel (1, masterDown) },
        { 0, juce::MidiMessage::pitchWheel (2, member) },
        { 0, juce::MidiMessage::noteOn (2, 45, (juce::uint8) 100) },
        { 9600, juce::MidiMessage::pitchWheel (1, masterUp) },
        { 19200, juce::MidiMessage::noteOn (5, 60, (juce::uint8) 100) },
    };

    const auto out = player.play (28800, events);
    expectPitches (out, {
        // "Controller | PB -" is -2: the master's full downward bend is -2 semitones.
        { "member bend plus the master's bend down", 480, 9600, 45 + 48 * wheelFraction (member) - 2 },
        { "member bend plus the master's bend up",  10080, 19200, 45 + 48 * wheelFraction (member) + 5 * wheelFraction (masterUp) },
        { "an unbent member channel, master up",    19680, 28800, 60 + 5 * wheelFraction (masterUp) },
    });
}

// RPN 0: the member range on a member channel (ID 146), the wheel ranges on the master channel.
TEST (EngineSynthesiserMpe, PitchBendRangeMessageSetsTheMemberOrMasterRange)
{
    struct Case { const char* what; int channel, value, lsbFirst; bool nrpn; int memberRange; float pbPlus, pbMinus; };
    const Case cases[] = {
        { "member channel, 12 semitones",          2, 12, -1, false, 12, 2.0f, -2.0f },
        { "another member channel, 24",            9, 24, -1, false, 24, 2.0f, -2.0f },
        { "cents byte sent first",                 3, 24, 50, false, 24, 2.0f, -2.0f },
        { "0 semitones is the least range, 1",     2,  0, -1, false,  1, 2.0f, -2.0f },
        { "above 96 is 96",                        2, 127, -1, false, 96, 2.0f, -2.0f },
        { "NRPN 0 is not a bend range",            2, 12, -1, true,  48, 2.0f, -2.0f },
        { "master channel: the wheel ranges",      1,  7, -1, false, 48, 7.0f, -7.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MpePlayer player (true);
        Events events;
        addRpn (events, 0, c.channel, 0, c.value, c.lsbFirst, c.nrpn);
        const auto quarter = wheel (0.25), down = wheel (-1.0);
        events.push_back ({ 0, juce::MidiMessage::pitchWheel (2, quarter) });
        events.push_back ({ 0, juce::MidiMessage::pitchWheel (1, down) });
        events.push_back ({ 0, juce::MidiMessage::noteOn (2, 40, (juce::uint8) 100) });

        const auto out = player.play (9600, events);
        EXPECT_EQ (player.processor.appendedVoicingParameters.mpeBendRange->get(), c.memberRange);
        EXPECT_EQ (player.processor.pitchwheelParameters.pbPlus->get(), c.pbPlus);
        EXPECT_EQ (player.processor.pitchwheelParameters.pbMinus->get(), c.pbMinus);
        expectPitches (out, { { c.what, 480, 9600, 40 + c.memberRange * wheelFraction (quarter) + c.pbMinus } });
    }
}

TEST (EngineSynthesiserMpe, PitchBendRangeMessageRebendsTheSoundingNote)
{
    MpePlayer player (true);
    const auto half = wheel (0.5);
    Events events { { 0, juce::MidiMessage::pitchWheel (2, half) }, { 0, juce::MidiMessage::noteOn (2, 45, (juce::uint8) 100) } };
    addRpn (events, 9600, 2, 0, 12);

    const auto out = player.play (19200, events);
    expectPitches (out, {
        { "range 48", 480, 9600, 45 + 48 * wheelFraction (half) },
        { "range 12 from the message on", 10080, 19200, 45 + 12 * wheelFraction (half) },
    });
}

// RPN 6: the lower zone shrinks to channels 2 to 4, an upper zone takes 12 to 15 with master 16.
TEST (EngineSynthesiserMpe, ConfigurationMessageSetsTheZones)
{
    MpePlayer player (true);
    Events events;
    addRpn (events, 0, 1, 6, 3);
    addRpn (events, 0, 16, 6, 4);
    const auto full = wheel (1.0), half = wheel (0.5), down = wheel (-1.0);
    for (const auto& [channel, value] : { std::pair { 3, half }, { 6, full }, { 13, half }, { 1, down }, { 16, full } })
        events.push_back ({ 0, juce::MidiMessage::pitchWheel (channel, value) });

    events.push_back ({ 0, juce::MidiMessage::noteOn (3, 45, (juce::uint8) 100) });
    events.push_back ({ 9600, juce::MidiMessage::noteOn (6, 60, (juce::uint8) 100) });
    events.push_back ({ 19200, juce::MidiMessage::noteOn (13, 50, (juce::uint8) 100) });

    const auto out = player.play (28800, events);

    const auto& layout = player.processor.getSynthesiser().getZoneLayout();
    EXPECT_EQ (layout.getLowerZone().numMemberChannels, 3);
    EXPECT_EQ (layout.getUpperZone().numMemberChannels, 4);

    expectPitches (out, {
        { "lower member 3: its range 48 and lower master 1's -2", 480, 9600, 45 + 48 * wheelFraction (half) - 2 },
        // Outside both zones a channel is an ordinary one: its own wheel by "PB +", no master.
        { "channel 6, outside the zones: its wheel by PB +",     10080, 19200, 60 + 2 * wheelFraction (full) },
        { "upper member 13: range 48 and upper master 16's PB +", 19680, 28800, 50 + 48 * wheelFraction (half) + 2 * wheelFraction (full) },
    });
}

// Pressure (the "Aftertouch" source) and CC 74 (a controller source set to 74), both sending
// "Oscillators Transpose" 12 semitones at full value.
TEST (EngineSynthesiserMpe, PressureAndTimbreComeFromTheSoundingNotesChannelOnly)
{
    struct Case
    {
        const char* what;
        std::function<void (MorvellaAudioProcessor&)> setup;
        std::function<juce::MidiMessage (int channel, int value)> message;
    };
    const Case cases[] = {
        { "channel pressure as Aftertouch",
          [] (MorvellaAudioProcessor& p) { *p.aftertouchParameters.power = true; *p.aftertouchParameters.oscillatorsTranspose = 12.0f; },
          [] (int channel, int value) { return juce::MidiMessage::channelPressureChange (channel, value); } },
        { "CC 74 as Controller 1",
          [] (MorvellaAudioProcessor& p) { *p.controller1Parameters.power = true; *p.controller1Parameters.ccNumber = 74;
                                           *p.controller1Parameters.oscillatorsTranspose = 12.0f; },
          [] (int channel, int value) { return juce::MidiMessage::controllerEvent (channel, 74, value); } },
        { "CC 74 as Controller 2",
          [] (MorvellaAudioProcessor& p) { *p.controller2Parameters.power = true; *p.controller2Parameters.ccNumber = 74;
                                           *p.controller2Parameters.oscillatorsTranspose = 12.0f; },
          [] (int channel, int value) { return juce::MidiMessage::controllerEvent (channel, 74, value); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MpePlayer player (true, c.setup);
        const Events events {
            { 0, c.message (2, 64) },
            { 0, juce::MidiMessage::noteOn (2, 45, (juce::uint8) 100) },
            { 9600, c.message (3, 127) },
            { 19200, c.message (4, 32) },
            // The channel's last controller is no longer 74: the note still takes its CC 74.
            { 19200, juce::MidiMessage::controllerEvent (4, 1, 5) },
            { 19200, juce::MidiMessage::noteOn (4, 57, (juce::uint8) 100) },
            { 24000, c.message (2, 96) },
            { 28800, juce::MidiMessage::noteOff (4, 57) },
        };

        const auto out = player.play (38400, events);
        std::printf ("%s\n", c.what);
        expectPitches (out, {
            { "its channel's value before the note-on, from the start",  24, 960, 45 + 12 * 64 / 128.0 },
            { "another channel's value moves nothing",                9840, 19200, 45 + 12 * 64 / 128.0 },
            { "a second note with its channel's value",              19680, 24000, 57 + 12 * 32 / 128.0 },
            { "the first note's channel moves, not this one",        24240, 28800, 57 + 12 * 32 / 128.0 },
            { "return to the first note with its channel's present value", 29280, 38400, 45 + 12 * 96 / 128.0 },
        });
    }
}

// With MPE off every channel's bend bends its own notes by the wheel ranges, channel 1 is no
// master and RPNs change nothing.
TEST (EngineSynthesiserMpe, OffEveryChannelBendsByTheWheelRanges)
{
    MpePlayer player (false);
    const auto half = wheel (0.5), down = wheel (-1.0);
    Events events;
    addRpn (events, 0, 2, 0, 12);
    addRpn (events, 0, 1, 6, 3);
    events.push_back ({ 0, juce::MidiMessage::pitchWheel (2, half) });
    events.push_back ({ 0, juce::MidiMessage::noteOn (2, 45, (juce::uint8) 100) });
    events.push_back ({ 9600, juce::MidiMessage::pitchWheel (1, down) });
    events.push_back ({ 19200, juce::MidiMessage::pitchWheel (3, down) });
    events.push_back ({ 19200, juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100) });

    const auto out = player.play (28800, events);
    EXPECT_EQ (player.processor.appendedVoicingParameters.mpeBendRange->get(), 48);
    EXPECT_EQ (player.processor.getSynthesiser().getZoneLayout().getLowerZone().numMemberChannels, 15);
    expectPitches (out, {
        { "channel 2 by PB + (2)",                    480, 9600, 45 + 2 * wheelFraction (half) },
        { "channel 1's bend leaves channel 2 alone", 10080, 19200, 45 + 2 * wheelFraction (half) },
        { "channel 3 by PB - (-2)",                  19680, 28800, 60 - 2 },
    });
}

// The sustain pedal comes on the master channel and holds the notes of the member channels.
TEST (EngineSynthesiserMpe, MasterChannelPedalHoldsMemberNotes)
{
    for (const auto pedal : { false, true })
    {
        SCOPED_TRACE (pedal ? "pedal down" : "no pedal");
        MpePlayer player (true, [] (MorvellaAudioProcessor& p) { *p.envelope1Parameters.release = 0.0f; });
        Events events { { 0, juce::MidiMessage::noteOn (2, 57, (juce::uint8) 100) }, { 4800, juce::MidiMessage::noteOff (2, 57) } };
        if (pedal)
            events.insert (events.begin(), { 0, juce::MidiMessage::controllerEvent (1, 64, 127) });

        const auto out = player.play (14400, events);
        const auto peakAfter = std::abs (*std::max_element (out.begin() + 9600, out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
        if (pedal)
            EXPECT_GT (peakAfter, 0.1f);
        else
            EXPECT_LT (peakAfter, 1.0e-4f);
    }
}
