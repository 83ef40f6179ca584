#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "editor/EditorZoom.h"
#include "editor/UserSettings.h"
#include "HostileXml.h"
#include "../widgets/WidgetTestHelpers.h"

using namespace widgettest;

namespace
{
    // Every component of the window, with its rectangle in window coordinates.
    void collect (const juce::Component& editor, const juce::Component& parent,
                  std::vector<std::pair<const juce::Component*, juce::Rectangle<float>>>& out)
    {
        for (auto* child : parent.getChildren())
        {
            if (dynamic_cast<juce::TooltipWindow*> (child) != nullptr)
                continue;
            // getLocalArea applies the offsets and transforms of the parents up to the editor.
            // Float rectangles keep the fractions that appear at zooms such as 75 %.
            out.emplace_back (child, editor.getLocalArea (child, child->getLocalBounds().toFloat()));
            // Depth first, a parent before its children, so two walks over an unchanged tree give
            // the same order and can be compared by index.
            collect (editor, *child, out);
        }
    }

    std::vector<std::pair<const juce::Component*, juce::Rectangle<float>>> placements (const juce::Component& editor)
    {
        std::vector<std::pair<const juce::Component*, juce::Rectangle<float>>> result;
        collect (editor, editor, result);
        return result;
    }

    struct ZoomFixture : ::testing::Test
    {
        // Each test gets a settings folder of its own.
        juce::TemporaryFile configHome { "config" };
        // Filled in by SetUp, because the path depends on the environment variable set there.
        juce::File settings;

        void SetUp() override
        {
            configHome.getFile().createDirectory();
            // The last argument replaces a value already in the environment, such as the one from
            // the previous test.
            setenv ("XDG_CONFIG_HOME", configHome.getFile().getFullPathName().toRawUTF8(), 1);
            settings = UserSettings::settingsFile();
        }

        void TearDown() override { configHome.getFile().deleteRecursively(); }

        MorvellaAudioProcessor processor;
    };

    double luminance (juce::Colour c) { return 0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue(); }

    // How sharp the edges in an area are: the mean squared step between neighbouring pixels.
    // Blurred edges spread one step over several pixels, which lowers the sum of squares.
    double edgeEnergy (const juce::Image& image, juce::Rectangle<int> area)
    {
        // A step of 100 made in one pixel adds 100 * 100 = 10000. Spread over two pixels it adds 2
        // * 50 * 50 = 5000, so blur halves the sum while the total change stays the same.
        double sum = 0.0;
        int count = 0;
        // The last row and column are left out because each pixel reads its right and lower
        // neighbour. An area needs at least 2 by 2 pixels, or count stays 0 and the mean is
        // undefined.
        for (int y = area.getY(); y < area.getBottom() - 1; ++y)
            for (int x = area.getX(); x < area.getRight() - 1; ++x)
            {
                const auto here = luminance (image.getPixelAt (x, y));
                const auto dx = luminance (image.getPixelAt (x + 1, y)) - here;
                const auto dy = luminance (image.getPixelAt (x, y + 1)) - here;
                sum += dx * dx + dy * dy;
                ++count;
            }
        return sum / count;
    }

    juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }
}

TEST_F (ZoomFixture, EveryComponentAtEveryZoomIsItsHundredPercentRectangleTimesTheZoom)
{
    MorvellaAudioProcessorEditor editor (processor);
    ASSERT_EQ (editor.getZoom(), 1.0f);
    const auto atHundred = placements (editor);
    ASSERT_GT (atHundred.size(), 100u);   // the panels and all their controls, not just the panels

    // The zooms are applied one after another to the same editor, so an error that builds up from
    // step to step would show as well.
    for (const auto percent : EditorZoom::percents)
    {
        SCOPED_TRACE (percent);
        const auto z = (float) percent / 100.0f;
        editor.setZoom (z);
        EXPECT_EQ (editor.getWidth(), juce::roundToInt (1328 * z));
        EXPECT_EQ (editor.getHeight(), juce::roundToInt (536 * z));

        const auto zoomed = placements (editor);
        ASSERT_EQ (zoomed.size(), atHundred.size());
        for (size_t i = 0; i < zoomed.size(); ++i)
        {
            // The same component must sit at the same index: zooming may not rebuild or reorder
            // children, or the rectangles below would belong to different ones.
            ASSERT_EQ (zoomed[i].first, atHundred[i].first);
            // Position and size are both multiplied. The tolerance is far below a pixel, so
            // rounding fails: a left edge at 713 must land on 534.75 at 75 %, not on 535.
            const auto expected = atHundred[i].second * z;
            const auto actual = zoomed[i].second;
            EXPECT_NEAR (actual.getX(), expected.getX(), 1e-3) << i;
            EXPECT_NEAR (actual.getY(), expected.getY(), 1e-3) << i;
            EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1e-3) << i;
            EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1e-3) << i;
        }
    }
}

