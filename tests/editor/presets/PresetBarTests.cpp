#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "editor/presets/PresetBar.h"
#include "editor/Manual.h"
#include "HostileXml.h"
#include "../../widgets/WidgetTestHelpers.h"

using namespace widgettest;

namespace
{
    juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    // The parameter values alone: what a sound is, whatever the state says about its name.
    juce::String parameterText (juce::AudioProcessor& processor)
    {
        const auto blob = stateOf (processor);
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        juce::String text;
        for (int id = 1; id <= 142; ++id)
            text << id << "=" << xml->getStringAttribute (juce::String (id)) << " ";
        return text;
    }

    // The saved state as its XML text, so a difference shows where it is.
    juce::String stateText (juce::AudioProcessor& processor)
    {
        const auto blob = stateOf (processor);
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize())->toString();
    }

    struct MenuEntry { juce::String path; int itemId; bool enabled, ticked; juce::String tooltip; };

    // Every item of the menu with its submenu path: "Bass/Rubber Saw Bass", "Save Preset...".
    void walk (const juce::PopupMenu& menu, const juce::String& prefix, std::vector<MenuEntry>& out)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                walk (*item.subMenu, prefix + item.text + "/", out);
            else if (! item.isSeparator && ! item.isSectionHeader)
            {
                juce::String tip;
                if (auto* client = dynamic_cast<juce::TooltipClient*> (item.customComponent.get()))
                    tip = client->getTooltip();
                out.push_back ({ prefix + item.text, item.itemID, item.isEnabled, item.isTicked, tip });
            }
        }
    }

    std::vector<MenuEntry> entries (PresetBar& bar)
    {
        std::vector<MenuEntry> out;
        walk (bar.makeMenu(), {}, out);
        return out;
    }

    const MenuEntry* entry (const std::vector<MenuEntry>& all, const juce::String& path)
    {
        for (const auto& e : all)
            if (e.path == path)
                return &e;
        return nullptr;
    }

    void choose (PresetBar& bar, const juce::String& path)
    {
        const auto all = entries (bar);
        const auto* e = entry (all, path);
        ASSERT_NE (e, nullptr) << path;
        bar.menuItemChosen (e->itemId);
    }

    struct PresetBarFixture : ::testing::Test
    {
        juce::TemporaryFile dataHome { "data" };
        juce::File folder;
        MorvellaAudioProcessor processor;
        std::unique_ptr<MorvellaAudioProcessorEditor> editor;
        PresetBar* bar = nullptr;

        void SetUp() override
        {
            dataHome.getFile().createDirectory();
            setenv ("XDG_DATA_HOME", dataHome.getFile().getFullPathName().toRawUTF8(), 1);
            folder = UserPresets::defaultFolder();
            editor = std::make_unique<MorvellaAudioProcessorEditor> (processor);
            for (auto* child : editor->getChildren())
                if (auto* information = dynamic_cast<InformationComponent*> (child))
                    bar = &information->getPresetBar();
            ASSERT_NE (bar, nullptr);
        }

        void TearDown() override
        {
            editor.reset();
            dataHome.getFile().deleteRecursively();
        }

        void writeFile (const juce::String& relativePath, const juce::String& text)
        {
            const auto file = folder.getChildFile (relativePath);
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText (text));
        }

        juce::StringArray filesInFolder() const
        {
            juce::StringArray names;
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
                names.add (f.getRelativePathFrom (folder));
            names.sort (true);
            return names;
        }
    };
}

