// The factory library: every preset file is complete and valid, loads into the plug-in exactly,
// and plays its own phrase without silence, clipping or a non-finite sample at the usual rates.

#include <gtest/gtest.h>

#include "presets/FactoryPresets.h"
#include "parameters/ParameterCatalogue.h"
#include "Phrases.h"
#include "plugin/PluginProcessor.h"

#include <functional>
#include <map>
#include <numeric>
#include <set>

namespace
{
using FactoryPresets::Preset;

// Supplies a tempo of 120 beats per minute, half a second to a beat, and leaves the other position
// fields unset, so anything in a preset that follows the host's tempo gets the same one in each
// run.
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        return info;
    }
};

// Every state attribute of a preset, as the catalogue allows it.
juce::StringArray invalidValues (const juce::XmlElement& state)
{
    juce::StringArray problems;

    for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
    {
        const auto& e = ParameterCatalogue::entry (id);
        const auto key = juce::String (id);

        // The Voicing parameters from 143 on came after the factory files were written: without
        // them a file plays with their defaults.
        if (! state.hasAttribute (key))
        {
            if (id < 143)
                problems.add (key + " is missing");
            continue;
        }

        const auto text = state.getStringAttribute (key);
        const auto value = text.getDoubleValue();
        const bool whole = value == std::floor (value);
        const bool number = text.trim().containsOnly ("0123456789.-+e") && text.isNotEmpty();

        if (! number || value < e.minimum - 1.0e-4 || value > e.maximum + 1.0e-4)
            problems.add (key + " (" + e.name + ") = \"" + text + "\" is outside " + juce::String (e.minimum) + " .. " + juce::String (e.maximum));
        else if ((e.kind == ParameterCatalogue::Kind::boolean && text != "0" && text != "1")
                 || ((e.kind == ParameterCatalogue::Kind::choice || e.kind == ParameterCatalogue::Kind::integer) && ! whole))
            problems.add (key + " (" + e.name + ") = \"" + text + "\" is not a value of its kind");
    }

    for (const auto* page : { "currentLeftSideComponent", "currentRightSideComponent" })
        if (! state.hasAttribute (page))
            problems.add (juce::String (page) + " is missing");

    return problems;
}

// The indices 0 to size - 1, one test instance for each preset. EachPreset::preset and testName
// turn an index back into its preset.
std::vector<int> presetIndices()
{
    std::vector<int> indices ((size_t) FactoryPresets::all().size());
    std::iota (indices.begin(), indices.end(), 0);
    return indices;
}

// GoogleTest wants unique parameter names without slashes or spaces, so the path is reduced to
// letters and digits: "Init/Init" becomes "InitInit". Two paths that differ only in the characters
// dropped here would clash.
std::string testName (const testing::TestParamInfo<int>& info)
{
    const auto& preset = FactoryPresets::all()[(size_t) info.param];
    return preset.path().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
}

// Starts as a clean result: finite can only turn false and peak can only grow while play runs.
struct Measured
{
    bool finite = true;
    float peak = 0.0f;
};

