#include <gtest/gtest.h>
#include "plugin/PluginProcessor.h"
#include "ProcessorFixtures.h"
#include "ExpectedParameters.h"
#include "presets/FactoryPresets.h"
#include "HostileXml.h"
#include "parameters/ParameterCatalogue.h"
#include "parameters/SafeXml.h"
#include "tuning/Tuning.h"

#include <cmath>
#include <functional>
#include <map>

namespace
{
juce::MemoryBlock saveState (MorvellaAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The host's binary form of a state's text.
juce::MemoryBlock blobFromText (const juce::String& xmlText) { return hostilexml::blob (xmlText); }

void restore (MorvellaAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

float plainValue (MorvellaAudioProcessor& processor, int id)
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[id - 1]);
    return p->convertFrom0to1 (p->getValue());
}

void setPlain (MorvellaAudioProcessor& processor, int id, float value)
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[id - 1]);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

std::vector<float> allValues (MorvellaAudioProcessor& processor)
{
    std::vector<float> values;
    for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
        values.push_back (plainValue (processor, id));
    return values;
}

// Moves every parameter away from its default, reproducibly.
void scramble (MorvellaAudioProcessor& processor, int seed)
{
    juce::Random random (seed);
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (random.nextFloat());
}
}

TEST (SavedState, BlobIsMagicLengthSingleLineXmlAndZero)
{
    MorvellaAudioProcessor processor;
    const auto blob = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), blob.getSize() - 9);
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "morvellaParameters");
    EXPECT_EQ (xml->getNumChildElements(), 0);
    ASSERT_EQ (xml->getNumAttributes(), 151);

    for (int i = 0; i < 146; ++i)
        EXPECT_EQ (xml->getAttributeName (i), juce::String (i + 1));
    EXPECT_EQ (xml->getAttributeName (146), "currentLeftSideComponent");
    EXPECT_EQ (xml->getAttributeName (147), "currentRightSideComponent");

    // A new instance is the "Init" preset, and says so after the parameters and pages.
    EXPECT_EQ (xml->getAttributeName (148), "presetName");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Init");
    EXPECT_EQ (xml->getAttributeName (149), "presetPath");
    EXPECT_EQ (xml->getAttributeName (150), "presetModified");
}

