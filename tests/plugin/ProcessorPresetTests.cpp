// The current preset as the processor keeps it: the factory presets as host programs, loading any
// preset, the name and "modified" flag the preset bar shows, and how both travel in the saved state.

#include <gtest/gtest.h>

#include "FactoryPresetLookup.h"
#include "presets/FactoryPresets.h"
#include "plugin/PluginProcessor.h"

namespace
{
juce::MemoryBlock saveState (MorvellaAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (MorvellaAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

std::unique_ptr<juce::XmlElement> stateXml (MorvellaAudioProcessor& processor)
{
    const auto blob = saveState (processor);
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

juce::RangedAudioParameter& parameter (MorvellaAudioProcessor& processor, int id)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[id - 1]);
}

// Another legal value of the parameter, as far from the current one as its range allows.
void moveAway (MorvellaAudioProcessor& processor, int id)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.getValue() < 0.5f ? 1.0f : 0.0f);
}


// A user preset as a scan gives it: the state of a factory sound, a file of its own.
FactoryPresets::Preset userPreset (const juce::String& category, const juce::String& name, const FactoryPresets::Preset& sound)
{
    auto preset = sound;
    preset.category = category;
    preset.name = name;
    preset.author = {};
    preset.file = juce::File ("/nowhere/presets").getChildFile (category).getChildFile (name + ".xml");
    return preset;
}

struct ProgramChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        calls += 1;
        programChanges += d.programChanged ? 1 : 0;
    }
    int calls = 0, programChanges = 0;
};
}

TEST (ProcessorPresets, ProgramsAreTheFactoryPresetsInLibraryOrder)
{
    MorvellaAudioProcessor processor;
    ASSERT_EQ (processor.getNumPrograms(), 44);

    // Library order: the categories as a player browses them, names in natural order.
    struct Case { int index; const char* name; };
    const Case cases[] = { { 0, "Init" }, { 1, "Acid Squelch Bass" }, { 5, "Rubber Saw Bass" },
                           { 6, "Breathy Flute Lead" }, { 7, "MPE Expressive Lead" }, { 34, "Sync Sweep Lead" }, { 43, "Thunder Rumble" },
                           { -1, "" }, { 44, "" }, { 1000, "" } };
    for (const auto& c : cases)
        EXPECT_EQ (processor.getProgramName (c.index), c.name) << c.index;
}

TEST (ProcessorPresets, EveryProgramLoadsAsItsPresetDoes)
{
    for (int index = 0; index < 44; ++index)
    {
        MorvellaAudioProcessor byProgram, byPreset;
        byProgram.setCurrentProgram (index);
        byPreset.loadPreset (FactoryPresets::all()[(size_t) index]);

        EXPECT_EQ (saveState (byProgram), saveState (byPreset)) << index;
        EXPECT_EQ (byProgram.getCurrentProgram(), index);
        EXPECT_EQ (byPreset.getCurrentProgram(), index);
        EXPECT_EQ (byProgram.getPresetName(), byProgram.getProgramName (index));
        EXPECT_EQ (byPreset.getPresetKey(), FactoryPresets::all()[(size_t) index].path());
        EXPECT_FALSE (byProgram.isPresetModified()) << index;
    }
}

TEST (ProcessorPresets, AProgramLoadsExactlyTheValuesOfItsFile)
{
    // Read from the source tree's file, not through the library under test.
    const auto file = juce::File (MORVELLA_SOURCE_DIR).getChildFile ("presets/Bass/Rubber Saw Bass.xml");
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    const auto* values = xml->getChildByName ("morvellaParameters");
    ASSERT_NE (values, nullptr);

    MorvellaAudioProcessor processor;
    processor.setCurrentProgram (5);

    for (int id = 1; id <= 142; ++id)
    {
        auto& p = parameter (processor, id);
        const auto range = p.getNormalisableRange().getRange();
        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), values->getDoubleAttribute (juce::String (id)), 1.0e-5 * range.getLength())
            << id;
    }
    EXPECT_EQ (processor.getPresetName(), "Rubber Saw Bass");
    EXPECT_EQ (processor.getPresetKey(), "Bass/Rubber Saw Bass");
}

