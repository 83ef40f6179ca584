// The player's own presets on disk: where they live, how a folder is read (including files put
// there by hand), which names are allowed, and saving, renaming and deleting.

#include <gtest/gtest.h>

#include "FactoryPresetLookup.h"
#include "HostileXml.h"

#include "presets/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "presets/UserPresets.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
// A fresh folder for one test, removed afterwards.
struct ScratchFolder
{
    // Picks a name that does not exist yet, so files left by an interrupted run cannot leak into
    // this test. JUCE adds a number to the name when the plain one is taken.
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("morvella-user-presets", {}))
    {
        folder.createDirectory();
    }

    // Being a destructor, this also runs when a failed ASSERT returns early from the test body,
    // and it takes along whatever the code under test has written below the folder.
    ~ScratchFolder() { folder.deleteRecursively(); }

    // Puts text on disk directly, without going through UserPresets::save. That lets a test create
    // what a player could copy in by hand: hidden files, files outside a category, broken text, or
    // a name inside the file that differs from the file's own.
    juce::File write (const juce::String& relativePath, const juce::String& text) const
    {
        const auto file = folder.getChildFile (relativePath);
        // The parent has to exist before the text can be written. Missing levels in between are
        // made too, so "Bass 9/older/Kept.xml" needs one call.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    juce::File folder;
};

// Sets an environment variable for one scope, then puts back what was there.
struct ScopedEnvironment
{
    // A null value removes the variable, while "" sets it to an empty string. The folder test
    // needs both, as they are different states of the environment.
    ScopedEnvironment (const char* nameIn, const char* value) : name (nameIn)
    {
        // The old value is copied into a string because the pointer from getenv may stop being
        // valid once setenv or unsetenv changes the variable.
        if (const auto* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    // Just the pointer is kept, and the destructor uses it again, so the text must outlive this
    // object. A string literal does.
    const char* name;
    // No value means the variable was not set before. An empty string means it was set but empty,
    // and is put back as such.
    std::optional<std::string> previous;
};


// A preset file's text as the factory files have it.
juce::String presetText (const juce::String& name, const juce::String& category, const juce::String& soundPath = "Init/Init")
{
    // The sound comes from the factory preset at soundPath, while name and category are written as
    // given. The text can therefore claim another name than the sound's own, which the scan tests
    // make use of.
    return FactoryPresets::toFileText (name, category, "demo", factory (soundPath).state);
}

// Keeps the order of the scan, so comparing the joined keys checks the sorting as well as which
// presets were found.
juce::StringArray keysOf (const UserPresets::Scan& scan)
{
    juce::StringArray keys;
    for (const auto& preset : scan.presets)
        keys.add (preset.key());
    return keys;
}

// The saved state of a processor that loaded a factory sound and had one value changed.
std::unique_ptr<juce::XmlElement> changedState (const juce::String& soundPath, float cutoff)
{
    MorvellaAudioProcessor processor;
    processor.loadPreset (factory (soundPath));
    // The parameter list counts from 0 and the ids in a saved state from 1, so id 34 sits at index
    // 33. The tests read the changed value back as attribute "34".
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[34 - 1]);
    // The host-facing setter takes a value from 0 to 1, so the plain cutoff is converted through
    // the parameter's own range first. The trip there and back can cost a little precision, which
    // is why tests compare it with a tolerance of 0.01.
    p->setValueNotifyingHost (p->convertTo0to1 (cutoff));

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    // The returned XML is built from the blob and owned by the caller, so it stays valid after the
    // local processor is gone.
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}
}

TEST (UserPresetFolder, FollowsXdgDataHomeWhenItIsAnAbsolutePath)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto fallback = home.getChildFile (".local/share/morvella/presets");

    struct Case { const char* value; juce::File expected; };
    // A trailing slash must not change the result, and anything that is not an absolute path
    // counts as if the variable were unset.
    const Case cases[] = {
        { "/srv/data", juce::File ("/srv/data/morvella/presets") },
        { "/srv/data/", juce::File ("/srv/data/morvella/presets") },
        { nullptr, fallback },
        { "", fallback },
        { "relative/data", fallback },
        { "~/data", fallback },   // no shell expanded it: not absolute
    };

    for (const auto& c : cases)
    {
        // Lives for one pass of the loop, so the original value is back before the next case. The
        // folder has to be worked out anew at every call: a result remembered from "/srv/data"
        // would fail the fallback cases.
        ScopedEnvironment environment ("XDG_DATA_HOME", c.value);
        EXPECT_EQ (UserPresets::defaultFolder().getFullPathName(), c.expected.getFullPathName())
            << (c.value == nullptr ? "(unset)" : c.value);
    }
}