TEST_F (PresetBarFixture, EveryFactoryPresetFromTheWindowIsTheHostsProgram)
{
    const auto& factory = FactoryPresets::all();
    ASSERT_EQ (factory.size(), 44u);
    const auto all = entries (*bar);

    // The host chooses the same programs in the same order, so both instances carry the same
    // history (a parameter's value can depend on the one it replaces by a rounding step).
    MorvellaAudioProcessor host;
    for (int i = 0; i < (int) factory.size(); ++i)
    {
        const auto& preset = factory[(size_t) i];
        SCOPED_TRACE (preset.path());

        const auto* e = entry (all, preset.path());
        ASSERT_NE (e, nullptr);
        bar->menuItemChosen (e->itemId);

        host.setCurrentProgram (i);
        EXPECT_EQ (stateText (processor), stateText (host));
        EXPECT_TRUE (stateOf (processor) == stateOf (host));
        EXPECT_EQ (processor.getCurrentProgram(), i);
        EXPECT_EQ (host.getProgramName (i), preset.name);
        EXPECT_EQ (bar->getDisplayedText(), preset.name);
    }

    // The menu: the categories in library order, then saving and the zoom.
    juce::StringArray tops;
    for (const auto& e : all)
        tops.addIfNotAlreadyThere (e.path.upToFirstOccurrenceOf ("/", false, false));
    EXPECT_EQ (tops.joinIntoString ("|"),
               "Init|Bass|Lead|Pluck|Keys|Pad|Sequence|Sync and FM|Noise|Effects|Save Preset...|Tuning|Zoom|Manual");
    EXPECT_EQ (entry (all, "Rename Preset..."), nullptr);   // only for the player's own presets
}

TEST_F (PresetBarFixture, AProgramChosenInTheHostShowsItsNameAndAnOldStateShowsADash)
{
    EXPECT_EQ (bar->getDisplayedText(), "Init");   // a new instance

    processor.setCurrentProgram (FactoryPresets::indexOf ("Pad/Dark Drone"));
    waitForRefresh();
    EXPECT_EQ (bar->getDisplayedText(), "Dark Drone");

    // A state saved before presets had names.
    MorvellaAudioProcessor old;
    auto blob = stateOf (old);
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    for (const auto* attribute : { "presetName", "presetPath", "presetModified" })
        xml->removeAttribute (attribute);
    juce::MemoryBlock oldState;
    juce::AudioProcessor::copyXmlToBinary (*xml, oldState);
    processor.setStateInformation (oldState.getData(), (int) oldState.getSize());
    waitForRefresh();
    EXPECT_EQ (bar->getDisplayedText(), "-");
}

TEST_F (PresetBarFixture, TheStarComesWithAnyChangeAndGoesWithALoadASaveOrTheInit)
{
    struct Change { const char* what; int id; float normalised; };
    const Change changes[] = {
        { "float: Filter | Cutoff", 34, 0.25f },
        { "switch: Voicing | Legato", 3, 0.0f },
        { "choice: Oscillator 1 | Waveform", 7, 0.0f },
        { "LFO | Frequency", 72, 0.9f },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        choose (*bar, "Bass/Rubber Saw Bass");
        waitForRefresh();
        EXPECT_EQ (bar->getDisplayedText(), "Rubber Saw Bass");

        auto& p = parameter (processor, change.id);
        p.setValueNotifyingHost (p.getValue() == change.normalised ? 1.0f - change.normalised : change.normalised);
        waitForRefresh();
        EXPECT_EQ (bar->getDisplayedText(), "Rubber Saw Bass *");
    }

    EXPECT_TRUE (bar->savePreset ("Mine", "Edited Bass", false).wasOk());
    EXPECT_EQ (bar->getDisplayedText(), "Edited Bass");

    parameter (processor, 34).setValueNotifyingHost (0.5f);
    waitForRefresh();
    EXPECT_EQ (bar->getDisplayedText(), "Edited Bass *");

    // ">> Init" shows "Init".
    for (auto* child : editor->getChildren())
        if (auto* information = dynamic_cast<InformationComponent*> (child))
            information->restoreFactoryDefaults();
    waitForRefresh();
    EXPECT_EQ (bar->getDisplayedText(), "Init");
}