TEST (ProcessorPresets, AnIndexOutsideTheProgramsChangesNothing)
{
    MorvellaAudioProcessor processor;
    processor.setCurrentProgram (5);
    parameter (processor, 34).setValueNotifyingHost (0.25f);
    const auto before = saveState (processor);

    ProgramChanges listener;
    processor.addListener (&listener);
    for (const int index : { -1, 44, 1000 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (saveState (processor), before) << index;
        EXPECT_EQ (processor.getCurrentProgram(), 5) << index;
        EXPECT_EQ (processor.getPresetName(), "Rubber Saw Bass") << index;
        EXPECT_TRUE (processor.isPresetModified()) << index;
    }
    EXPECT_EQ (listener.calls, 0);
    processor.removeListener (&listener);
}

TEST (ProcessorPresets, LoadingAnyPresetTellsTheHostTheProgramChanged)
{
    MorvellaAudioProcessor processor;
    ProgramChanges listener;
    processor.addListener (&listener);

    processor.setCurrentProgram (3);
    processor.loadPreset (factory ("Lead/Square Chip Lead"));
    processor.loadPreset (userPreset ("Mine", "Chip", factory ("Lead/Square Chip Lead")));

    EXPECT_EQ (listener.programChanges, 3);
    processor.removeListener (&listener);
}

TEST (ProcessorPresets, AUserPresetIsCurrentWithItsFullKeyButNoProgram)
{
    // A user preset named like a factory one stays the user's.
    const auto& sound = factory ("Pad/Dark Drone");
    const auto mine = userPreset ("Pad", "Dark Drone", sound);

    MorvellaAudioProcessor byUser, byFactory;
    byUser.setCurrentProgram (7);
    byUser.loadPreset (mine);
    byFactory.loadPreset (sound);

    EXPECT_EQ (byUser.getPresetName(), "Dark Drone");
    EXPECT_EQ (byUser.getPresetKey(), "User/Pad/Dark Drone");
    EXPECT_EQ (byUser.getCurrentProgram(), 0);
    EXPECT_FALSE (byUser.isPresetModified());

    // Same sound: the parameters agree, only the preset's note in the state differs.
    auto a = stateXml (byUser), b = stateXml (byFactory);
    for (int id = 1; id <= 142; ++id)
        EXPECT_EQ (a->getStringAttribute (juce::String (id)), b->getStringAttribute (juce::String (id))) << id;
    EXPECT_EQ (a->getStringAttribute ("presetPath"), "User/Pad/Dark Drone");
    EXPECT_EQ (b->getStringAttribute ("presetPath"), "Pad/Dark Drone");
}

TEST (ProcessorPresets, ANewInstanceIsTheInitPreset)
{
    MorvellaAudioProcessor processor;
    EXPECT_EQ (processor.getPresetName(), "Init");
    EXPECT_EQ (processor.getPresetKey(), "Init/Init");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_FALSE (processor.isPresetModified());

    // Its sound is the factory "Init" file's, value for value.
    MorvellaAudioProcessor loaded;
    loaded.setCurrentProgram (FactoryPresets::indexOf ("Init/Init"));
    const auto fresh = stateXml (processor), init = stateXml (loaded);
    for (int id = 1; id <= 142; ++id)
        EXPECT_EQ (fresh->getStringAttribute (juce::String (id)), init->getStringAttribute (juce::String (id))) << id;

    moveAway (processor, 34);
    EXPECT_TRUE (processor.isPresetModified());
}

TEST (ProcessorPresets, ChangingAnyKindOfParameterMarksThePresetModified)
{
    struct Case { int id; const char* kind; };
    const Case cases[] = { { 34, "float (Filter | Cutoff)" }, { 4, "shaped float (Glide | Time)" },
                           { 8, "bool (Oscillator 1 | Power)" }, { 33, "choice (Filter | Type)" },
                           { 9, "int (Oscillator 1 | Octave)" }, { 142, "the last parameter" } };

    for (const auto& c : cases)
    {
        MorvellaAudioProcessor processor;
        processor.loadPreset (factory ("Bass/Acid Squelch Bass"));
        ASSERT_FALSE (processor.isPresetModified()) << c.kind;

        auto& p = parameter (processor, c.id);
        const auto original = p.getValue();

        moveAway (processor, c.id);
        EXPECT_TRUE (processor.isPresetModified()) << c.kind;

        // Put back, the sound is the preset's again.
        p.setValueNotifyingHost (original);
        EXPECT_FALSE (processor.isPresetModified()) << c.kind << " set back";

        // Loading the preset again, or saving the changed sound, clears the mark.
        moveAway (processor, c.id);
        processor.loadPreset (factory ("Bass/Acid Squelch Bass"));
        EXPECT_FALSE (processor.isPresetModified()) << c.kind << " after loading";

        moveAway (processor, c.id);
        processor.presetSaved (userPreset ("Basses", "Acid Too", factory ("Bass/Acid Squelch Bass")));
        EXPECT_FALSE (processor.isPresetModified()) << c.kind << " after saving";
        EXPECT_EQ (processor.getPresetName(), "Acid Too");
        EXPECT_EQ (processor.getPresetKey(), "User/Basses/Acid Too");
        EXPECT_EQ (processor.getCurrentProgram(), 0);

        moveAway (processor, c.id);
        EXPECT_TRUE (processor.isPresetModified()) << c.kind << " after saving and changing";
    }
}

TEST (ProcessorPresets, InitialisedIsTheInitPresetUnmodified)
{
    MorvellaAudioProcessor processor;
    processor.setCurrentProgram (12);
    moveAway (processor, 34);

    // The window resets every parameter to its default, then says so.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
    processor.presetInitialised();

    EXPECT_EQ (processor.getPresetName(), "Init");
    EXPECT_EQ (processor.getPresetKey(), "Init/Init");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_FALSE (processor.isPresetModified());
    moveAway (processor, 44);
    EXPECT_TRUE (processor.isPresetModified());
}

TEST (ProcessorPresets, NameAndModifiedTravelInTheSavedState)
{
    struct Case
    {
        const char* description;
        bool user, change;
        const char* key;
        const char* modified;
        int program;
    };
    const Case cases[] = {
        { "factory, as loaded", false, false, "Bass/Rubber Saw Bass", "0", 5 },
        { "factory, changed", false, true, "Bass/Rubber Saw Bass", "1", 5 },
        { "user, changed", true, true, "User/Keys/Mine", "1", 0 },
    };

    for (const auto& c : cases)
    {
        MorvellaAudioProcessor original;
        const auto& sound = factory ("Bass/Rubber Saw Bass");
        original.loadPreset (c.user ? userPreset ("Keys", "Mine", sound) : sound);
        if (c.change)
            moveAway (original, 44);

        const auto blob = saveState (original);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (xml->getStringAttribute ("presetName"), c.user ? "Mine" : "Rubber Saw Bass") << c.description;
        EXPECT_EQ (xml->getStringAttribute ("presetPath"), c.key) << c.description;
        EXPECT_EQ (xml->getStringAttribute ("presetModified"), c.modified) << c.description;

        // The parameters keep their places: the extra attributes come after them.
        for (int i = 0; i < ParameterCatalogue::numParameters; ++i)
            EXPECT_EQ (xml->getAttributeName (i), juce::String (i + 1));

        MorvellaAudioProcessor restored;
        restored.setCurrentProgram (20);
        restore (restored, blob);
        EXPECT_EQ (restored.getPresetName(), xml->getStringAttribute ("presetName")) << c.description;
        EXPECT_EQ (restored.getPresetKey(), c.key) << c.description;
        EXPECT_EQ (restored.isPresetModified(), c.change) << c.description;
        EXPECT_EQ (restored.getCurrentProgram(), c.program) << c.description;

        MorvellaAudioProcessor fresh;
        restore (fresh, blob);
        EXPECT_EQ (saveState (fresh), blob) << c.description;

        // Right after restoring, the values are the snapshot: a "modified" comes from the state
        // alone, and holds until a preset is loaded.
        if (c.change)
        {
            restored.loadPreset (sound);
            EXPECT_FALSE (restored.isPresetModified()) << c.description;
        }
    }
}

TEST (ProcessorPresets, AStateWithoutAPresetRestoresAsItAlwaysDid)
{
    // A state saved before presets were remembered: the parameters and pages only.
    MorvellaAudioProcessor older;
    juce::Random random (17);
    for (auto* p : older.getParameters())
        p->setValueNotifyingHost (random.nextFloat());
    older.setSidePage (0, 2);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saveState (older).getData(), (int) saveState (older).getSize());
    for (const auto* attribute : { "presetName", "presetPath", "presetModified" })
        xml->removeAttribute (attribute);
    ASSERT_EQ (xml->getNumAttributes(), ParameterCatalogue::numParameters + 2);   // the parameters and the two pages
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    // Restored over a preset, it leaves no name behind and saves back byte for byte.
    MorvellaAudioProcessor restored;
    restored.loadPreset (factory ("Keys/Funky Clav"));
    restore (restored, blob);

    EXPECT_EQ (restored.getPresetName(), "");
    EXPECT_EQ (restored.getPresetKey(), "");
    EXPECT_FALSE (restored.isPresetModified());
    EXPECT_EQ (restored.getCurrentProgram(), 0);
    EXPECT_EQ (saveState (restored), blob);
}

TEST (ProcessorPresets, AStateWithAPathButNoNameShowsThePathsLastPart)
{
    MorvellaAudioProcessor source;
    source.loadPreset (factory ("Pluck/Glass Pluck"));
    auto xml = stateXml (source);
    xml->removeAttribute ("presetName");

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    MorvellaAudioProcessor restored;
    restore (restored, blob);
    EXPECT_EQ (restored.getPresetName(), "Glass Pluck");
    EXPECT_EQ (restored.getPresetKey(), "Pluck/Glass Pluck");
}
