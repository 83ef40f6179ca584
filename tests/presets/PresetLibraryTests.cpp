// The preset library as the window, the host's programs, the renderer and Python use it: one
// listing (factory, then the player's), one lookup, and saving, renaming and deleting the current
// preset of a processor.

#include <gtest/gtest.h>

#include "FactoryPresetLookup.h"

#include "plugin/PluginProcessor.h"
#include "presets/PresetLibrary.h"

namespace
{
struct LibraryFixture : ::testing::Test
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("morvella-library", {});
    PresetLibrary library { folder };
    MorvellaAudioProcessor processor;

    void SetUp() override { folder.createDirectory(); }
    void TearDown() override { folder.deleteRecursively(); }

    // A file as a player might copy it in: the sound of a factory preset under another place.
    void write (const juce::String& category, const juce::String& name, const juce::String& soundPath = "Init/Init")
    {
        const auto file = folder.getChildFile (category).getChildFile (name + ".xml");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (FactoryPresets::toFileText (name, category, "demo", factory (soundPath).state));
    }

    juce::RangedAudioParameter& parameter (int id)
    {
        return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[id - 1]);
    }
};

juce::StringArray keysOf (const std::vector<PresetLibrary::Preset>& presets)
{
    juce::StringArray keys;
    for (const auto& preset : presets)
        keys.add (preset.key());
    return keys;
}
}

TEST (PresetLibraryFactory, NoTwoFactoryNamesDifferOnlyInCase)
{
    // The name alone finds a factory preset; two names that match ignoring case would make one
    // of them reachable only by its path.
    juce::StringArray seen;
    for (const auto& preset : PresetLibrary::factory())
    {
        EXPECT_FALSE (seen.contains (preset.name, true)) << preset.path();
        seen.add (preset.name);
    }
}

TEST_F (LibraryFixture, ListsTheFactoryThenThePlayersPresetsAndNamesUnreadableFiles)
{
    write ("Zoo", "Last");
    write ("Bass", "Mine");
    folder.getChildFile ("Bass").getChildFile ("Broken.xml").replaceWithText ("<morvellaPreset");

    const auto listing = library.list();
    ASSERT_EQ (listing.numFactory, PresetLibrary::factory().size());
    ASSERT_EQ (listing.presets.size(), listing.numFactory + 2);

    EXPECT_EQ (keysOf (listing.presets).joinIntoString ("|"),
               keysOf (PresetLibrary::factory()).joinIntoString ("|") + "|User/Bass/Mine|User/Zoo/Last");
    ASSERT_EQ (listing.unreadable.size(), 1);
    EXPECT_TRUE (listing.unreadable[0].startsWith (folder.getChildFile ("Bass/Broken.xml").getFullPathName())) << listing.unreadable[0];

    EXPECT_EQ (listing.indexOf ("User/Zoo/Last"), (int) listing.numFactory + 1);
    EXPECT_EQ (listing.indexOf ("Init/Init"), FactoryPresets::indexOf ("Init/Init"));
    EXPECT_EQ (listing.indexOf ("Zoo/Last"), -1);   // keys only: a user preset's key starts with "User/"

    // Read afresh: a file copied in by hand shows in the next listing.
    write ("Bass", "Later");
    EXPECT_EQ (library.list().indexOf ("User/Bass/Later"), (int) listing.numFactory);
}