// Renders the preset's phrase block by block and keeps only the summary. The processor is new for
// each call, so no voice or tail carries over from one rate to the next.
Measured play (const Preset& preset, double sampleRate)
{
    MorvellaAudioProcessor processor;
    TempoPlayHead playHead;
    FactoryPresets::applyTo (processor, preset);
    processor.setPlayHead (&playHead);

    constexpr int blockSize = 512;
    // In JUCE this call sets what getSampleRate and getBlockSize return; prepareToPlay only
    // receives the numbers. A host makes both calls, in this order.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto phrase = Phrases::get (preset.phrase);
    // Time stamps are in seconds, and 1.5 seconds are added for the release. A phrase ending at 4
    // s gives 5.5 * 48000 = 264000 samples at 48 kHz, rendered as 516 blocks because the last one
    // is completed.
    const auto total = (int) std::ceil ((phrase.getEndTime() + 1.5) * sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    Measured result;
    // The next event to send. It lives outside the block loop, so an event is sent once and the
    // phrase has to be in time order.
    int next = 0;

    for (int position = 0; position < total; position += blockSize)
    {
        // Without this the events of the previous block would be played again.
        midi.clear();
        // Takes the events that fall before the end of this block. At 48 kHz an event at 0.5 s is
        // sample 24000, so it goes into the block starting at 23552 with offset 448. The limit
        // keeps an offset within 0 to 511.
        while (next < phrase.getNumEvents()
               && phrase.getEventPointer (next)->message.getTimeStamp() * sampleRate < position + blockSize)
        {
            const auto& message = phrase.getEventPointer (next++)->message;
            midi.addEvent (message, juce::jlimit (0, blockSize - 1, (int) (message.getTimeStamp() * sampleRate) - position));
        }

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = buffer.getSample (ch, i);
                // The flag is needed beside the peak: std::max keeps its first argument when the
                // second is NaN, so a NaN sample would leave no trace in peak.
                result.finite = result.finite && std::isfinite (x);
                result.peak = std::max (result.peak, std::abs (x));
            }
    }

    return result;
}
}

TEST (FactoryLibrary, CoversTheCategoriesWithDistinctNamedSounds)
{
    const auto& presets = FactoryPresets::all();
    std::set<juce::String> names;
    std::map<juce::String, int> perCategory;

    for (const auto& preset : presets)
    {
        // Names are compared in lower case because find ignores case too: "Bass" and "bass" would
        // be the same sound to it. insert reports false for a name already in the set.
        EXPECT_TRUE (names.insert (preset.name.toLowerCase()).second) << preset.name << " is used twice";
        EXPECT_TRUE (FactoryPresets::categories().contains (preset.category)) << preset.path();
        EXPECT_EQ (preset.author, "Morvella") << preset.path();
        EXPECT_TRUE (Phrases::names().contains (preset.phrase)) << preset.path() << " plays \"" << preset.phrase << "\"";
        ++perCategory[preset.category];
    }

    EXPECT_GE (presets.size(), 33u) << "32 designed sounds and Init";
    // operator[] creates a zero count for a category without presets, so an empty category fails
    // here by name.
    for (const auto& category : FactoryPresets::categories())
        EXPECT_GE (perCategory[category], 1) << category << " is empty";
}

TEST (FactoryLibrary, EveryFileInTheSourceTreeIsBuiltInUnderItsOwnPath)
{
    const auto folder = juce::File (MORVELLA_SOURCE_DIR).getChildFile ("presets");
    const auto files = folder.findChildFiles (juce::File::findFiles, true, "*.xml");
    // The equal counts show a file added or removed without rebuilding the library. The loop below
    // then checks that a file's own name and category agree with where it lies, such as
    // Init/Init.xml.
    EXPECT_EQ ((size_t) files.size(), FactoryPresets::all().size());

    for (const auto& file : files)
    {
        juce::String error;
        const auto preset = FactoryPresets::parse (file.loadFileAsString(), error);
        // A fatal assertion, since the optional is dereferenced next.
        ASSERT_TRUE (preset.has_value()) << file.getFullPathName() << ": " << error;
        EXPECT_EQ (file.getRelativePathFrom (folder), preset->path() + ".xml");
    }
}

// find returns a pointer into the list from all(), so comparing addresses proves that a path and a
// bare name in another case lead to the very same preset. A miss gives a null pointer and fills in
// the error.
TEST (FactoryLibrary, FindsByPathOrUniqueNameAndExplainsAMiss)
{
    juce::String error;
    const auto* byPath = FactoryPresets::find ("Init/Init", error);
    ASSERT_NE (byPath, nullptr);
    EXPECT_EQ (FactoryPresets::find ("init", error), byPath);

    const auto& someSound = FactoryPresets::all().back();
    EXPECT_EQ (FactoryPresets::find (someSound.name.toUpperCase(), error), &someSound);

    EXPECT_EQ (FactoryPresets::find ("Bass/No Such Sound", error), nullptr);
    EXPECT_TRUE (error.contains ("unknown preset")) << error;
}