TEST (UserPresetNames, SayWhyANameCannotBeUsed)
{
    struct Case { juce::String text; const char* problem; };
    // A null problem marks a usable name; otherwise it is a fragment the message must contain. The
    // limits are tested from both sides: 100 letters pass and 101 fail. The last case has 100
    // characters of three bytes, so 300 bytes, where common Linux file systems stop at 255. Three
    // spaces must be reported as empty, not as a space at the edge.
    const Case cases[] = {
        { "Warm Bass", nullptr },
        { "Bass 2 (darker)", nullptr },
        { "User", nullptr },
        { juce::String::fromUTF8 ("Glockenspiel \xc3\xa4\xc3\xb6\xc3\xbc"), nullptr },
        { juce::String::repeatedString ("a", 100), nullptr },
        { "", "empty" },
        { "   ", "empty" },
        { "Bass/Lead", "\"/\"" },
        { "Bass\\Lead", "\"\\\"" },
        { ".", "dot" },
        { "..", "dot" },
        { ".hidden", "dot" },
        { "Line\nbreak", "control characters" },
        { "Tab\there", "control characters" },
        { juce::String ("Bell") + juce::String::charToString (0x7f), "control characters" },
        { " Leading", "space" },
        { "Trailing ", "space" },
        { juce::String::repeatedString ("a", 101), "100 characters" },
        // 100 characters, but too many bytes for a file name once encoded.
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x99\xab"), 100), "100 characters" },
    };

    for (const auto& c : cases)
    {
        // An empty answer means the name can be used, so the two branches below test for opposite
        // things.
        const auto problem = UserPresets::nameProblem (c.text);
        if (c.problem == nullptr)
            EXPECT_TRUE (problem.isEmpty()) << "\"" << c.text << "\": " << problem;
        else
            EXPECT_TRUE (problem.contains (c.problem)) << "\"" << c.text << "\": " << problem;
    }
}

TEST (UserPresetScan, ReadsCategoryFoldersFreshAndInNaturalOrder)
{
    ScratchFolder scratch;
    // A folder that does not exist reads as one without presets. This is the normal state before
    // the first save, which creates the folder.
    EXPECT_TRUE (UserPresets::scan (scratch.folder.getChildFile ("not there")).presets.empty());
    EXPECT_TRUE (UserPresets::scan (scratch.folder).presets.empty());

    for (const auto* path : { "pads/Wide.xml", "Bass 10/Deep.xml", "Bass 9/deep two.xml", "Bass 9/Deep 10.xml",
                              "Bass 9/Deep 9.xml", "bass 9b/Sub.xml" })
    {
        const auto relative = juce::String (path);
        // Name and category are cut from the path so that file and contents agree: "Bass 9/deep
        // two.xml" gives the name "deep two", after dropping the four characters of ".xml", and
        // the category "Bass 9".
        scratch.write (relative, presetText (relative.fromFirstOccurrenceOf ("/", false, false).dropLastCharacters (4),
                                             relative.upToFirstOccurrenceOf ("/", false, false)));
    }

    // Files a scan passes over: other kinds, hidden ones (a save in progress), folders in folders.
    scratch.write ("Bass 9/notes.txt", "not a preset");
    // The contents here and in the next two files are valid presets, so their place or name alone
    // must keep them out of the result.
    scratch.write ("Bass 9/.Deep 9_temp1234.xml", presetText ("Deep 9", "Bass 9"));
    scratch.write (".trash/Old.xml", presetText ("Old", ".trash"));
    scratch.write ("Bass 9/older/Kept.xml", presetText ("Kept", "older"));

    const auto scan = UserPresets::scan (scratch.folder);
    // Runs of digits compare as numbers and case is ignored: "Bass 9" comes before "Bass 10",
    // "bass 9b" falls between them, and "deep two" follows "Deep 10". Plain character order would
    // put "Bass 10" first and "pads" after every capital.
    EXPECT_EQ (keysOf (scan).joinIntoString ("|"),
               "User/Bass 9/Deep 9|User/Bass 9/Deep 10|User/Bass 9/deep two|User/bass 9b/Sub|User/Bass 10/Deep|User/pads/Wide");
    // Files passed over are not errors. Listing "notes.txt" or a save in progress here would
    // report trouble where there is none.
    EXPECT_TRUE (scan.unreadable.isEmpty()) << scan.unreadable.joinIntoString ("\n");

    for (const auto& preset : scan.presets)
    {
        EXPECT_TRUE (preset.isUser());
        // The path is the key without its "User/" prefix, so adding ".xml" leads back to the file:
        // "Bass 9/Deep 9" belongs to "Bass 9/Deep 9.xml".
        EXPECT_EQ (preset.file, scratch.folder.getChildFile (preset.path() + ".xml"));
    }

    // A file copied in by hand appears on the next scan.
    scratch.write ("Bass 9/Added.xml", presetText ("Added", "Bass 9"));
    EXPECT_TRUE (keysOf (UserPresets::scan (scratch.folder)).contains ("User/Bass 9/Added"));
}