TEST_F (PresetBarFixture, ASavedPresetIsListedAndLoadsBackByteForByte)
{
    choose (*bar, "Lead/Square Chip Lead");
    parameter (processor, 34).setValueNotifyingHost (0.3f);
    parameter (processor, 72).setValueNotifyingHost (0.7f);
    const auto sound = parameterText (processor);

    ASSERT_TRUE (bar->savePreset ("My Leads", "Bright Chip", false).wasOk());
    const auto saved = stateOf (processor);
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "My Leads/Bright Chip.xml" }));

    const auto listed = entries (*bar);
    const auto* mine = entry (listed, "My Leads/Bright Chip");
    ASSERT_NE (mine, nullptr);
    EXPECT_TRUE (mine->ticked);
    EXPECT_NE (entry (listed, "Rename Preset..."), nullptr);
    EXPECT_NE (entry (listed, "Delete Preset..."), nullptr);

    choose (*bar, "Init/Init");
    EXPECT_NE (parameterText (processor), sound);

    bar->menuItemChosen (mine->itemId);
    EXPECT_EQ (parameterText (processor), sound);
    EXPECT_EQ (stateOf (processor), saved);
    EXPECT_EQ (bar->getDisplayedText(), "Bright Chip");
    EXPECT_EQ (processor.getPresetKey(), "User/My Leads/Bright Chip");

    // The file is in the factory presets' format and names no session.
    const auto file = folder.getChildFile ("My Leads/Bright Chip.xml");
    juce::String error;
    const auto parsed = FactoryPresets::parse (file.loadFileAsString(), error);
    ASSERT_TRUE (parsed.has_value()) << error;
    EXPECT_FALSE (parsed->state.hasAttribute ("presetName"));
}

TEST_F (PresetBarFixture, PreviousAndNextRunThroughFactoryThenUserPresetsAndWrapAround)
{
    choose (*bar, "Init/Init");
    ASSERT_TRUE (bar->savePreset ("B Sounds", "Two", false).wasOk());
    ASSERT_TRUE (bar->savePreset ("A Sounds", "One", false).wasOk());

    // The menu's order: factory in library order, then the user's by category and name.
    juce::StringArray order;
    for (const auto& preset : FactoryPresets::all())
        order.add (preset.key());
    order.addArray ({ "User/A Sounds/One", "User/B Sounds/Two" });

    choose (*bar, "Init/Init");
    for (int i = 1; i <= order.size(); ++i)
    {
        bar->getNextButton().triggerClick();
        waitForRefresh();
        EXPECT_EQ (processor.getPresetKey(), order[i % order.size()]) << i;
    }
    for (int i = order.size() - 1; i >= -1; --i)
    {
        bar->getPreviousButton().triggerClick();
        waitForRefresh();
        EXPECT_EQ (processor.getPresetKey(), order[(i + order.size()) % order.size()]) << i;
    }
}

TEST_F (PresetBarFixture, BadNamesAreRefusedWithTheirReasonAndWriteNothing)
{
    const struct { const char* category; juce::String name; const char* reasonHas; } cases[] = {
        { "Mine", "", "empty" },
        { "Mine", "   ", "empty" },
        { "Mine", "a/b", "/" },
        { "Mine", "..", "dot" },
        { "Mine", "tab\there", "control" },
        { "Mine", juce::String::charToString (1), "control" },
        { "..", "Fine Name", "dot" },
        { "", "Fine Name", "empty" },
        { "a/b", "Fine Name", "/" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.category) + " | " + c.name);
        const auto result = bar->savePreset (c.category, c.name, false);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().containsIgnoreCase (c.reasonHas)) << result.getErrorMessage();
    }
    EXPECT_TRUE (filesInFolder().isEmpty());
    EXPECT_EQ (bar->getDisplayedText(), "Init");   // still the preset it was

    // An existing preset is not replaced unless the player said so.
    ASSERT_TRUE (bar->savePreset ("Mine", "Keep", false).wasOk());
    const auto before = folder.getChildFile ("Mine/Keep.xml").loadFileAsString();
    parameter (processor, 34).setValueNotifyingHost (0.1f);
    EXPECT_TRUE (bar->savePreset ("Mine", "Keep", false).failed());
    EXPECT_EQ (folder.getChildFile ("Mine/Keep.xml").loadFileAsString(), before);
    EXPECT_TRUE (bar->savePreset ("Mine", "Keep", true).wasOk());
    EXPECT_NE (folder.getChildFile ("Mine/Keep.xml").loadFileAsString(), before);
}