TEST (FactoryLibrary, InitIsTheFactoryDefault)
{
    juce::String error;
    const auto* init = FactoryPresets::find ("Init/Init", error);
    ASSERT_NE (init, nullptr);

    for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
        EXPECT_NEAR (init->state.getDoubleAttribute (juce::String (id), ParameterCatalogue::entry (id).defaultValue),
                     ParameterCatalogue::entry (id).defaultValue, 1.0e-3)
            << ParameterCatalogue::entry (id).name;
}

// Each test below runs once for each index from presetIndices. The reference points into the
// library's own list, so nothing is copied.
class EachPreset : public testing::TestWithParam<int>
{
protected:
    const Preset& preset() const { return FactoryPresets::all()[(size_t) GetParam()]; }
};

TEST_P (EachPreset, HoldsAValidValueForEveryParameter)
{
    const auto problems = invalidValues (preset().state);
    EXPECT_TRUE (problems.isEmpty()) << preset().path() << ": " << problems.joinIntoString ("; ");
}

TEST_P (EachPreset, LoadsExactlyAsWritten)
{
    // The file holds what the plug-in itself saves after loading it: nothing is clamped,
    // snapped or defaulted on the way in.
    const auto saved = FactoryPresets::pluginState (preset());
    const auto state = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (state, nullptr);

    for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
    {
        const auto key = juce::String (id);
        const auto& e = ParameterCatalogue::entry (id);
        EXPECT_NEAR (state->getDoubleAttribute (key), preset().state.getDoubleAttribute (key, e.defaultValue), 1.0e-5 * (e.maximum - e.minimum))
            << preset().path() << ": " << e.name;
    }

    // The formats' preset files carry this state, so a host loading one shows the preset's name.
    EXPECT_EQ (state->getStringAttribute ("presetName"), preset().name);
    EXPECT_EQ (state->getStringAttribute ("presetPath"), preset().path());
    EXPECT_EQ (state->getStringAttribute ("presetModified"), "0");
}

TEST_P (EachPreset, PlaysItsPhraseAudiblyWithoutClippingAtEveryRate)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };

    for (int r = 0; r < 3; ++r)
    {
       #if MORVELLA_INSTRUMENTED
        // Under the sanitizers each preset plays at one of the rates, a different one from
        // preset to preset: the same code at a third of the cost.
        if (r != GetParam() % 3)
            continue;
       #endif
        const auto rate = rates[r];
        const auto measured = play (preset(), rate);
        EXPECT_TRUE (measured.finite) << preset().path() << " at " << rate;
        EXPECT_LE (measured.peak, 1.0f) << preset().path() << " at " << rate;
        EXPECT_GE (measured.peak, 0.05f) << preset().path() << " at " << rate << " is close to silent";
    }
}

// The full names read like Factory/EachPreset.LoadsExactlyAsWritten/InitInit, which lets a test
// filter pick out one sound.
INSTANTIATE_TEST_SUITE_P (Factory, EachPreset, testing::ValuesIn (presetIndices()), testName);

namespace
{
// The Init file from the source tree with one change made to it.
juce::String initFileWith (const std::function<void (juce::XmlElement& preset)>& change)
{
    // An unreadable file gives empty text, which parse refuses as "not XML", so a test that
    // expects success or another message fails there.
    auto xml = juce::parseXML (juce::File (MORVELLA_SOURCE_DIR).getChildFile ("presets/Init/Init.xml"));
    if (xml == nullptr)
        return {};
    // The change is made to the parsed copy in memory; the file on disk stays as it is.
    change (*xml);
    return xml->toString();
}

// The lambda keeps the two pointers, not copies of the text, so the strings must outlive it.
// String literals do.
std::function<void (juce::XmlElement&)> setValue (const char* id, const char* text)
{
    return [id, text] (juce::XmlElement& preset) { preset.getChildByName ("morvellaParameters")->setAttribute (id, text); };
}
}