TEST (UserPresetScan, TheFileNameAndFolderNameThePresetWhateverTheFileSays)
{
    ScratchFolder scratch;
    // The text says "Rubber Saw Bass" in "Bass", while the file lies at "Leads/Copied Lead.xml".
    // All three checks on the name below must follow the location.
    scratch.write ("Leads/Copied Lead.xml", presetText ("Rubber Saw Bass", "Bass", "Bass/Rubber Saw Bass"));

    const auto scan = UserPresets::scan (scratch.folder);
    // An ASSERT, because the lines below index the first preset and must not run on an empty list.
    ASSERT_EQ (scan.presets.size(), 1u);
    EXPECT_EQ (scan.presets[0].name, "Copied Lead");
    EXPECT_EQ (scan.presets[0].category, "Leads");
    EXPECT_EQ (scan.presets[0].key(), "User/Leads/Copied Lead");

    // Its sound is the file's all the same.
    for (int id = 1; id <= 142; ++id)
        EXPECT_EQ (scan.presets[0].state.getStringAttribute (juce::String (id)),
                   factory ("Bass/Rubber Saw Bass").state.getStringAttribute (juce::String (id))) << id;
}

TEST (UserPresetScan, ListsEveryFileItCannotLoadWithTheReason)
{
    ScratchFolder scratch;
    scratch.write ("Good/Fine.xml", presetText ("Fine", "Good"));

    auto outOfRange = juce::parseXML (presetText ("Loud", "Bad"));
    // Starting from a valid preset and changing one value leaves the range check as the sole
    // reason to refuse it: 40 is above the upper limit of 12.
    outOfRange->getChildByName ("morvellaParameters")->setAttribute ("44", "40");

    struct Case { const char* path; juce::String text; const char* reason; };
    const Case cases[] = {
        { "Bad/Empty.xml", "", "not XML" },
        { "Bad/Text.xml", "my favourite sound", "not XML" },
        { "Bad/Other.xml", "<plugin/>", "no <morvellaPreset>" },
        { "Bad/Loud.xml", outOfRange->toString(), "parameter 44 (Output | Gain) is 40, outside -100 .. 12" },
        { "Loose.xml", presetText ("Loose", "None"), "not inside a category folder" },
    };
    for (const auto& c : cases)
        scratch.write (c.path, c.text);

    const auto scan = UserPresets::scan (scratch.folder);
    // One good file among the broken ones shows that a failure does not end the scan.
    EXPECT_EQ (keysOf (scan).joinIntoString ("|"), "User/Good/Fine");
    // Equal counts mean that no broken file is missing or listed twice once each case below has
    // found its line, and that the good file is not among them.
    ASSERT_EQ (scan.unreadable.size(), (int) std::size (cases)) << scan.unreadable.joinIntoString ("\n");

    for (const auto& c : cases)
    {
        // A line in the list is the full path, a colon and the reason. Including the colon in the
        // search makes the whole path match, not just the beginning of a longer one.
        const auto line = scratch.folder.getChildFile (c.path).getFullPathName() + ": ";
        const auto found = std::find_if (scan.unreadable.begin(), scan.unreadable.end(),
                                         [&line] (const juce::String& l) { return l.startsWith (line); });
        ASSERT_NE (found, scan.unreadable.end()) << c.path;
        EXPECT_TRUE (found->contains (c.reason)) << *found;
    }
}