TEST_F (PresetBarFixture, FilesThatCannotBeReadStayOutOfTheMenuAndAreNamedInItsTooltip)
{
    ASSERT_TRUE (bar->savePreset ("Good", "Fine", false).wasOk());
    const auto good = folder.getChildFile ("Good/Fine.xml").loadFileAsString();

    auto withValue = [&] (const char* id, const char* value)
    {
        auto xml = juce::parseXML (good);
        xml->getChildByName ("morvellaParameters")->setAttribute (id, value);
        return xml->toString();
    };
    auto without = [&] (const char* id)
    {
        auto xml = juce::parseXML (good);
        xml->getChildByName ("morvellaParameters")->removeAttribute (id);
        return xml->toString();
    };

    writeFile ("Bad/Not XML.xml", "this is not xml at all");
    writeFile ("Bad/Other Root.xml", "<somethingElse/>");
    writeFile ("Bad/Missing Value.xml", without ("34"));
    writeFile ("Bad/Out Of Range.xml", withValue ("34", "99999999"));
    writeFile ("Bad/Not A Number.xml", withValue ("72", "fast"));

    const auto all = entries (*bar);
    EXPECT_NE (entry (all, "Good/Fine"), nullptr);
    for (const auto& e : all)
        EXPECT_FALSE (e.path.startsWith ("Bad/")) << e.path;

    const MenuEntry* line = nullptr;
    for (const auto& e : all)
        if (e.path.endsWith ("could not be read"))
            line = &e;
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->path, "5 preset files could not be read");
    EXPECT_FALSE (line->enabled);
    for (const auto* name : { "Not XML.xml", "Other Root.xml", "Missing Value.xml", "Out Of Range.xml", "Not A Number.xml" })
        EXPECT_TRUE (line->tooltip.contains (name)) << name << " in " << line->tooltip;

    // Nothing was half-loaded on the way: the sound is still the saved one.
    EXPECT_EQ (processor.getPresetKey(), "User/Good/Fine");
    EXPECT_FALSE (processor.isPresetModified());
}

TEST_F (PresetBarFixture, DeeplyNestedFilesAreCountedAmongTheUnreadableWithTheReasonInTheTooltip)
{
    ASSERT_TRUE (bar->savePreset ("Good", "Fine", false).wasOk());
    for (const auto& shape : hostilexml::shapes())
        writeFile ("Deep/" + juce::String (shape.name) + ".xml", hostilexml::text (shape));

    const auto all = entries (*bar);
    EXPECT_NE (entry (all, "Good/Fine"), nullptr);
    const MenuEntry* line = nullptr;
    for (const auto& e : all)
    {
        EXPECT_FALSE (e.path.startsWith ("Deep/")) << e.path;
        if (e.path.endsWith ("could not be read"))
            line = &e;
    }
    ASSERT_NE (line, nullptr);
    EXPECT_EQ (line->path, "3 preset files could not be read");
    for (const auto& shape : hostilexml::shapes())
        EXPECT_TRUE (line->tooltip.contains (juce::String (shape.name) + ".xml: its elements nest more than 64 levels deep"))
            << line->tooltip;
    EXPECT_EQ (processor.getPresetKey(), "User/Good/Fine");
}