TEST (SavedState, FreshInstanceSavesTheDefaultsInTheKindsForms)
{
    MorvellaAudioProcessor processor;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (processor).getData(),
                                                             (int) saveState (processor).getSize());
    ASSERT_NE (xml, nullptr);

    struct Case { const char* name; const char* text; };
    const Case cases[] = {
        { "8", "1" },          // bool on, as an integer
        { "16", "0" },         // bool off
        { "9", "0.0" },        // integer parameters are written as reals
        { "117", "0.0" },
        { "12", "2" },         // choice index
        { "34", "20000.0" },
        { "currentLeftSideComponent", "0" },
        { "currentRightSideComponent", "0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (xml->getStringAttribute (c.name), c.text) << c.name;

    EXPECT_NEAR (xml->getDoubleAttribute ("72"), 51.73, 1.0e-4);

    for (const auto& row : expectedParameters)
        EXPECT_NEAR (xml->getDoubleAttribute (juce::String (row.id)), row.defaultValue,
                     std::abs (row.defaultValue) * 1.0e-5 + 1.0e-6) << row.id;
}

TEST (SavedState, RestoreRules)
{
    struct Case
    {
        const char* description;
        juce::String xml;
        std::vector<std::pair<int, float>> expected;   // parameter ID, plain value
    };

    const Case cases[] = {
        { "tag only: defaults, but both controller sources on",
          "<morvellaParameters/>", { { 118, 1.0f }, { 130, 1.0f }, { 34, 20000.0f }, { 8, 1.0f }, { 9, 0.0f }, { 12, 2.0f } } },
        { "integers truncate toward zero (up)", "<x 9=\"2.9\"/>", { { 9, 2.0f } } },
        { "integers truncate toward zero (down)", "<x 9=\"-1.7\"/>", { { 9, -1.0f } } },
        { "choice index is clamped", "<x 33=\"7\"/>", { { 33, 3.0f } } },
        { "any non-zero integer turns a switch on", "<x 2=\"5\" 8=\"0\"/>", { { 2, 1.0f }, { 8, 0.0f } } },
        { "floats are clamped", "<x 34=\"5\" 44=\"99\"/>", { { 34, 20.0f }, { 44, 12.0f } } },
        { "text that is not a number reads as 0", "<x 34=\"abc\" 1=\"xyz\"/>", { { 34, 20.0f }, { 1, 0.0f } } },
        { "simple floats snap to hundredths", "<x 14=\"0.123\"/>", { { 14, 0.12f } } },
        { "controller powers read as written when present", "<x 118=\"0\" 130=\"0\"/>", { { 118, 0.0f }, { 130, 0.0f } } },
        { "missing integer attribute reads as 0", "<x/>", { { 117, 0.0f }, { 129, 0.0f } } },
        // Saved before the Oscillator 4 switch had its own name: the key is the ID, so it loads alike.
        { "filter switches of oscillators 3 and 4 by ID (3 on, 4 off)", "<x 41=\"1\" 42=\"0\"/>", { { 41, 1.0f }, { 42, 0.0f } } },
        { "filter switches of oscillators 3 and 4 by ID (3 off, 4 on)", "<x 41=\"0\" 42=\"1\"/>", { { 41, 0.0f }, { 42, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        MorvellaAudioProcessor processor;
        scramble (processor, 7);
        restore (processor, blobFromText (c.xml));

        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR (plainValue (processor, id), value, 1.0e-4f) << "ID " << id;
    }
}

TEST (SavedState, BareTagRestoresEveryParameterToItsDefault)
{
    MorvellaAudioProcessor processor;
    scramble (processor, 5);
    processor.setSidePage (0, 2);
    processor.setSidePage (1, 1);
    restore (processor, blobFromText ("<morvellaParameters/>"));

    ASSERT_EQ (std::size (expectedParameters), (size_t) ParameterCatalogue::numParameters);
    for (const auto& row : expectedParameters)
    {
        // A missing controller power reads as on; everything else takes its default (for the
        // integers, 0 up to 143, and 48 for the MPE bend range).
        const auto controllerPower = row.id == 118 || row.id == 130;
        const auto expected = controllerPower ? 1.0f : row.defaultValue;
        EXPECT_NEAR (plainValue (processor, row.id), expected, std::abs (expected) * 1.0e-5f + 1.0e-5f)
            << row.id << " " << row.name;
    }
    EXPECT_EQ (processor.leftSidePage.load(), 0);
    EXPECT_EQ (processor.rightSidePage.load(), 0);
}

TEST (SavedState, UnreadableBlobsChangeNothing)
{
    const auto valid = blobFromText ("<morvellaParameters 34=\"100\"/>");

    juce::MemoryBlock badMagicBytes (valid);
    static_cast<char*> (badMagicBytes.getData())[0] ^= 0x55;
    const juce::MemoryBlock badMagic (badMagicBytes);

    const juce::MemoryBlock shortBlob (valid.getData(), 8);
    const auto garbage = blobFromText ("this is not <xml");
    const auto empty = blobFromText ("");

    for (const auto* blob : { &badMagic, &shortBlob, &garbage, &empty })
    {
        MorvellaAudioProcessor processor;
        scramble (processor, 3);
        processor.setSidePage (0, 2);
        const auto before = allValues (processor);

        restore (processor, *blob);

        EXPECT_EQ (allValues (processor), before);
        EXPECT_EQ (processor.leftSidePage.load(), 2);
    }

    MorvellaAudioProcessor processor;
    processor.setStateInformation (nullptr, 0);
    EXPECT_FLOAT_EQ (plainValue (processor, 34), 20000.0f);
}

TEST (SavedState, HostileXmlIsIgnoredAndTheInstanceKeepsItsSound)
{
    struct Case { juce::String what; juce::MemoryBlock blob; };
    std::vector<Case> cases;
    for (const auto& shape : hostilexml::shapes())
        cases.push_back ({ shape.name, hostilexml::blob (hostilexml::text (shape)) });
    cases.push_back ({ "an entity expansion", hostilexml::blob ("<!DOCTYPE morvellaParameters [<!ENTITY v \"100\">]>"
                                                                "<morvellaParameters 34=\"&v;\"/>") });
    cases.push_back ({ "a 50 MB attribute", hostilexml::blob ("<morvellaParameters 34=\"100\" junk=\""
                                                              + juce::String::repeatedString ("x", 50 * 1000 * 1000) + "\"/>") });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MorvellaAudioProcessor processor;
        scramble (processor, 5);
        processor.setSidePage (0, 2);
        const auto before = allValues (processor);
        const auto stateBefore = saveState (processor);

        restore (processor, c.blob);

        EXPECT_EQ (allValues (processor), before);
        EXPECT_EQ (processor.leftSidePage.load(), 2);
        EXPECT_EQ (saveState (processor), stateBefore);
    }
}

TEST (SavedState, PageIndicesAreStoredWithoutRangeCheck)
{
    MorvellaAudioProcessor processor;
    restore (processor, blobFromText ("<morvellaParameters currentLeftSideComponent=\"99\" currentRightSideComponent=\"-4\"/>"));
    EXPECT_EQ (processor.leftSidePage.load(), 99);
    EXPECT_EQ (processor.rightSidePage.load(), -4);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (processor).getData(), (int) saveState (processor).getSize());
    EXPECT_EQ (xml->getIntAttribute ("currentLeftSideComponent"), 99);
    EXPECT_EQ (xml->getIntAttribute ("currentRightSideComponent"), -4);

    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.leftSidePage.load(), 0);
    EXPECT_EQ (processor.rightSidePage.load(), 0);
}

TEST (SavedState, SaveRestoreSaveGivesTheSameValues)
{
    for (int seed : { 1, 2, 3 })
    {
        MorvellaAudioProcessor source;
        scramble (source, seed);
        source.setSidePage (0, 1);
        source.setSidePage (1, 2);
        const auto first = saveState (source);

        MorvellaAudioProcessor copy;
        restore (copy, first);
        const auto second = saveState (copy);

        const auto a = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
        const auto b = juce::AudioProcessor::getXmlFromBinary (second.getData(), (int) second.getSize());
        ASSERT_EQ (a->getNumAttributes(), b->getNumAttributes());

        // Exactly, shaped ranges too: their round trip through the skew must not move a value.
        for (int i = 0; i < a->getNumAttributes(); ++i)
        {
            const auto name = a->getAttributeName (i);
            EXPECT_EQ (a->getDoubleAttribute (name), b->getDoubleAttribute (name)) << name;
        }
        EXPECT_EQ (allValues (source), allValues (copy));
    }
}

TEST (SavedState, StateMovesBetweenPluginFormats)
{
    using WT = juce::AudioProcessor::WrapperType;
    const std::pair<WT, WT> moves[] = {
        { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 },
        { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2 },
        { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_LV2 },
    };

    for (const auto& [from, to] : moves)
    {
        std::unique_ptr<MorvellaAudioProcessor> source, destination;
        {
            ScopedWrapperType scope (from);
            source = std::make_unique<MorvellaAudioProcessor>();
        }
        {
            ScopedWrapperType scope (to);
            destination = std::make_unique<MorvellaAudioProcessor>();
        }

        scramble (*source, 11);
        const auto blob = saveState (*source);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        EXPECT_TRUE (xml->hasAttribute ("1"));
        EXPECT_TRUE (xml->hasAttribute ("142"));
        EXPECT_FALSE (xml->hasAttribute ("p1"));
        EXPECT_FALSE (xml->hasAttribute ("p001"));
        EXPECT_FALSE (xml->hasAttribute ("001"));

        restore (*destination, blob);
        EXPECT_EQ (allValues (*source), allValues (*destination));
    }
}

//==============================================================================
namespace
{
    const juce::String sevenScale = "! seven.scl\nSeven equal steps\n7\n171.428571\n342.857143\n514.285714\n685.714286\n"
                                    "857.142857\n1028.571429\n2/1\n";
    const juce::String moveA4 = "! a432.kbm\n12\n0\n127\n60\n69\n432.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\nx\n11\n";

    // The frequency the engine would play for a key, from the table in force after a key event.
    double tunedFrequency (MorvellaAudioProcessor& processor, int key)
    {
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, key), 1);
        processor.processBlock (buffer, midi);

        const auto* table = processor.getSynthesiser().getTuningTable();
        return table == nullptr ? 440.0 * std::pow (2.0, (key - 69) / 12.0) : table->frequency[(size_t) key];
    }
}