TEST_F (LibraryFixture, FindsTheFactoryFirstThenThePlayersPresets)
{
    // A user preset with a factory preset's name and place, one name in two user categories, one
    // in a single category, and a category called "User".
    write ("Pad", "Dark Drone", "Bass/Rubber Saw Bass");
    write ("Bass", "Wobble");
    write ("Lead", "Wobble");
    write ("Keys", "Only Mine");
    write ("User", "Plain");

    const auto listing = library.list();

    struct Case { const char* key; const char* found; const char* error; };
    const Case cases[] = {
        { "Pad/Dark Drone", "Pad/Dark Drone", nullptr },
        { "Dark Drone", "Pad/Dark Drone", nullptr },
        { "dark drone", "Pad/Dark Drone", nullptr },
        { "User/Pad/Dark Drone", "User/Pad/Dark Drone", nullptr },
        { "user/pad/dark drone", "User/Pad/Dark Drone", nullptr },
        { "Only Mine", "User/Keys/Only Mine", nullptr },
        { "Keys/Only Mine", "User/Keys/Only Mine", nullptr },
        { "User/Plain", "User/User/Plain", nullptr },
        { "Bass/Wobble", "User/Bass/Wobble", nullptr },
        { "Wobble", nullptr, "preset name \"Wobble\" is in several categories, use one of User/Bass/Wobble, User/Lead/Wobble" },
        { "Nothing", nullptr, "unknown preset: \"Nothing\" (--list-presets shows them all)" },
        { "User/Init/Init", nullptr, "unknown preset: \"User/Init/Init\" (--list-presets shows them all)" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto* preset = PresetLibrary::find (listing, c.key, error);
        const auto fresh = library.find (c.key, error);
        if (c.found != nullptr)
        {
            ASSERT_NE (preset, nullptr) << c.key << ": " << error;
            EXPECT_EQ (preset->key(), c.found) << c.key;
            // The listing's own preset, not a copy: the renderer keeps pointers to them.
            EXPECT_TRUE (preset >= listing.presets.data() && preset < listing.presets.data() + listing.presets.size()) << c.key;
            ASSERT_TRUE (fresh.has_value()) << c.key;
            EXPECT_EQ (fresh->key(), c.found) << c.key;
        }
        else
        {
            EXPECT_EQ (preset, nullptr) << c.key;
            EXPECT_FALSE (fresh.has_value()) << c.key;
            EXPECT_EQ (error, c.error) << c.key;
        }
    }

    // The user's copy holds its own sound, not the factory preset's.
    juce::String error;
    EXPECT_EQ (PresetLibrary::find (listing, "User/Pad/Dark Drone", error)->state.getStringAttribute ("1"),
               factory ("Bass/Rubber Saw Bass").state.getStringAttribute ("1"));
}

TEST_F (LibraryFixture, SavingRenamingAndDeletingActOnTheProcessorsCurrentPreset)
{
    auto& current = processor.getCurrentPreset();

    // Nothing to rename or delete while a factory preset is current.
    PresetLibrary::load (processor, factory ("Bass/Rubber Saw Bass"));
    EXPECT_EQ (library.renameCurrent (processor, "Other", false).getErrorMessage(), "Only your own presets can be renamed.");
    EXPECT_EQ (library.deleteCurrent (processor).getErrorMessage(), "Only your own presets can be deleted.");
    EXPECT_FALSE (library.currentUserPreset (processor).has_value());

    parameter (34).setValueNotifyingHost (0.25f);
    ASSERT_TRUE (current.isModified());

    ASSERT_TRUE (library.save (processor, "Mine", "Edited", false).wasOk());
    EXPECT_EQ (current.getKey(), "User/Mine/Edited");
    EXPECT_EQ (current.getName(), "Edited");
    EXPECT_FALSE (current.isModified());
    EXPECT_TRUE (library.holds ("Mine", "Edited"));
    EXPECT_EQ (library.userCategories().joinIntoString ("|"), "Mine");
    ASSERT_TRUE (library.currentUserPreset (processor).has_value());
    EXPECT_EQ (library.currentUserPreset (processor)->file, folder.getChildFile ("Mine/Edited.xml"));

    // A refused save changes neither the files nor the current preset.
    EXPECT_TRUE (library.save (processor, "Mine", "Edited", false).getErrorMessage().contains ("already exists"));
    EXPECT_TRUE (library.save (processor, "Mine", "a/b", false).failed());
    EXPECT_EQ (current.getKey(), "User/Mine/Edited");

    // A rename keeps an edit made since the save as an edit.
    parameter (34).setValueNotifyingHost (0.75f);
    ASSERT_TRUE (library.renameCurrent (processor, "Renamed", false).wasOk());
    EXPECT_EQ (current.getKey(), "User/Mine/Renamed");
    EXPECT_EQ (current.getName(), "Renamed");
    EXPECT_TRUE (current.isModified());
    EXPECT_FALSE (library.holds ("Mine", "Edited"));
    EXPECT_TRUE (library.holds ("Mine", "Renamed"));

    ASSERT_TRUE (library.deleteCurrent (processor).wasOk());
    EXPECT_FALSE (library.holds ("Mine", "Renamed"));
    EXPECT_FALSE (folder.getChildFile ("Mine").exists());
    EXPECT_EQ (library.deleteCurrent (processor).getErrorMessage(), "Only your own presets can be deleted.");
}

TEST_F (LibraryFixture, LoadingMakesAFactoryPresetTheHostsProgramAndAUserPresetProgramZero)
{
    const auto index = FactoryPresets::indexOf ("Pad/Dark Drone");
    ASSERT_GT (index, 0);

    PresetLibrary::load (processor, factory ("Pad/Dark Drone"));
    EXPECT_EQ (processor.getCurrentProgram(), index);
    EXPECT_EQ (processor.getCurrentPreset().getKey(), "Pad/Dark Drone");

    write ("Pad", "Dark Drone", "Pad/Dark Drone");
    juce::String error;
    const auto mine = library.find ("User/Pad/Dark Drone", error);
    ASSERT_TRUE (mine.has_value()) << error;
    PresetLibrary::load (processor, *mine);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getCurrentPreset().getKey(), "User/Pad/Dark Drone");
    EXPECT_FALSE (processor.getCurrentPreset().isModified());
}