TEST_F (PresetBarFixture, RenameAndDeleteActOnThePlayersOwnPresetOnly)
{
    choose (*bar, "Bass/Rubber Saw Bass");
    EXPECT_TRUE (bar->renameCurrentPreset ("Other", false).failed());
    EXPECT_TRUE (bar->deleteCurrentPreset().failed());

    ASSERT_TRUE (bar->savePreset ("Mine", "Old Name", false).wasOk());
    parameter (processor, 34).setValueNotifyingHost (0.2f);
    ASSERT_TRUE (bar->renameCurrentPreset ("New Name", false).wasOk());
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "Mine/New Name.xml" }));
    EXPECT_EQ (processor.getPresetKey(), "User/Mine/New Name");
    EXPECT_EQ (bar->getDisplayedText(), "New Name *");   // the edit is still an edit

    EXPECT_TRUE (bar->renameCurrentPreset ("bad/name", false).failed());
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "Mine/New Name.xml" }));

    ASSERT_TRUE (bar->deleteCurrentPreset().wasOk());
    EXPECT_TRUE (filesInFolder().isEmpty());
}

TEST_F (PresetBarFixture, TheDialogsAskBeforeReplacingAndDeleting)
{
    auto modal = [] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); };

    bar->menuItemChosen (PresetBar::savePresetItem);
    auto* dialog = modal();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("name")->setText ("Dialog Sound");
    dialog->getComboBoxComponent ("category")->setText ("Dialogs");
    dialog->exitModalState (1);
    testsupport::pumpMessages (50);
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "Dialogs/Dialog Sound.xml" }));
    EXPECT_EQ (bar->getDisplayedText(), "Dialog Sound");

    // The same name again: asked first; "Cancel" keeps the file.
    const auto before = folder.getChildFile ("Dialogs/Dialog Sound.xml").loadFileAsString();
    parameter (processor, 34).setValueNotifyingHost (0.15f);
    for (const int answer : { 0, 1 })
    {
        bar->menuItemChosen (PresetBar::savePresetItem);
        ASSERT_NE (modal(), nullptr);
        modal()->getTextEditor ("name")->setText ("Dialog Sound");
        modal()->getComboBoxComponent ("category")->setText ("Dialogs");
        modal()->exitModalState (1);
        testsupport::pumpMessages (50);
        auto* question = modal();
        ASSERT_NE (question, nullptr);
        question->exitModalState (answer);
        testsupport::pumpMessages (50);
        const auto now = folder.getChildFile ("Dialogs/Dialog Sound.xml").loadFileAsString();
        EXPECT_EQ (now == before, answer == 0) << answer;
    }

    // A bad name: a message, nothing written.
    bar->menuItemChosen (PresetBar::savePresetItem);
    modal()->getTextEditor ("name")->setText ("../escape");
    modal()->exitModalState (1);
    testsupport::pumpMessages (50);
    ASSERT_NE (modal(), nullptr);
    modal()->exitModalState (0);
    testsupport::pumpMessages (50);
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "Dialogs/Dialog Sound.xml" }));

    // Delete asks first.
    for (const int answer : { 0, 1 })
    {
        bar->menuItemChosen (PresetBar::deletePresetItem);
        ASSERT_NE (modal(), nullptr);
        modal()->exitModalState (answer);
        testsupport::pumpMessages (50);
        EXPECT_EQ (filesInFolder().isEmpty(), answer == 1) << answer;
    }
}

TEST_F (PresetBarFixture, TheNameAndItsStarTravelInTheSavedState)
{
    choose (*bar, "Keys/Funky Clav");
    parameter (processor, 34).setValueNotifyingHost (0.4f);
    const auto state = stateOf (processor);

    MorvellaAudioProcessor reopened;
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    MorvellaAudioProcessorEditor window (reopened);
    waitForRefresh();
    PresetBar* reopenedBar = nullptr;
    for (auto* child : window.getChildren())
        if (auto* information = dynamic_cast<InformationComponent*> (child))
            reopenedBar = &information->getPresetBar();
    ASSERT_NE (reopenedBar, nullptr);
    EXPECT_EQ (reopenedBar->getDisplayedText(), "Funky Clav *");
}