TEST (UserPresetScan, DeeplyNestedFilesAreListedAsUnreadableWithTheReason)
{
    ScratchFolder scratch;
    scratch.write ("Bass/Good.xml", presetText ("Good", "Bass"));

    // As the file a player may be sent: the preset's elements, then the nesting inside the state.
    const juce::String rootOpen = "<morvellaPreset name=\"Deep\" category=\"Bass\"><morvellaParameters>";
    const juce::String rootClose = "</morvellaParameters></morvellaPreset>";
    juce::StringArray expected;
    for (const auto& shape : hostilexml::shapes())
    {
        const auto file = scratch.write ("Bass/" + juce::String (shape.name) + ".xml", hostilexml::text (shape, rootOpen, rootClose));
        expected.add (file.getFullPathName() + ": its elements nest more than 64 levels deep (line 1)");
    }

    auto scan = UserPresets::scan (scratch.folder);
    EXPECT_EQ (keysOf (scan).joinIntoString ("|"), "User/Bass/Good");
    scan.unreadable.sort (false);
    expected.sort (false);
    EXPECT_EQ (scan.unreadable, expected);
}

TEST (UserPresetSave, WritesAFactoryFormatFileThatLoadsTheSameSound)
{
    ScratchFolder scratch;
    const auto root = scratch.folder.getChildFile ("presets");   // made on first save
    const auto state = changedState ("Lead/Square Chip Lead", 1234.0f);
    ASSERT_TRUE (state->hasAttribute ("presetName")) << "the processor names its preset in its state";

    const auto saved = UserPresets::save (root, "My Leads", "Chip Dark", *state, false);
    ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();

    const auto file = root.getChildFile ("My Leads/Chip Dark.xml");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.contains ("presetName"));
    EXPECT_FALSE (text.contains ("presetModified"));
    EXPECT_EQ (root.getChildFile ("My Leads").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file is left behind";

    juce::String error;
    const auto parsed = FactoryPresets::parse (text, error);
    ASSERT_TRUE (parsed.has_value()) << error;
    EXPECT_EQ (parsed->name, "Chip Dark");
    EXPECT_EQ (parsed->category, "My Leads");
    EXPECT_EQ (parsed->state.getNumAttributes(), ParameterCatalogue::numParameters + 2);   // every parameter and the two pages
    EXPECT_NEAR (parsed->state.getDoubleAttribute ("34"), 1234.0, 0.01);

    // Loaded back through a scan, it is the sound that was saved.
    const auto scan = UserPresets::scan (root);
    ASSERT_EQ (scan.presets.size(), 1u);
    MorvellaAudioProcessor processor;
    processor.loadPreset (scan.presets[0]);
    EXPECT_EQ (processor.getPresetKey(), "User/My Leads/Chip Dark");
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto reloaded = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    for (int id = 1; id <= 142; ++id)
        EXPECT_EQ (reloaded->getStringAttribute (juce::String (id)), state->getStringAttribute (juce::String (id))) << id;
}

TEST (UserPresetSave, ReplacesAnExistingPresetOnlyWhenAsked)
{
    ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("Bass/Mine.xml");
    ASSERT_TRUE (UserPresets::save (scratch.folder, "Bass", "Mine", *changedState ("Init/Init", 500.0f), false).wasOk());
    const auto first = file.loadFileAsString();

    // Uses another cutoff than the first save, 900 instead of 500, so that a silent overwrite
    // would show in the file's text.
    const auto refused = UserPresets::save (scratch.folder, "Bass", "Mine", *changedState ("Init/Init", 900.0f), false);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains ("already exists")) << refused.getErrorMessage();
    EXPECT_EQ (file.loadFileAsString(), first);

    ASSERT_TRUE (UserPresets::save (scratch.folder, "Bass", "Mine", *changedState ("Init/Init", 900.0f), true).wasOk());
    juce::String error;
    const auto replaced = FactoryPresets::parse (file.loadFileAsString(), error);
    ASSERT_TRUE (replaced.has_value()) << error;
    EXPECT_NEAR (replaced->state.getDoubleAttribute ("34"), 900.0, 0.01);
}