TEST_F (ZoomFixture, AtTwoHundredPercentEdgesAreDrawnNotEnlarged)
{
    MorvellaAudioProcessorEditor editor (processor);
    const auto small = snapshot (editor);
    editor.setZoom (1.5f);
    testsupport::saveSnapshot (editor, "editor-150");
    editor.setZoom (2.0f);
    const auto large = snapshot (editor);
    testsupport::saveSnapshot (editor, "editor-200");
    ASSERT_EQ (large.getWidth(), 2 * small.getWidth());

    // The 100 % window blown up to the same size, as a bitmap zoom would show it.
    const auto enlarged = small.rescaled (large.getWidth(), large.getHeight(), juce::Graphics::highResamplingQuality);

    // At 100 %, in window coordinates: the filter's cutoff knob (its arc), the filter panel's
    // power switch (a picture), the "Morvella" title (glyphs) and the scope's frame and trace.
    const struct { const char* what; juce::Rectangle<int> area; } areas[] = {
        { "knob arc", { 656, 128, 56, 40 } },
        { "picture", { 650, 2, 40, 24 } },
        { "glyphs", { 1240, 486, 80, 24 } },
    };

    for (const auto& [what, area] : areas)
    {
        const auto drawn = edgeEnergy (large, area * 2);
        const auto blownUp = edgeEnergy (enlarged, area * 2);
        // Twice the energy is asked for, so a window drawn at 100 % and then stretched would fail:
        // it would score about the same as the enlarged picture.
        EXPECT_GT (drawn, 2.0 * blownUp) << what << ": drawn " << drawn << ", enlarged " << blownUp;
        std::cout << what << ": edge energy drawn " << drawn << ", enlarged " << blownUp << "\n";
    }
}

TEST_F (ZoomFixture, ARightClickOnTheBackgroundOffersTheZoomButNotOnAControl)
{
    MorvellaAudioProcessorEditor editor (processor);

    std::vector<juce::Component*> controls, backgrounds { &editor };
    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // A control's own parts (a menu's text, a knob's text box) are the control.
            if (dynamic_cast<juce::Slider*> (child) || dynamic_cast<juce::Button*> (child)
                || dynamic_cast<juce::ComboBox*> (child) || dynamic_cast<juce::MidiKeyboardComponent*> (child))
            {
                // The continue below keeps the walk out of the control, so its inner labels do not
                // end up among the backgrounds.
                controls.push_back (child);
                continue;
            }
            if (dynamic_cast<ControlPanel*> (child) || dynamic_cast<juce::Label*> (child))
                backgrounds.push_back (child);
            walk (*child);
        }
    };
    walk (editor);
    // Without these minimums an empty list would let the loops below pass without a check.
    ASSERT_GT (controls.size(), 50u);
    ASSERT_GT (backgrounds.size(), 20u);

    for (auto* c : controls)
        EXPECT_FALSE (editor.isBackground (c)) << c->getName() << " " << typeid (*c).name();
    for (auto* c : backgrounds)
        EXPECT_TRUE (editor.isBackground (c)) << c->getName() << " " << typeid (*c).name();

    juce::Component stranger;
    EXPECT_FALSE (editor.isBackground (&stranger));
}

TEST_F (ZoomFixture, TheMenuTicksTheCurrentZoomAndChoosingOneResizesTheWindow)
{
    MorvellaAudioProcessorEditor editor (processor);
    editor.zoomMenuItemChosen (150);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1992, 804));

    const auto menu = editor.makeBackgroundMenu();
    juce::StringArray ticked, sizes;
    bool alwaysOpenTicked = true;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID == EditorZoom::alwaysOpenItem)
        {
            EXPECT_EQ (item.text, "Always Open at This Zoom");
            alwaysOpenTicked = item.isTicked;
        }
        else if (item.itemID != 0 && item.itemID != MorvellaAudioProcessorEditor::saveDefaultMapItem
                 && item.itemID != MorvellaAudioProcessorEditor::clearMapItem)
        {
            sizes.add (item.text);
            if (item.isTicked)
                ticked.add (item.text);
        }
    }
    EXPECT_EQ (sizes, juce::StringArray ({ "75%", "100%", "125%", "150%", "175%", "200%" }));
    EXPECT_EQ (ticked, juce::StringArray ({ "150%" }));
    EXPECT_FALSE (alwaysOpenTicked);   // the saved default is still 100 %
}