// The open menu as a player sees it, written for review beside the window's snapshots.
TEST_F (PresetBarFixture, AClickOnTheNameOpensTheMenuInAWindowOfItsOwn)
{
    ASSERT_TRUE (bar->savePreset ("My Sounds", "First Own", false).wasOk());
    writeFile ("Broken/Half.xml", "<morvellaPreset name=\"Half\"");

    installQuietX11ErrorHandler();
    editor->setVisible (true);
    editor->addToDesktop (0);
    // Menus close at once unless a window of the process has the focus.
    editor->toFront (true);
    testsupport::pumpMessages (100);
    bar->getNameButton().triggerClick();
    testsupport::pumpMessages (300);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    juce::Component* menuWindow = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != editor.get() && c->isShowing()
                                                                      && c->getHeight() > 200)
            menuWindow = c;
    ASSERT_NE (menuWindow, nullptr);
    testsupport::saveSnapshot (*menuWindow, "preset-menu");
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    testsupport::pumpMessages (50);
    editor->removeFromDesktop();
}

// The last item opens the manual; it can be chosen only when a manual is there to open.
TEST_F (PresetBarFixture, TheMenuEndsWithTheManual)
{
    const auto all = entries (*bar);
    ASSERT_FALSE (all.empty());
    EXPECT_EQ (all.back().path, "Manual");
    EXPECT_EQ (all.back().itemId, (int) PresetBar::manualItem);
    EXPECT_EQ (all.back().enabled, Manual::find() != juce::File());
}

TEST_F (PresetBarFixture, TheTuningSubmenuLoadsFilesAndShowsTheScale)
{
    // Just before the zoom sizes, with the current tuning as a line that cannot be chosen.
    auto all = entries (*bar);
    int first = -1, zoom = -1;
    for (int i = 0; i < (int) all.size(); ++i)
    {
        if (first < 0 && all[(size_t) i].path.startsWith ("Tuning/")) first = i;
        if (zoom < 0 && all[(size_t) i].path.startsWith ("Zoom/")) zoom = i;
    }
    ASSERT_GE (first, 0);
    EXPECT_TRUE (zoom < 0 || first < zoom);
    ASSERT_NE (entry (all, "Tuning/Standard Tuning"), nullptr);
    EXPECT_TRUE (entry (all, "Tuning/Standard Tuning")->ticked);
    ASSERT_NE (entry (all, "Tuning/12 equal steps, A4 at 440 Hz"), nullptr);
    EXPECT_FALSE (entry (all, "Tuning/12 equal steps, A4 at 440 Hz")->enabled);
    ASSERT_NE (entry (all, "Tuning/Load Scale..."), nullptr);
    ASSERT_NE (entry (all, "Tuning/Load Keyboard Mapping..."), nullptr);

    const auto scale = dataHome.getFile().getChildFile ("nine.scl");
    const auto broken = dataHome.getFile().getChildFile ("broken.kbm");
    ASSERT_TRUE (scale.replaceWithText ("! nine.scl\nNine equal steps\n1\n133.333333\n"));
    ASSERT_TRUE (broken.replaceWithText ("12\n0\n127\n60\n69\n440.0\n12\n0\nseven\n"));

    ASSERT_TRUE (bar->loadTuningFile (scale, true).wasOk());
    all = entries (*bar);
    ASSERT_NE (entry (all, "Tuning/Nine equal steps"), nullptr);
    EXPECT_FALSE (entry (all, "Tuning/Nine equal steps")->enabled);
    EXPECT_FALSE (entry (all, "Tuning/Standard Tuning")->ticked);

    // A bad file names itself and its line, and the scale stays.
    EXPECT_EQ (bar->loadTuningFile (broken, false).getErrorMessage(), "broken.kbm, line 9: 'seven' is neither a scale degree nor 'x'");
    EXPECT_EQ (processor.getTuningDescription(), "Nine equal steps");

    choose (*bar, "Tuning/Standard Tuning");
    EXPECT_TRUE (processor.isStandardTuning());
}

namespace
{
    // Every framework box is an AlertWindow on the desktop of its own, shown or hidden.
    std::vector<juce::AlertWindow*> boxesOnDesktop()
    {
        std::vector<juce::AlertWindow*> boxes;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                boxes.push_back (box);
        return boxes;
    }