TEST (UserPresetSave, AnUnusableNameOrCategoryWritesNothing)
{
    ScratchFolder scratch;
    const auto state = changedState ("Init/Init", 700.0f);

    struct Case { const char* category; const char* name; };
    // Each pair has exactly one unusable part. Replacing is allowed in the call below, so a
    // refusal cannot come from an existing file.
    const Case cases[] = { { "Bass", "" }, { "", "Mine" }, { "Bass", "a/b" }, { "..", "Mine" },
                           { "Bass", ".." }, { "Bass", " Mine" }, { "Ba\nss", "Mine" } };

    for (const auto& c : cases)
    {
        const auto result = UserPresets::save (scratch.folder, c.category, c.name, *state, true);
        EXPECT_TRUE (result.failed()) << c.category << "/" << c.name;
        // The message must be the one nameProblem gives for the bad part, so saving and checking a
        // name tell the player the same thing.
        const auto expected = UserPresets::nameProblem (c.category).isNotEmpty() ? UserPresets::nameProblem (c.category)
                                                                                  : UserPresets::nameProblem (c.name);
        EXPECT_EQ (result.getErrorMessage(), expected);
    }

    // Directories count as well: the cases with the valid category "Bass" and a bad name must not
    // leave an empty "Bass" behind. The next check looks one level up, where the category ".."
    // would have put the file.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (scratch.folder.getParentDirectory().getChildFile ("Mine.xml").exists());
}

TEST (UserPresetSave, ACategoryCalledUserIsFoundBothWays)
{
    ScratchFolder scratch;
    ASSERT_TRUE (UserPresets::save (scratch.folder, "User", "Plain", *changedState ("Init/Init", 700.0f), false).wasOk());
    const auto scan = UserPresets::scan (scratch.folder);
    ASSERT_EQ (scan.presets.size(), 1u);
    EXPECT_EQ (scan.presets[0].key(), "User/User/Plain");

    // "User" is both the prefix of every key here and this category's name, so "User/Plain" has to
    // be understood as category and name, not just as a prefix followed by a name.
    for (const auto* key : { "User/User/Plain", "User/Plain", "Plain", "user/user/plain" })
    {
        juce::String error;
        // Compares addresses: the result points into the list passed in, so that list must outlive
        // it.
        EXPECT_EQ (UserPresets::find (scan.presets, key, error), &scan.presets[0]) << key << ": " << error;
    }
}

TEST (UserPresetFind, ByFullKeyPathOrUniqueName)
{
    ScratchFolder scratch;
    for (const auto* path : { "Bass/Wobble.xml", "Lead/Wobble.xml", "Lead/Scream.xml", "lead/Scream.xml" })
    {
        const auto relative = juce::String (path);
        scratch.write (relative, presetText (relative.fromFirstOccurrenceOf ("/", false, false).dropLastCharacters (4),
                                             relative.upToFirstOccurrenceOf ("/", false, false)));
    }
    const auto scan = UserPresets::scan (scratch.folder);
    // "Lead" and "lead" are two folders, which takes a file system that tells case apart. On one
    // that does not, the two "Scream" files would be one and the test stops here.
    ASSERT_EQ (scan.presets.size(), 4u);

    struct Case { const char* key; const char* found; const char* error; };
    // An exact match wins, then one that ignores case, provided it is unique. "bass/wobble" fits
    // one preset, but "LEAD/SCREAM" fits both "Lead/Scream" and "lead/Scream" and is refused as
    // ambiguous, just like the bare name "Wobble".
    const Case cases[] = {
        { "User/Bass/Wobble", "User/Bass/Wobble", nullptr },
        { "Bass/Wobble", "User/Bass/Wobble", nullptr },
        { "bass/wobble", "User/Bass/Wobble", nullptr },
        { "Lead/Scream", "User/Lead/Scream", nullptr },   // exact case first
        { "lead/Scream", "User/lead/Scream", nullptr },
        { "Wobble", nullptr, "several categories" },
        { "LEAD/SCREAM", nullptr, "several categories" },
        { "Nothing", nullptr, "unknown preset: \"Nothing\"" },
        { "User/Nothing/Wobble", nullptr, "unknown preset" },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        const auto* preset = UserPresets::find (scan.presets, c.key, error);
        if (c.found != nullptr)
        {
            ASSERT_NE (preset, nullptr) << c.key << ": " << error;
            EXPECT_EQ (preset->key(), c.found) << c.key;
        }
        else
        {
            EXPECT_EQ (preset, nullptr) << c.key;
            EXPECT_TRUE (error.contains (c.error)) << c.key << ": " << error;
        }
    }
}

