#include "../engine/EngineTestSupport.h"
#include "tuning/Tuning.h"

using enginetest::VoiceRig;
using enginetest::measureFrequency;

namespace
{
    const double middleC = 440.0 * std::pow (2.0, -9.0 / 12.0);

    double centsBetween (double f, double reference) { return 1200.0 * std::log2 (f / reference); }

    // An equal division of a period given as a ratio, written in cents as a scale file would.
    juce::String equalScale (int steps, const juce::String& periodRatio, double periodCents)
    {
        juce::String text ("! equal.scl\n!\n" + juce::String (steps) + " equal steps\n " + juce::String (steps) + "\n!\n");
        for (int i = 1; i < steps; ++i)
            text << " " << juce::String (periodCents * i / steps, 6) << "\n";
        return text + " " + periodRatio + "\n";
    }

    const juce::String justScale = "! just.scl\n"
                                   "Just major with a tempered fifth\n"
                                   " 7\n"
                                   "!\n"
                                   " 9/8\n"
                                   " 5/4 major third\n"
                                   " 4/3\n"
                                   " 701.955 tempered fifth\n"
                                   " 5/3\n"
                                   " 15/8\n"
                                   " 2\n";

    // A 12-note map that leaves one degree's keys unmapped, A4 as the reference.
    juce::String mapping (int referenceNote, double frequency, const juce::String& entries = "0 1 2 3 4 5 6 7 8 9 10 11",
                          int periodDegree = 12)
    {
        juce::String text ("! test.kbm\n12\n0\n127\n60\n" + juce::String (referenceNote) + "\n" + juce::String (frequency, 6)
                           + "\n" + juce::String (periodDegree) + "\n! the map\n");
        for (const auto& e : juce::StringArray::fromTokens (entries, false))
            text << e << "\n";
        return text;
    }

    // Oscillator 1 alone as an unfiltered sine.
    void plainSine (MorvellaAudioProcessor& p)
    {
        *p.filterParameters.power = false;
        *p.oscillator1Parameters.waveform = 0;
        *p.oscillator1Parameters.level = 1.0f;
        *p.envelope1Parameters.sensitivity = 0.0f;
    }

    // The pitch of a held key over half a second, after a short settling time.
    double measureKey (VoiceRig& rig, int key)
    {
        rig.noteOn (key);
        const auto samples = rig.render ((int) rig.voiceRate() / 2);
        return measureFrequency (samples, rig.voiceRate(), 2000);
    }

    float peak (const std::vector<float>& x)
    {
        float m = 0;
        for (auto v : x)
            m = std::max (m, std::abs (v));
        return m;
    }
}

//==============================================================================
TEST (Tuning, ValidScaleFiles)
{
    struct Case { const char* what; juce::String text; juce::String description; std::vector<double> cents; };
    const Case cases[] = {
        { "cents", "! a.scl\n!\nTwo steps\n2\n!\n600.0\n1200.0\n", "Two steps", { 600.0, 1200.0 } },
        { "ratios and an integer period", "Ratios\n3\n5/4\n3/2\n2\n", "Ratios", { 1200.0 * std::log2 (1.25), 1200.0 * std::log2 (1.5), 1200.0 } },
        { "comments anywhere and text after each pitch", "! head\nDesc\n! before the count\n 2 notes\n! between\n 702.0 fifth\n! again\n 2/1 octave\n",
          "Desc", { 702.0, 1200.0 } },
        { "leading blanks, tabs and CRLF", "Tabs\r\n\t2\r\n\t 100.\r\n\t3/1\r\n", "Tabs", { 100.0, 1200.0 * std::log2 (3.0) } },
        { "a negative and a falling degree are legal", "Odd\n3\n-50.0\n300.0\n1200.0\n", "Odd", { -50.0, 300.0, 1200.0 } },
        { "an empty description", "\n1\n1200.0\n", "", { 1200.0 } },
        { "a non-octave period", "Tritave\n1\n3/1\n", "Tritave", { 1200.0 * std::log2 (3.0) } },
        { "lines after the pitches are ignored", "Extra\n1\n2/1\nwhatever follows\n", "Extra", { 1200.0 } },
        { "cents written without a leading digit", "Dot\n2\n.5\n1200.0\n", "Dot", { 0.5, 1200.0 } },
        { "no notes at all", "Empty\n0\n", "Empty", {} },
    };

    for (const auto& c : cases)
    {
        tuning::Scale scale;
        const auto r = tuning::parseScale (c.text, "x.scl", scale);
        ASSERT_TRUE (r.wasOk()) << c.what << ": " << r.getErrorMessage();
        EXPECT_EQ (scale.description, c.description) << c.what;
        ASSERT_EQ (scale.cents.size(), c.cents.size()) << c.what;
        for (size_t i = 0; i < c.cents.size(); ++i)
            EXPECT_NEAR (scale.cents[i], c.cents[i], 1.0e-9) << c.what << ", degree " << i + 1;
    }
}