    bool waitFor (const std::function<bool()>& condition, int milliseconds = 2000)
    {
        for (int waited = 0; ! condition(); waited += 10)
        {
            if (waited >= milliseconds)
                return false;
            testsupport::pumpMessages (10);
        }
        return true;
    }

    // The window as a host or the Standalone shows it: on the desktop, in front, with the keys.
    struct DialogsFixture : PresetBarFixture
    {
        juce::MidiKeyboardComponent* keyboard = nullptr;
        InformationComponent* information = nullptr;

        void SetUp() override
        {
            PresetBarFixture::SetUp();
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
                GTEST_SKIP() << "no display";

            installQuietX11ErrorHandler();
            for (auto* child : editor->getChildren())
            {
                if (auto* k = dynamic_cast<juce::MidiKeyboardComponent*> (child)) keyboard = k;
                if (auto* i = dynamic_cast<InformationComponent*> (child)) information = i;
            }
            ASSERT_NE (keyboard, nullptr);
            editor->setVisible (true);
            editor->addToDesktop (0);
            editor->toFront (true);
            testsupport::pumpMessages (100);
        }

        void TearDown() override
        {
            if (editor != nullptr && editor->isOnDesktop())
                editor->removeFromDesktop();
            PresetBarFixture::TearDown();
        }

        juce::String fileText (const char* relativePath) const { return folder.getChildFile (relativePath).loadFileAsString(); }
    };
}