TEST (UserPresetRename, MovesTheFileAndTheNameInside)
{
    ScratchFolder scratch;
    ASSERT_TRUE (UserPresets::save (scratch.folder, "Pads", "Soft", *changedState ("Pad/Dark Drone", 800.0f), false).wasOk());
    ASSERT_TRUE (UserPresets::save (scratch.folder, "Pads", "Taken", *changedState ("Init/Init", 300.0f), false).wasOk());
    const auto before = UserPresets::scan (scratch.folder);
    // A reference into the first scan, which therefore has to stay alive and unchanged. It keeps
    // the old path and sound for comparison after the file has moved.
    const auto& soft = before.presets[0];
    ASSERT_EQ (soft.name, "Soft");

    // Refusals leave both files as they were.
    struct Refusal { juce::String newName; const char* error; };
    const Refusal refusals[] = { { "Taken", "already exists" }, { "", "empty" }, { "a/b", "\"/\"" } };
    for (const auto& r : refusals)
    {
        const auto result = UserPresets::rename (scratch.folder, soft, r.newName, false);
        EXPECT_TRUE (result.failed()) << r.newName;
        EXPECT_TRUE (result.getErrorMessage().contains (r.error)) << result.getErrorMessage();
    }
    EXPECT_EQ (keysOf (UserPresets::scan (scratch.folder)).joinIntoString ("|"), "User/Pads/Soft|User/Pads/Taken");

    // The new name is fine, so the refusal is due to the preset being a factory one.
    EXPECT_TRUE (UserPresets::rename (scratch.folder, factory ("Init/Init"), "Mine", false).failed());

    const auto renamed = UserPresets::rename (scratch.folder, soft, "Softer", false);
    ASSERT_TRUE (renamed.wasOk()) << renamed.getErrorMessage();
    EXPECT_FALSE (soft.file.exists());

    const auto after = UserPresets::scan (scratch.folder);
    EXPECT_EQ (keysOf (after).joinIntoString ("|"), "User/Pads/Softer|User/Pads/Taken");
    EXPECT_TRUE (after.presets[0].file.loadFileAsString().contains ("name=\"Softer\""));
    // Renaming may change the name in the file but not the sound. Passing false makes the order of
    // the attributes count as well.
    EXPECT_TRUE (after.presets[0].state.isEquivalentTo (&soft.state, false));

    // Onto an existing name only when asked.
    ASSERT_TRUE (UserPresets::rename (scratch.folder, after.presets[0], "Taken", true).wasOk());
    const auto last = UserPresets::scan (scratch.folder);
    ASSERT_EQ (keysOf (last).joinIntoString ("|"), "User/Pads/Taken");
    // "Taken" now holds the sound of "Soft", with its cutoff of 800, and not its own earlier one
    // of 300.
    EXPECT_TRUE (last.presets[0].state.isEquivalentTo (&soft.state, false));
}

TEST (UserPresetRemove, DeletesTheFileThenAnEmptyCategory)
{
    ScratchFolder scratch;
    const auto state = changedState ("Init/Init", 600.0f);
    for (const auto* name : { "One", "Two" })
        ASSERT_TRUE (UserPresets::save (scratch.folder, "Keys", name, *state, false).wasOk());

    auto scan = UserPresets::scan (scratch.folder);
    ASSERT_EQ (scan.presets.size(), 2u);

    // The scan is a snapshot: its entries stay in place after the file is deleted, which is what
    // allows the second attempt on the same preset below.
    ASSERT_TRUE (UserPresets::remove (scan.presets[0]).wasOk());
    EXPECT_FALSE (scan.presets[0].file.exists());
    EXPECT_TRUE (scratch.folder.getChildFile ("Keys").isDirectory()) << "\"Two\" is still in it";

    // Gone already: said so, nothing else touched.
    EXPECT_TRUE (UserPresets::remove (scan.presets[0]).failed());
    EXPECT_TRUE (scan.presets[1].file.existsAsFile());

    ASSERT_TRUE (UserPresets::remove (scan.presets[1]).wasOk());
    // With the last preset gone the category folder goes too, but the cleanup must stop there and
    // not climb to the presets folder.
    EXPECT_FALSE (scratch.folder.getChildFile ("Keys").exists());
    EXPECT_TRUE (scratch.folder.isDirectory()) << "the presets folder itself stays";

    const auto refused = UserPresets::remove (factory ("Init/Init"));
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains ("Factory presets")) << refused.getErrorMessage();
}