TEST (Tuning, MalformedScaleFilesNameTheFileAndLine)
{
    struct Case { juce::String text; juce::String message; };
    const Case cases[] = {
        { "", "bad.scl, line 1: the file ends before its note count" },
        { "! only comments\n!\n", "bad.scl, line 3: the file ends before its note count" },
        { "Desc\ntwelve\n", "bad.scl, line 2: 'twelve' is not a note count" },
        { "Desc\n-3\n", "bad.scl, line 2: '-3' is not a note count" },
        { "Desc\n2.5\n", "bad.scl, line 2: '2.5' is not a note count" },
        { "Desc\n99999999\n", "bad.scl, line 2: a scale of 99999999 notes is more than 16384 notes" },
        { "Desc\n999999999999999999999\n", "bad.scl, line 2: '999999999999999999999' is not a note count" },
        { "Desc\n3\n5/4\n3/2\n", "bad.scl, line 5: the file ends after 2 of its 3 pitches" },
        { "! a\n! b\nDesc\n3\n! c\n9/8\n3/0\n2/1\n", "bad.scl, line 7: '3/0' is not a ratio" },
        { "Desc\n2\n0/1\n2/1\n", "bad.scl, line 3: '0/1' is not a ratio above 0" },
        { "Desc\n2\n-3/2\n2/1\n", "bad.scl, line 3: '-3/2' is not a ratio: ratios have no sign" },
        { "Desc\n2\n3/\n2/1\n", "bad.scl, line 3: '3/' is not a ratio" },
        { "Desc\n2\nfifth\n2/1\n", "bad.scl, line 3: 'fifth' is not a pitch" },
        { "Desc\n2\n-.\n2/1\n", "bad.scl, line 3: '-.' is not a pitch in cents" },
        { "Desc\n1\n1000000000000.0\n", "bad.scl, line 3: '1000000000000.0' is more than 100000 cents from 1/1" },
        // Text after a number is ignored, an exponent included.
        { "Desc\n2\n1.0e300\n0/0\n", "bad.scl, line 4: '0/0' is not a ratio" },
        { "Desc\n1\n150000.0\n", "bad.scl, line 3: '150000.0' is more than 100000 cents from 1/1" },
        { "Desc\n1\n" + juce::String::repeatedString ("9", 400) + "/1\n",
          "bad.scl, line 3: '" + juce::String::repeatedString ("9", 40) + "...' is not a pitch" },
        { "Desc\n2\n700.0\n1/1\n", "bad.scl, line 4: the period '1/1' is not above 1/1" },
        { "Desc\n2\n700.0\n-1200.0\n", "bad.scl, line 4: the period '-1200.0' is not above 1/1" },
        { "Desc\n1\n" + juce::String::repeatedString ("1", tuning::maximumFileBytes) + "\n",
          "bad.scl: the file is larger than 1024 KiB" },
    };

    for (const auto& c : cases)
    {
        tuning::Scale scale;
        const auto r = tuning::parseScale (c.text, "bad.scl", scale);
        EXPECT_EQ (r.getErrorMessage(), c.message) << c.text.substring (0, 80);
    }
}