// By its buttons, Return, Escape and the window manager's close request (what the display
// layer turns a title bar's close button into), every box of the window leaves the desktop, the
// answer does what it says, and the on-screen keyboard has the keys again.
TEST_F (DialogsFixture, EveryBoxLeavesTheScreenWhenAnsweredAndTheKeyboardHasTheKeysAgain)
{
    enum class Answer { confirmButton, cancelButton, returnKey, escapeKey, closeButton };
    const std::pair<Answer, const char*> answers[] = {
        { Answer::confirmButton, "its first button" }, { Answer::cancelButton, "Cancel" }, { Answer::returnKey, "Return" },
        { Answer::escapeKey, "Escape" }, { Answer::closeButton, "the close button" },
    };

    // A saved preset of the player's, loaded; "Mine/Own" holds the sound as first saved.
    auto ownPreset = [this]
    {
        choose (*bar, "Init/Init");
        ASSERT_TRUE (bar->savePreset ("Mine", "Own", false).wasOk());
        parameter (processor, 34).setValueNotifyingHost (0.25f);
    };
    auto saveAs = [] (const char* name)
    {
        return [name] (juce::AlertWindow& dialog)
        {
            dialog.getTextEditor ("name")->setText (name);
            dialog.getComboBoxComponent ("category")->setText ("Mine");
            dialog.getTextEditor ("name")->grabKeyboardFocus();   // where the player types
        };
    };

    struct Box
    {
        const char* title;
        std::function<void()> prepare;
        int menuItem;                                     // 0: the About button opens it
        std::function<void (juce::AlertWindow&)> fillIn;  // a box answered before this one, or the form
        const char* confirmText;
        const char* cancelText;                           // null for a box with one button
        std::function<bool()> confirmed;                  // what the first button did, if anything
    };
    const juce::String savedFirst = [&] { ownPreset(); return fileText ("Mine/Own.xml"); }();
    const Box boxes[] = {
        { "Save Preset", [&] { choose (*bar, "Init/Init"); }, PresetBar::savePresetItem, saveAs ("Fresh"), "Save", "Cancel",
          [&] { return folder.getChildFile ("Mine/Fresh.xml").existsAsFile(); } },
        { "Rename Preset", ownPreset, PresetBar::renamePresetItem,
          [] (juce::AlertWindow& d) { d.getTextEditor ("name")->setText ("Renamed"); d.getTextEditor ("name")->grabKeyboardFocus(); },
          "Rename", "Cancel", [&] { return folder.getChildFile ("Mine/Renamed.xml").existsAsFile(); } },
        { "Replace Preset", ownPreset, PresetBar::savePresetItem, saveAs ("Own"), "Replace", "Cancel",
          [&] { return fileText ("Mine/Own.xml") != savedFirst; } },
        { "Delete Preset", ownPreset, PresetBar::deletePresetItem, {}, "Delete", "Cancel",
          [&] { return ! folder.getChildFile ("Mine/Own.xml").existsAsFile(); } },
        { "Cannot Save Preset", [&] { choose (*bar, "Init/Init"); }, PresetBar::savePresetItem, saveAs ("a/b"), "OK", nullptr, {} },
        { InformationComponent::aboutTitle.toRawUTF8(), [] {}, 0, {}, "Close", nullptr, {} },
    };

    auto shown = [] (const juce::String& title) -> juce::AlertWindow*
    {
        for (auto* box : boxesOnDesktop())
            if (box->getName() == title && box->isVisible())
                return box;
        return nullptr;
    };
    auto press = [] (juce::AlertWindow& box, int keyCode)
    {
        // As a key reaches the box's window: the focused component first, then its parents.
        ASSERT_NE (box.getPeer(), nullptr);
        box.getPeer()->handleKeyPress (juce::KeyPress (keyCode));
    };

    for (const auto& box : boxes)
    {
        for (const auto& [answer, answerName] : answers)
        {
            if (answer == Answer::cancelButton && box.cancelText == nullptr)
                continue;
            SCOPED_TRACE (juce::String (box.title) + " answered by " + answerName);
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
                f.deleteFile();
            box.prepare();
            bar->getNameButton().grabKeyboardFocus();   // where the focus is when the menu is chosen from

            if (box.menuItem != 0)
                bar->menuItemChosen (box.menuItem);
            else
                for (auto* child : information->getChildren())
                    if (auto* about = dynamic_cast<juce::DrawableButton*> (child))
                        about->triggerClick();

            // Boxes that come after another: the form is filled in and saved first.
            if (box.fillIn)
            {
                const auto* form = juce::String (box.title).startsWith ("Rename") ? "Rename Preset" : "Save Preset";
                ASSERT_TRUE (waitFor ([&] { return shown (form) != nullptr; })) << form;
                auto* dialog = shown (form);
                box.fillIn (*dialog);
                if (dialog->getName() != box.title)
                    press (*dialog, juce::KeyPress::returnKey);
            }

            ASSERT_TRUE (waitFor ([&] { return shown (box.title) != nullptr; }));
            auto* alert = shown (box.title);
            ASSERT_EQ (boxesOnDesktop().size(), 1u);

            auto buttonNamed = [alert] (const char* text) -> juce::Button*
            {
                for (auto* child : alert->getChildren())
                    if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
                        return button;
                return nullptr;
            };
            switch (answer)
            {
                case Answer::confirmButton: ASSERT_NE (buttonNamed (box.confirmText), nullptr); buttonNamed (box.confirmText)->triggerClick(); break;
                case Answer::cancelButton:  ASSERT_NE (buttonNamed (box.cancelText), nullptr); buttonNamed (box.cancelText)->triggerClick(); break;
                case Answer::returnKey:     press (*alert, juce::KeyPress::returnKey); break;
                case Answer::escapeKey:     press (*alert, juce::KeyPress::escapeKey); break;
                case Answer::closeButton:   alert->getPeer()->handleUserClosingWindow(); break;
            }

            EXPECT_TRUE (waitFor ([] { return boxesOnDesktop().empty(); }))
                << boxesOnDesktop().size() << " box(es) still on the desktop, the first \"" << boxesOnDesktop().front()->getName() << "\"";
            EXPECT_TRUE (waitFor ([&] { return keyboard->hasKeyboardFocus (false); }))
                << "focus on " << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                                       ? juce::Component::getCurrentlyFocusedComponent()->getName() : juce::String ("nothing"));
            if (box.confirmed)
            {
                const bool confirming = answer == Answer::confirmButton || answer == Answer::returnKey;
                EXPECT_EQ (box.confirmed(), confirming);
            }
            EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        }
    }
}