TEST (SavedState, TheTuningTravelsAsTheFilesTexts)
{
    MorvellaAudioProcessor source;
    ASSERT_TRUE (source.setTuning (sevenScale, moveA4, "seven.scl", "a432.kbm").wasOk());
    const auto blob = saveState (source);

    // Child elements of the state, holding the texts and the names; the attributes are as before.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 151);   // 146 parameters, 2 pages, 3 for the preset
    const auto* scale = xml->getChildByName ("tuningScale");
    const auto* mapping = xml->getChildByName ("tuningMapping");
    ASSERT_NE (scale, nullptr);
    ASSERT_NE (mapping, nullptr);
    EXPECT_EQ (scale->getAllSubText(), sevenScale);
    EXPECT_EQ (scale->getStringAttribute ("name"), "seven.scl");
    EXPECT_EQ (mapping->getAllSubText(), moveA4);

    // Another instance, with the files long gone, plays the same tuning.
    MorvellaAudioProcessor restored;
    restore (restored, blob);
    EXPECT_EQ (restored.getTuningDescription(), "Seven equal steps (a432.kbm)");
    EXPECT_NEAR (tunedFrequency (restored, 69), 432.0, 1.0e-9);
    EXPECT_NEAR (tunedFrequency (restored, 71), 432.0 * std::pow (2.0, 2.0 / 7), 1.0e-6);   // degree 11 = 9 + 2
    EXPECT_EQ (restored.getSynthesiser().getTuningTable()->mapped[(size_t) 70], false);   // the "x"
    EXPECT_EQ (saveState (restored), blob);
}