TEST (Tuning, KeyboardMappings)
{
    // Valid files: the fields and the map as read.
    {
        tuning::KeyboardMapping m;
        const auto text = "! moved.kbm\n! size\n 7 entries\n0\n127\n62\n! reference\n 69\n 432.0 Hz\n12\n0\nx\n2\nX\n4\n 5 comment\n";
        ASSERT_TRUE (tuning::parseKeyboardMapping (text, "moved.kbm", m).wasOk());
        EXPECT_EQ (m.size, 7);
        EXPECT_EQ (m.middleNote, 62);
        EXPECT_EQ (m.referenceNote, 69);
        EXPECT_DOUBLE_EQ (m.referenceFrequency, 432.0);
        EXPECT_EQ (m.periodDegree, 12);
        // One entry short of the size: that key of each repetition is unmapped.
        EXPECT_EQ (m.map, (std::vector<int> { 0, tuning::unmappedKey, 2, tuning::unmappedKey, 4, 5 }));

        tuning::KeyboardMapping linear;
        ASSERT_TRUE (tuning::parseKeyboardMapping ("0\n10\n100\n60\n69\n440\n0\n", "linear.kbm", linear).wasOk());
        EXPECT_EQ (linear.size, 0);
        EXPECT_EQ (linear.firstNote, 10);
        EXPECT_EQ (linear.lastNote, 100);
    }

    struct Case { juce::String text; const char* message; };
    const Case cases[] = {
        { "12\n0\n127\n60\n", "bad.kbm, line 5: the file ends before its reference note" },
        { "-1\n", "bad.kbm, line 1: '-1' is not a map size from 0 to 16384" },
        { "12\n0\n128\n", "bad.kbm, line 3: '128' is not a last note from 0 to 127" },
        { "12\n100\n50\n", "bad.kbm, line 3: the last note 50 is below the first note 100" },
        { "12\n0\n127\n60\n69\n0\n", "bad.kbm, line 6: '0' is not a reference frequency in Hz above 0 and up to 1000000" },
        { "12\n0\n127\n60\n69\n-440.0\n", "bad.kbm, line 6: '-440.0' is not a reference frequency in Hz above 0 and up to 1000000" },
        { "12\n0\n127\n60\n69\nA440\n", "bad.kbm, line 6: 'A440' is not a reference frequency in Hz above 0 and up to 1000000" },
        { "12\n0\n127\n60\n69\n440\n12\n0\none\n", "bad.kbm, line 9: 'one' is neither a scale degree nor 'x'" },
        { "12\n0\n127\n60\n69\n440\n12.5\n", "bad.kbm, line 7: '12.5' is not a period degree from -1000000 to 1000000" },
    };

    for (const auto& c : cases)
    {
        tuning::KeyboardMapping m;
        EXPECT_EQ (tuning::parseKeyboardMapping (c.text, "bad.kbm", m).getErrorMessage(), juce::String (c.message)) << c.text;
    }

    // A reference key that the map leaves unmapped has no pitch to tune to.
    tuning::KeyboardMapping m;
    ASSERT_TRUE (tuning::parseKeyboardMapping (mapping (61, 440.0, "0 x 2 3 4 5 6 7 8 9 10 11"), "gap.kbm", m).wasOk());
    tuning::Table table;
    EXPECT_EQ (tuning::makeTable (tuning::standardScale(), m, "gap.kbm", table).getErrorMessage(),
               juce::String ("gap.kbm: the reference note 61 is an unmapped key"));
}

TEST (Tuning, TablesStayFiniteAndSilenceKeysOutOfRange)
{
    // A 12-note equal scale plays today's keyboard.
    tuning::Table standard;
    ASSERT_TRUE (tuning::makeTable (tuning::standardScale(), tuning::standardMapping(), "", standard).wasOk());
    for (int key = 0; key < 128; ++key)
    {
        const auto expected = 440.0 * std::pow (2.0, (key - 69) / 12.0);
        EXPECT_NEAR (standard.frequency[(size_t) key] / expected, 1.0, 1.0e-12) << key;
        EXPECT_EQ (standard.pitch[(size_t) key], (float) key) << key;
        EXPECT_TRUE (standard.mapped[(size_t) key]);
    }

    // A wide period sends most keys beyond hearing: they stay silent, the rest are finite.
    tuning::Scale wide;
    ASSERT_TRUE (tuning::parseScale ("Wide\n1\n99999.0\n", "wide.scl", wide).wasOk());
    tuning::Table table;
    ASSERT_TRUE (tuning::makeTable (wide, tuning::standardMapping(), "", table).wasOk());
    int mapped = 0;
    for (int key = 0; key < 128; ++key)
    {
        if (! table.mapped[(size_t) key])
            continue;
        ++mapped;
        EXPECT_TRUE (table.frequency[(size_t) key] >= tuning::lowestFrequency
                     && table.frequency[(size_t) key] <= tuning::highestFrequency) << key;
        EXPECT_TRUE (std::isfinite (table.pitch[(size_t) key]));
    }
    EXPECT_EQ (mapped, 1);   // only note 60 itself

    // Huge map degrees and period degrees give no infinities either: those keys are silent.
    tuning::KeyboardMapping far;
    ASSERT_TRUE (tuning::parseKeyboardMapping ("2\n0\n127\n60\n60\n261.6\n1000000\n0\n1000000\n", "far.kbm", far).wasOk());
    ASSERT_TRUE (tuning::makeTable (wide, far, "far.kbm", table).wasOk());
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ (table.mapped[(size_t) key], key == 60 || key == 59) << key;   // 59: 1000000 - 1000000
}