TEST_F (ZoomFixture, AlwaysOpenAtThisZoomReachesEveryNewWindowButNotTheOpenOnes)
{
    MorvellaAudioProcessor other;
    MorvellaAudioProcessorEditor otherEditor (other);

    {
        MorvellaAudioProcessorEditor editor (processor);
        editor.zoomMenuItemChosen (175);
        // Saves the zoom this window has now, so the 175 must be chosen first.
        editor.zoomMenuItemChosen (EditorZoom::alwaysOpenItem);
    }
    EXPECT_TRUE (settings.existsAsFile());
    EXPECT_EQ (UserSettings::readDefaultZoom(), 175);
    EXPECT_EQ (otherEditor.getZoom(), 1.0f);   // zoom is per window

    MorvellaAudioProcessor fresh;
    MorvellaAudioProcessorEditor freshEditor (fresh);
    EXPECT_EQ (freshEditor.getWidth(), 2324);

    // A window closed at 125 % reopens at 125 % in the same instance.
    {
        MorvellaAudioProcessorEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), 2324);
        editor.zoomMenuItemChosen (125);
    }
    MorvellaAudioProcessorEditor reopened (processor);
    // 1328 * 1.25 = 1660. The zoom kept by the processor wins over the saved default, which is
    // still 175 %.
    EXPECT_EQ (reopened.getWidth(), 1660);
}

TEST_F (ZoomFixture, AHostDragKeepsTheProportionsWithinSeventyFiveToTwoHundredPercent)
{
    MorvellaAudioProcessorEditor editor (processor);
    EXPECT_TRUE (editor.isResizable());

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    // The proportion is 1328 to 536, so a width of 1500 asks for 1500 * 536 / 1328 = 605.4. The
    // limits are 996 by 402 at 75 % and 2656 by 1072 at 200 %.
    const struct { juce::Rectangle<int> asked; int width, height; } drags[] = {
        { { 0, 0, 1500, 200 }, 1500, 605 },   // the aspect follows the width
        { { 0, 0, 400, 100 }, 996, 402 },     // no smaller than 75 %
        { { 0, 0, 4000, 2000 }, 2656, 1072 }, // no larger than 200 %
    };
    for (const auto& drag : drags)
    {
        auto bounds = drag.asked;
        // checkBounds changes bounds in place. The four flags are top, left, bottom and right, so
        // this is a drag of the bottom right corner.
        constrainer->checkBounds (bounds, editor.getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true),
                                  false, false, true, true);
        EXPECT_NEAR (bounds.getWidth(), drag.width, 1) << drag.asked.toString();
        EXPECT_NEAR (bounds.getHeight(), drag.height, 1) << drag.asked.toString();
    }

    editor.setSize (1500, 605);
    // The zoom comes from the width; the height of 605 was rounded and would give a slightly
    // different factor.
    EXPECT_FLOAT_EQ (editor.getZoom(), 1500.0f / 1328.0f);
    auto* keyboard = [&]() -> juce::Component* {
        for (auto* c : editor.getChildren())
            if (dynamic_cast<juce::MidiKeyboardComponent*> (c))
                return c;
        return nullptr;
    }();
    ASSERT_NE (keyboard, nullptr);
    // The keyboard's right edge is 8 + 1152 = 1160 at 100 % and about 1310.2 here, so the contents
    // must follow a host resize and not just the frame.
    EXPECT_NEAR (editor.getLocalArea (keyboard, keyboard->getLocalBounds().toFloat()).getRight(), 1160.0f * 1500.0f / 1328.0f, 1e-2);
}

TEST_F (ZoomFixture, ABadSettingsFileOpensAtOneHundredPercent)
{
    const char* contents[] = {
        "",
        "garbage",
        "\x89PNG\r\n\x1a\n",
        "<morvellaSettings zoom=\"abc\"/>",
        "<morvellaSettings zoom=\"\"/>",
        "<morvellaSettings zoom=\"50\"/>",
        "<morvellaSettings zoom=\"201\"/>",
        "<morvellaSettings zoom=\"-150\"/>",
        "<morvellaSettings zoom=\"1.5\"/>",
        "<morvellaSettings zoom=\"99999999999999999999\"/>",
        "<otherSettings zoom=\"150\"/>",
        "<morvellaSettings zoom=\"15",
    };
    for (const auto* text : contents)
    {
        SCOPED_TRACE (text);
        settings.getParentDirectory().createDirectory();
        ASSERT_TRUE (settings.replaceWithText (text));
        EXPECT_EQ (UserSettings::readDefaultZoom(), 100);
        MorvellaAudioProcessor fresh;
        MorvellaAudioProcessorEditor editor (fresh);
        EXPECT_EQ (editor.getWidth(), 1328);
    }

    // Nested past what the parser can take: refused before it reads them, whatever zoom they hold.
    for (const auto& shape : hostilexml::shapes())
    {
        SCOPED_TRACE (shape.name);
        ASSERT_TRUE (settings.replaceWithText (hostilexml::text (shape, "<morvellaSettings zoom=\"150\">", "</morvellaSettings>")));
        EXPECT_EQ (UserSettings::readDefaultZoom(), 100);
        MorvellaAudioProcessor fresh;
        MorvellaAudioProcessorEditor editor (fresh);
        EXPECT_EQ (editor.getWidth(), 1328);
    }

    // Missing, or a folder where the file should be.
    settings.deleteFile();
    EXPECT_EQ (UserSettings::readDefaultZoom(), 100);
    settings.getChildFile ("inside").create();
    EXPECT_EQ (UserSettings::readDefaultZoom(), 100);
    EXPECT_FALSE (UserSettings::writeDefaultZoom (150));
    EXPECT_TRUE (settings.getChildFile ("inside").existsAsFile());
}

