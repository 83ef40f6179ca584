// The factory library: every preset file is complete and valid, loads into the plug-in exactly,
// and plays its own phrase without silence, clipping or a non-finite sample at the usual rates.

#include <gtest/gtest.h>

#include "FactoryPresets.h"
#include "ParameterCatalogue.h"
#include "Phrases.h"
#include "PluginProcessor.h"

#include <map>
#include <numeric>
#include <set>

namespace
{
using FactoryPresets::Preset;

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

        if (! state.hasAttribute (key))
        {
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

std::vector<int> presetIndices()
{
    std::vector<int> indices ((size_t) FactoryPresets::all().size());
    std::iota (indices.begin(), indices.end(), 0);
    return indices;
}

std::string testName (const testing::TestParamInfo<int>& info)
{
    const auto& preset = FactoryPresets::all()[(size_t) info.param];
    return preset.path().retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
}

struct Measured
{
    bool finite = true;
    float peak = 0.0f;
};

Measured play (const Preset& preset, double sampleRate)
{
    MorvellaAudioProcessor processor;
    TempoPlayHead playHead;
    FactoryPresets::applyTo (processor, preset);
    processor.setPlayHead (&playHead);

    constexpr int blockSize = 512;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto phrase = Phrases::get (preset.phrase);
    const auto total = (int) std::ceil ((phrase.getEndTime() + 1.5) * sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    Measured result;
    int next = 0;

    for (int position = 0; position < total; position += blockSize)
    {
        midi.clear();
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
        EXPECT_TRUE (names.insert (preset.name.toLowerCase()).second) << preset.name << " is used twice";
        EXPECT_TRUE (FactoryPresets::categories().contains (preset.category)) << preset.path();
        EXPECT_EQ (preset.author, "Morvella") << preset.path();
        EXPECT_TRUE (Phrases::names().contains (preset.phrase)) << preset.path() << " plays \"" << preset.phrase << "\"";
        ++perCategory[preset.category];
    }

    EXPECT_GE (presets.size(), 33u) << "32 designed sounds and Init";
    for (const auto& category : FactoryPresets::categories())
        EXPECT_GE (perCategory[category], 1) << category << " is empty";
}

TEST (FactoryLibrary, EveryFileInTheSourceTreeIsBuiltInUnderItsOwnPath)
{
    const auto folder = juce::File (MORVELLA_SOURCE_DIR).getChildFile ("presets");
    const auto files = folder.findChildFiles (juce::File::findFiles, true, "*.xml");
    EXPECT_EQ ((size_t) files.size(), FactoryPresets::all().size());

    for (const auto& file : files)
    {
        juce::String error;
        const auto preset = FactoryPresets::parse (file.loadFileAsString(), error);
        ASSERT_TRUE (preset.has_value()) << file.getFullPathName() << ": " << error;
        EXPECT_EQ (file.getRelativePathFrom (folder), preset->path() + ".xml");
    }
}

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
        EXPECT_NEAR (init->state.getDoubleAttribute (juce::String (id)), ParameterCatalogue::entry (id).defaultValue, 1.0e-3)
            << ParameterCatalogue::entry (id).name;
}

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
        EXPECT_NEAR (state->getDoubleAttribute (key), preset().state.getDoubleAttribute (key), 1.0e-5 * (e.maximum - e.minimum))
            << preset().path() << ": " << e.name;
    }
}

TEST_P (EachPreset, PlaysItsPhraseAudiblyWithoutClippingAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto measured = play (preset(), rate);
        EXPECT_TRUE (measured.finite) << preset().path() << " at " << rate;
        EXPECT_LE (measured.peak, 1.0f) << preset().path() << " at " << rate;
        EXPECT_GE (measured.peak, 0.05f) << preset().path() << " at " << rate << " is close to silent";
    }
}

INSTANTIATE_TEST_SUITE_P (Factory, EachPreset, testing::ValuesIn (presetIndices()), testName);