//==============================================================================
// Pitches measured in the voice's own output.
TEST (Tuning, ScalesSoundAtTheirPitches)
{
    struct Key { int note; double frequency; };
    struct Case { const char* what; juce::String scl, kbm; std::vector<Key> keys; };

    const auto tritaveStep = 1200.0 * std::log2 (3.0) / 13.0;
    const Case cases[] = {
        { "19 equal steps", equalScale (19, "2/1", 1200.0), {},
          { { 60, middleC }, { 61, middleC * std::pow (2.0, 1.0 / 19) }, { 79, middleC * 2 }, { 41, middleC / 2 },
            { 69, middleC * std::pow (2.0, 9.0 / 19) } } },
        { "a just scale of ratios and cents", justScale, {},
          { { 62, middleC * 5 / 4 }, { 63, middleC * 4 / 3 }, { 64, middleC * std::pow (2.0, 701.955 / 1200) },
            { 67, middleC * 2 }, { 59, middleC * 15 / 16 }, { 54, middleC * 9 / 16 } } },
        { "A4 at 432 Hz", {}, mapping (69, 432.0),
          { { 69, 432.0 }, { 60, 432.0 * std::pow (2.0, -9.0 / 12) }, { 81, 864.0 }, { 57, 216.0 } } },
        { "13 equal steps of 3/1", equalScale (13, "3/1", 1200.0 * std::log2 (3.0)), {},
          { { 60, middleC }, { 73, middleC * 3 }, { 61, middleC * std::pow (2.0, tritaveStep / 1200) }, { 47, middleC / 3 } } },
        { "a just scale on a moved reference", justScale, mapping (69, 440.0, "0 x 1 x 2 3 x 4 x 5 x 6", 7),
          // Key 69 is degree 5 (5/3) and sounds 440 Hz, so degree 0 (key 60) is 264 Hz.
          { { 69, 440.0 }, { 60, 264.0 }, { 64, 264.0 * 5 / 4 }, { 72, 528.0 } } },
    };

    for (const auto& c : cases)
    {
        VoiceRig rig (plainSine);
        ASSERT_TRUE (rig.processor.setTuning (c.scl, c.kbm, "t.scl", "t.kbm").wasOk()) << c.what;

        for (const auto& key : c.keys)
        {
            const auto f = measureKey (rig, key.note);
            EXPECT_NEAR (centsBetween (f, key.frequency), 0.0, 0.1) << c.what << ", key " << key.note << ": " << f << " Hz";
            rig.noteOff (key.note);
            rig.render (256);
        }
    }
}

TEST (Tuning, BendTransposeAndOctaveActInSemitonesOnTheTunedPitch)
{
    const auto tuned61 = middleC * std::pow (2.0, 1.0 / 19);

    struct Case { const char* what; std::function<void (MorvellaAudioProcessor&)> set; int wheel; double semitones; };
    const Case cases[] = {
        { "voicing transpose +2", [] (MorvellaAudioProcessor& p) { *p.voicingParameters.transpose = 2.0f; }, 8192, 2.0 },
        { "oscillator transpose -5", [] (MorvellaAudioProcessor& p) { *p.oscillator1Parameters.transpose = -5.0f; }, 8192, -5.0 },
        { "octave +1", [] (MorvellaAudioProcessor& p) { *p.oscillator1Parameters.octave = 1; }, 8192, 12.0 },
        { "full bend up", [] (MorvellaAudioProcessor&) {}, 16383, 1.999755859375 },
        { "full bend down by 7", [] (MorvellaAudioProcessor& p) { *p.pitchwheelParameters.pbMinus = -7.0f; }, 0, -7.0 },
    };

    for (const auto& c : cases)
    {
        VoiceRig rig ([&c] (MorvellaAudioProcessor& p) { plainSine (p); c.set (p); });
        ASSERT_TRUE (rig.processor.setTuning (equalScale (19, "2/1", 1200.0), {}, "19.scl", {}).wasOk());
        rig.send (juce::MidiMessage::pitchWheel (1, c.wheel));

        const auto f = measureKey (rig, 61);
        EXPECT_NEAR (centsBetween (f, tuned61 * std::pow (2.0, c.semitones / 12.0)), 0.0, 0.1) << c.what << ": " << f << " Hz";
    }
}