TEST (SavedState, TheLargestStateMorvellaWritesIsReadBack)
{
    // Both tuning files at the size limit, filled with the character whose escape is longest
    // ('"' is written as "&quot;"), in a comment line that both file formats allow.
    auto largest = [] (const juce::String& file)
    {
        const auto rest = file.fromFirstOccurrenceOf ("\n", true, false);
        const auto fill = tuning::maximumFileBytes - 1 - (int) rest.getNumBytesAsUTF8();
        return "!" + juce::String::repeatedString ("\"", fill) + rest;
    };
    const auto scl = largest (sevenScale), kbm = largest (moveA4);
    ASSERT_EQ ((int) scl.getNumBytesAsUTF8(), tuning::maximumFileBytes);

    MorvellaAudioProcessor source;
    ASSERT_TRUE (source.setTuning (scl, kbm, "seven.scl", "a432.kbm").wasOk());
    const auto blob = saveState (source);
    EXPECT_GT ((juce::int64) blob.getSize(), 12 * 1000 * 1000);
    EXPECT_LT ((juce::int64) blob.getSize(), SafeXml::maximumBytes);

    MorvellaAudioProcessor restored;
    restore (restored, blob);
    EXPECT_EQ (restored.getTuningFiles().sclText, scl);
    EXPECT_EQ (restored.getTuningFiles().kbmText, kbm);
    EXPECT_NEAR (tunedFrequency (restored, 69), 432.0, 1.0e-9);
}