TEST (PresetFiles, AreRefusedWholeWhenAnythingWouldLoadOnlyInPart)
{
    struct Case { const char* description; juce::String text; const char* error; };
    // Most rows break one thing in an otherwise valid file, so the refusal can only come from that
    // change. Dropping 40 characters cuts into the closing tag. "3 semitones" matters because a
    // lenient reader would take it as 3, and "nan" because it compares false with both ends of a
    // range. The last column need only be part of the message.
    const Case cases[] = {
        { "empty text", "", "not XML" },
        { "plain text", "a bass I liked", "not XML" },
        { "cut short", initFileWith ([] (juce::XmlElement&) {}).dropLastCharacters (40), "not XML" },
        { "another document", "<morvellaParameters 1=\"0\"/>", "no <morvellaPreset>" },
        { "no state", "<morvellaPreset name=\"A\" category=\"B\"/>", "no <morvellaParameters>" },
        { "no name", initFileWith ([] (juce::XmlElement& p) { p.removeAttribute ("name"); }), "no name" },
        { "no category", initFileWith ([] (juce::XmlElement& p) { p.setAttribute ("category", ""); }), "no category" },
        { "a missing value", initFileWith ([] (juce::XmlElement& p) { p.getChildByName ("morvellaParameters")->removeAttribute ("34"); }),
          "parameter 34 (Filter | Cutoff) is missing" },
        { "a word", initFileWith (setValue ("34", "bright")), "parameter 34 (Filter | Cutoff) is \"bright\", not a number" },
        { "an empty value", initFileWith (setValue ("35", "")), "parameter 35 (Filter | Resonance) is \"\", not a number" },
        { "not a number", initFileWith (setValue ("35", "nan")), "not a number" },
        { "infinite", initFileWith (setValue ("35", "inf")), "not a number" },
        { "trailing text", initFileWith (setValue ("1", "3 semitones")), "not a number" },
        { "above the range", initFileWith (setValue ("34", "20000.5")), "parameter 34 (Filter | Cutoff) is 20000.5, outside 20 .. 20000" },
        { "below the range", initFileWith (setValue ("1", "-12.01")), "parameter 1 (Voicing | Transpose) is -12.01, outside -12 .. 12" },
        { "a switch at 2", initFileWith (setValue ("8", "2")), "parameter 8 (Oscillator 1 | Power) is 2, outside 0 .. 1" },
        { "an octave too high", initFileWith (setValue ("9", "3.0")), "parameter 9 (Oscillator 1 | Octave) is 3.0, outside -2 .. 2" },
        { "half a choice", initFileWith (setValue ("33", "1.5")), "parameter 33 (Filter | Type) is 1.5, not a whole number" },
        { "half a switch", initFileWith (setValue ("142", "0.5")), "not a whole number" },
        { "a priority beyond the list", initFileWith (setValue ("143", "4")), "parameter 143 (Voicing | Note Priority) is 4, outside 0 .. 3" },
        { "a priority in words", initFileWith (setValue ("143", "Low")), "parameter 143 (Voicing | Note Priority) is \"Low\", not a number" },
    };

    for (const auto& c : cases)
    {
        // Declared inside the loop, so a message left by an earlier case cannot satisfy a later
        // one.
        juce::String error;
        EXPECT_FALSE (FactoryPresets::parse (c.text, error).has_value()) << c.description;
        EXPECT_TRUE (error.contains (c.error)) << c.description << ": " << error;
    }
}