TEST (Tuning, GlideEndsOnTheTunedPitch)
{
    VoiceRig rig ([] (MorvellaAudioProcessor& p)
    {
        plainSine (p);
        // Mode "Always": every note after the first glides. The one-pole glide in float comes to
        // rest a little short of its target, further the longer the time (0.14 cent at 100 ms).
        *p.glideParameters.time = 20.0f;
    });
    ASSERT_TRUE (rig.processor.setTuning (equalScale (19, "2/1", 1200.0), {}, "19.scl", {}).wasOk());

    const auto from = middleC, to = middleC * std::pow (2.0, 5.0 / 19);
    rig.noteOn (60);
    rig.render (4800);
    rig.noteOn (65);

    // On its way the pitch lies between the two; after the glide it is the tuned key's.
    const auto early = measureFrequency (rig.render (960), rig.voiceRate());
    EXPECT_GT (early, from * 1.001);
    EXPECT_LT (early, to * 0.999);

    rig.render ((int) rig.voiceRate() / 2);
    const auto settled = measureFrequency (rig.render ((int) rig.voiceRate() / 2), rig.voiceRate());
    EXPECT_NEAR (centsBetween (settled, to), 0.0, 0.1) << settled;
}

TEST (Tuning, UnmappedKeysNeitherSoundNorEnterTheNoteMemory)
{
    VoiceRig rig (plainSine);
    // Key 61 (and every key a multiple of 12 away) is unmapped; keys above 100 lie outside the map.
    const auto kbm = juce::String ("12\n0\n100\n60\n69\n440.0\n12\n0\nx\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");
    ASSERT_TRUE (rig.processor.setTuning ({}, kbm, {}, "gap.kbm").wasOk());

    for (int key : { 61, 73, 49, 101, 127 })
    {
        rig.noteOn (key);
        EXPECT_EQ (peak (rig.render (4800)), 0.0f) << key;
        EXPECT_EQ (rig.synth().getNumHeldNotes(), 0) << key;
        EXPECT_EQ (rig.synth().numberOfPressedKeys, 0) << key;
        rig.noteOff (key);
        EXPECT_EQ (rig.synth().numberOfPressedKeys, 0) << key;
    }

    // Pressed over a sounding key it changes nothing, and its release does not end that key.
    const auto f = measureKey (rig, 62);
    rig.noteOn (61);
    rig.noteOff (61);
    EXPECT_NEAR (centsBetween (measureFrequency (rig.render (48000), rig.voiceRate()), f), 0.0, 0.1);
    EXPECT_EQ (rig.synth().getNumHeldNotes(), 1);
}

TEST (Tuning, StandardTuningAgainPlaysTheEqualTemperedKeys)
{
    VoiceRig rig (plainSine);
    ASSERT_TRUE (rig.processor.setTuning (justScale, {}, "just.scl", {}).wasOk());
    rig.noteOn (64);
    const auto justDelta = rig.voice().getNoteAngleDelta();
    rig.noteOff (64);

    rig.processor.resetTuning();
    rig.noteOn (64);
    const auto expected = (float) (440.0 * std::pow (2.0, (64 - 69) / 12.0)) / (float) rig.voiceRate() * 6.2831855f;
    EXPECT_EQ (rig.voice().getNoteAngleDelta(), expected);
    EXPECT_NE (justDelta, expected);
    EXPECT_EQ (rig.voice().getVoicePitch(), 64.0f);
}

TEST (Tuning, ABadFileLeavesTheTuningInUse)
{
    VoiceRig rig (plainSine);
    ASSERT_TRUE (rig.processor.setTuning (justScale, {}, "just.scl", {}).wasOk());
    const auto description = rig.processor.getTuningDescription();
    EXPECT_EQ (description, "Just major with a tempered fifth");

    const auto r = rig.processor.setTuningScale ("Bad\n2\n3/0\n2/1\n", "bad.scl");
    EXPECT_EQ (r.getErrorMessage(), "bad.scl, line 3: '3/0' is not a ratio");
    EXPECT_EQ (rig.processor.getTuningDescription(), description);

    EXPECT_TRUE (rig.processor.setTuningMapping ("12\n", "short.kbm").failed());
    EXPECT_EQ (rig.processor.getTuningFiles().kbmText, juce::String());

    const auto f = measureKey (rig, 62);
    EXPECT_NEAR (centsBetween (f, middleC * 5 / 4), 0.0, 0.1);
}