TEST (SavedState, AStateWithoutATuningPlaysStandardTuning)
{
    struct Case { const char* what; juce::String xml; };
    const Case cases[] = {
        { "an older state", "<morvellaParameters 1=\"0\" 2=\"1\" currentLeftSideComponent=\"1\"/>" },
        { "a bare tag", "<morvellaParameters/>" },
        { "a scale that does not parse", "<morvellaParameters><tuningScale name=\"x.scl\">Bad\n1\n3/0\n</tuningScale></morvellaParameters>" },
    };

    for (const auto& c : cases)
    {
        MorvellaAudioProcessor processor;
        ASSERT_TRUE (processor.setTuning (sevenScale, {}, "seven.scl", {}).wasOk());
        restore (processor, blobFromText (c.xml));
        EXPECT_TRUE (processor.isStandardTuning()) << c.what;
        EXPECT_EQ (processor.getTuningDescription(), "12 equal steps, A4 at 440 Hz") << c.what;
        EXPECT_DOUBLE_EQ (tunedFrequency (processor, 64), 440.0 * std::pow (2.0, -5.0 / 12)) << c.what;

        // Saved again, it holds no tuning, exactly as before tunings existed.
        const auto blob = saveState (processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (xml->getNumChildElements(), 0) << c.what;
    }
}

TEST (SavedState, NotePriorityRoundTripsAndDefaultsToLast)
{
    for (int priority = 0; priority < 4; ++priority)
    {
        MorvellaAudioProcessor source;
        setPlain (source, 143, (float) priority);
        const auto blob = saveState (source);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (xml->getStringAttribute ("143"), juce::String (priority));

        MorvellaAudioProcessor restored;
        setPlain (restored, 143, 3.0f);
        restore (restored, blob);
        EXPECT_EQ (plainValue (restored, 143), (float) priority);
        EXPECT_EQ ((int) restored.getSynthesiser().getNotePriority(), priority);
    }

    // A state from before the note priority existed plays "Last".
    MorvellaAudioProcessor older;
    setPlain (older, 143, 2.0f);
    restore (older, blobFromText ("<morvellaParameters 1=\"3\" 2=\"1\" 142=\"0\"/>"));
    EXPECT_EQ (plainValue (older, 143), 0.0f);
    EXPECT_EQ (plainValue (older, 1), 3.0f);
}

TEST (SavedState, APresetKeepsThePlayersTuning)
{
    MorvellaAudioProcessor processor;
    ASSERT_TRUE (processor.setTuning (sevenScale, {}, "seven.scl", {}).wasOk());
    setPlain (processor, 143, 1.0f);
    processor.setCurrentProgram (5);

    EXPECT_EQ (processor.getTuningDescription(), "Seven equal steps");
    EXPECT_EQ (plainValue (processor, 143), 0.0f);   // the factory files have no priority: "Last"
    EXPECT_FALSE (processor.isPresetModified());
}

//==============================================================================
// What the host reads after a restore. A host may have left a parameter at a normalised value
// that already reads as the restored one (a switch at 0.3 restored to off, a choice a little
// past its entry): after every kind of restore each parameter reads back exactly the normalised
// form of the restored value, and the host has been told that value.
namespace
{
// The normalised form of a plain value, from the catalogue's ranges: a switch 0 or 1, a choice
// or an integer its step over the steps, a shaped float its share of the range to the skew.
float canonical (int id, double plain)
{
    using Kind = ParameterCatalogue::Kind;
    const auto& e = ParameterCatalogue::entry (id);
    const auto v = juce::jlimit (e.minimum, e.maximum, (float) plain);

    switch (e.kind)
    {
        case Kind::boolean:     return plain != 0.0 ? 1.0f : 0.0f;
        case Kind::choice:
        case Kind::integer:     return ((float) juce::roundToInt (v) - e.minimum) / (e.maximum - e.minimum);
        case Kind::floatShaped: return std::pow ((v - e.minimum) / (e.maximum - e.minimum), e.skew);
        case Kind::floatSimple: break;
    }
    ADD_FAILURE() << "no simple float in this table";
    return 0.0f;
}

// A host's value for the parameter that its plug-in reads as the same plain value (a switch,
// a choice, an integer) or as another one (a float).
float strayFor (int id, float normalised)
{
    using Kind = ParameterCatalogue::Kind;
    const auto& e = ParameterCatalogue::entry (id);
    const auto towardsMiddle = normalised < 0.5f ? 1.0f : -1.0f;

    if (e.kind == Kind::boolean)
        return normalised + towardsMiddle * 0.3f;
    if (e.kind == Kind::choice || e.kind == Kind::integer)
        return normalised + towardsMiddle * 0.3f / (e.maximum - e.minimum);
    return normalised + towardsMiddle * 0.2f;
}

// The host's side: the last value it was told for each parameter.
struct HostView : juce::AudioProcessorListener
{
    std::map<int, float> told;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { told[index] = value; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

const FactoryPresets::Preset& presetWithOscillator4Off()
{
    for (const auto& preset : FactoryPresets::all())
        if (preset.state.getIntAttribute ("30", 1) == 0 && preset.state.getIntAttribute ("33", 0) != 0)
            return preset;
    ADD_FAILURE() << "no factory preset with Oscillator 4 off and a filter type past the first";
    return FactoryPresets::all().front();
}
}

TEST (SavedState, EveryRestoreLeavesTheHostReadingExactlyTheRestoredValues)
{
    // One of each kind: a switch, a choice, an integer and a shaped float.
    const int ids[] = { 30 /* Oscillator 4 | Power */, 33 /* Filter | Type */, 9 /* Oscillator 1 | Octave */,
                        34 /* Filter | Cutoff */ };

    // A saved state with values away from the defaults, the cutoff one a skewed value.
    MorvellaAudioProcessor source;
    setPlain (source, 33, 2.0f);
    setPlain (source, 9, 1.0f);
    setPlain (source, 34, 1234.5f);
    const auto saved = saveState (source);
    const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());

    const auto& presets = FactoryPresets::all();
    const auto& preset = presetWithOscillator4Off();
    const auto program = (int) (&preset - presets.data());

    struct RestorePath
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        const juce::XmlElement* values;
        std::function<void (MorvellaAudioProcessor&)> restore;
    };

    const RestorePath paths[] = {
        { "host state", juce::AudioProcessor::wrapperType_VST3, savedXml.get(),
          [&] (MorvellaAudioProcessor& p) { restore (p, saved); } },
        { "LV2 state", juce::AudioProcessor::wrapperType_LV2, savedXml.get(),
          [&] (MorvellaAudioProcessor& p) { restore (p, saved); } },
        { "program change", juce::AudioProcessor::wrapperType_VST3, &preset.state,
          [&] (MorvellaAudioProcessor& p) { p.setCurrentProgram (program); } },
        { "preset from the window", juce::AudioProcessor::wrapperType_Standalone, &preset.state,
          [&] (MorvellaAudioProcessor& p) { p.loadPreset (preset); } },
        { "preset in the renderer", juce::AudioProcessor::wrapperType_Undefined, &preset.state,
          [&] (MorvellaAudioProcessor& p) { FactoryPresets::applyTo (p, preset); } },
    };

    for (const auto& path : paths)
    {
        std::unique_ptr<MorvellaAudioProcessor> processor;
        {
            ScopedWrapperType scope (path.wrapper);
            processor = std::make_unique<MorvellaAudioProcessor>();
        }

        HostView host;
        processor->addListener (&host);

        for (int id : ids)
        {
            auto& p = *processor->getParameters()[id - 1];
            const auto restored = canonical (id, path.values->getDoubleAttribute (juce::String (id)));
            p.setValueNotifyingHost (strayFor (id, restored));
        }
        host.told.clear();

        path.restore (*processor);

        for (int id : ids)
        {
            const auto& p = *processor->getParameters()[id - 1];
            const auto expected = canonical (id, path.values->getDoubleAttribute (juce::String (id)));
            const auto what = juce::String (path.name) + ", " + p.getName (64);

            EXPECT_EQ (p.getValue(), expected) << what;
            ASSERT_EQ (host.told.count (id - 1), 1u) << what << ": the host was not told";
            EXPECT_EQ (host.told[id - 1], expected) << what << ": the host was told another value";
        }

        processor->removeListener (&host);
    }
}