TEST_F (ZoomFixture, SavingTheDefaultKeepsTheRestOfTheFile)
{
    settings.getParentDirectory().createDirectory();
    ASSERT_TRUE (settings.replaceWithText ("<morvellaSettings zoom=\"125\" theme=\"dark\"><recent name=\"x\"/></morvellaSettings>"));
    EXPECT_EQ (UserSettings::readDefaultZoom(), 125);

    EXPECT_TRUE (UserSettings::writeDefaultZoom (200));
    // Refused as out of range; the checks below prove that the 200 written before survives.
    EXPECT_FALSE (UserSettings::writeDefaultZoom (250));
    const auto xml = juce::parseXML (settings);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("zoom"), "200");
    EXPECT_EQ (xml->getStringAttribute ("theme"), "dark");
    EXPECT_NE (xml->getChildByName ("recent"), nullptr);
    EXPECT_EQ (UserSettings::readDefaultZoom(), 200);

    // Without XDG_CONFIG_HOME, or with a relative one, the file is under ~/.config.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    for (const char* value : { "", "relative/path" })
    {
        setenv ("XDG_CONFIG_HOME", value, 1);
        EXPECT_EQ (UserSettings::settingsFile(),
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/morvella/settings.xml"));
    }
    setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
}

// Zoom must leave the 100 % window exactly as it was drawn before zoom existed; the reference is
// that window (with the preset bar where the kind line was, and the labels that used to be
// squeezed or cut shown whole). A deliberate change of the look replaces the reference.
TEST_F (ZoomFixture, AtOneHundredPercentTheWindowIsPixelForPixelItsReference)
{
    const auto referenceFile = juce::File (MORVELLA_SOURCE_DIR).getChildFile ("tests/editor/reference/window-100.png");
    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);
    ASSERT_TRUE (reference.isValid()) << referenceFile.getFullPathName();

    // Zoomed there and back, as a player would.
    MorvellaAudioProcessorEditor editor (processor);
    editor.setZoom (2.0f);
    editor.setZoom (1.0f);
    const auto image = snapshot (editor);
    // Must stop on a mismatch, since the loops read both images with the same coordinates.
    ASSERT_EQ (image.getBounds(), reference.getBounds());

    // Counts differing pixels and grows one rectangle around them. The first one sets it, later
    // ones extend it: (10, 5) and (14, 9) give x 10, y 5, width 5, height 5.
    int differing = 0;
    juce::Rectangle<int> where;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() != reference.getPixelAt (x, y).getARGB())
            {
                where = differing++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
            }

    if (differing > 0)
        testsupport::saveSnapshot (editor, "window-100-differs");
    EXPECT_EQ (differing, 0) << "pixels differ within " << where.toString();
}

TEST_F (ZoomFixture, TheBackgroundMenuSavesTheMidiMapAsTheDefaultAndClearsIt)
{
    MorvellaAudioProcessorEditor editor (processor);
    ASSERT_TRUE (processor.getMidiLearn().setMap ({ { 1, 34 }, { 74, 35 } }).wasOk());

    juce::StringArray texts;
    const auto menu = editor.makeBackgroundMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == MorvellaAudioProcessorEditor::saveDefaultMapItem
            || it.getItem().itemID == MorvellaAudioProcessorEditor::clearMapItem)
            texts.add (it.getItem().text);
    EXPECT_EQ (texts, juce::StringArray ({ "Save as Default Map", "Clear MIDI Map" }));

    editor.zoomMenuItemChosen (MorvellaAudioProcessorEditor::saveDefaultMapItem);
    EXPECT_EQ (UserSettings::readDefaultMidiMap (processor.getParameters().size(), settings), (MidiLearn::Map { { 1, 34 }, { 74, 35 } }));

    editor.zoomMenuItemChosen (MorvellaAudioProcessorEditor::clearMapItem);
    EXPECT_TRUE (processor.getMidiLearn().getMap().empty());
    EXPECT_FALSE (UserSettings::readDefaultMidiMap (processor.getParameters().size(), settings).empty()) << "the default stays";
}