// Both ends of a range belong to it: -12 and 12.0 are accepted where -12.01 is refused above.
// Surrounding spaces and exponents are fine too, so " 2e4 " is 20000.
TEST (PresetFiles, AcceptEveryValueTheRangesAllow)
{
    struct Case { const char* id; const char* text; double expected; };
    const Case cases[] = {
        { "1", "-12", -12.0 }, { "1", "12.0", 12.0 }, { "34", "20", 20.0 }, { "34", " 2e4 ", 20000.0 },
        { "9", "-2.0", -2.0 }, { "33", "3", 3.0 }, { "8", "0", 0.0 }, { "44", "-100", -100.0 },
        { "143", "3", 3.0 },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto preset = FactoryPresets::parse (initFileWith (setValue (c.id, c.text)), error);
        ASSERT_TRUE (preset.has_value()) << c.id << "=" << c.text << ": " << error;
        // An exact comparison works because these values are whole numbers, which a double holds
        // without rounding.
        EXPECT_EQ (preset->state.getDoubleAttribute (c.id), c.expected) << c.id << "=" << c.text;
        EXPECT_FALSE (preset->isUser());
        EXPECT_EQ (preset->key(), "Init/Init");
    }
}

TEST (PresetFiles, NeverCarryASessionsNoteOfItsPreset)
{
    const auto& init = FactoryPresets::all().front();
    auto state = init.state;
    state.setAttribute ("presetName", "Init");
    state.setAttribute ("presetPath", "Init/Init");
    state.setAttribute ("presetModified", "1");

    const auto text = FactoryPresets::toFileText ("Mine", "Keys", "demo", state);
    for (const auto* attribute : { "presetName", "presetPath", "presetModified" })
        EXPECT_FALSE (text.contains (attribute)) << attribute;

    // Nor does one read from a file copied by hand from somewhere that wrote them.
    auto xml = juce::parseXML (text);
    xml->getChildByName ("morvellaParameters")->setAttribute ("presetName", "Other");
    juce::String error;
    const auto preset = FactoryPresets::parse (xml->toString(), error);
    ASSERT_TRUE (preset.has_value()) << error;
    EXPECT_FALSE (preset->state.hasAttribute ("presetName"));
    EXPECT_EQ (preset->state.getNumAttributes(), ParameterCatalogue::numParameters + 2);   // the parameters and the 2 pages
}

TEST (PresetFiles, AFileWithoutTheNotePriorityPlaysLastAndNoFileCarriesATuning)
{
    // Every factory file states its priority: the one they were all made with.
    for (const auto& preset : FactoryPresets::all())
        EXPECT_EQ (preset.state.getStringAttribute ("143"), "0") << preset.path();

    // A file from before the note priority existed plays "Last".
    auto older = FactoryPresets::all()[3].state;
    older.removeAttribute ("143");
    juce::String olderError;
    const auto olderPreset = FactoryPresets::parse (FactoryPresets::toFileText ("Older", "Bass", "demo", older), olderError);
    ASSERT_TRUE (olderPreset.has_value()) << olderError;

    MorvellaAudioProcessor processor;
    *processor.appendedVoicingParameters.notePriority = 2;
    ASSERT_TRUE (processor.setTuning ("Seven\n2\n171.428571\n2/1\n", {}, "seven.scl", {}).wasOk());
    processor.loadPreset (*olderPreset);
    EXPECT_EQ (processor.appendedVoicingParameters.notePriority->getIndex(), 0);
    EXPECT_EQ (processor.getTuningDescription(), "Seven");

    // Written as a preset, the sound keeps its priority but not the tuning.
    *processor.appendedVoicingParameters.notePriority = 3;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto state = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (state->getChildByName ("tuningScale"), nullptr);
    const auto text = FactoryPresets::toFileText ("Mine", "Lead", "demo", *state);
    EXPECT_FALSE (text.contains ("tuningScale"));

    juce::String error;
    const auto parsed = FactoryPresets::parse (text, error);
    ASSERT_TRUE (parsed.has_value()) << error;
    EXPECT_EQ (parsed->state.getIntAttribute ("143"), 3);
}
