#include <gtest/gtest.h>

#include "lookandfeel/WindowLookAndFeelUI.h"
#include "lookandfeel/CustomComboBoxUI.h"

#include <optional>

// The window's text is measured and drawn in its own typeface whatever the machine has: these
// run in the test programs' usual run and again with the system's Liberation and DejaVu folders
// hidden (tests/integration/editor.cmake).
namespace
{
// Arial's advance widths in its 2048 units per em, and its line (ascender 1854 + descender 434),
// which a metric-compatible face must have: JUCE's font height is that line.
struct Advance { juce::juce_wchar character; int regular, bold; };
constexpr Advance arialAdvances[] = {
    { ' ', 569, 569 }, { '0', 1139, 1139 }, { 'A', 1366, 1479 }, { 'M', 1706, 1706 },
    { 'W', 1933, 1933 }, { 'a', 1139, 1139 }, { 'i', 455, 569 }, { 'm', 1706, 1821 },
};
constexpr float arialAscender = 1854.0f, arialLine = 1854.0f + 434.0f;

TEST (WindowLookAndFeelUI, EveryFontOfTheWindowResolvesToTheEmbeddedFace)
{
    SharedWindowLookAndFeel window;
    const auto regular = window->getEmbeddedTypeface (false);
    const auto bold = window->getEmbeddedTypeface (true);
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_EQ (regular->getName(), "Liberation Sans");
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (bold->getName(), "Liberation Sans");
    EXPECT_EQ (bold->getStyle(), "Bold");

    // Labels, titles, the keyboard (plain default fonts); tooltips, menu headers and dialog
    // titles (bold); the old name; a combo box's own look and feel, which the toolkit bypasses
    // when it looks up a face. There are no italics in the window: they come out upright.
    CustomComboBoxUI comboLook;
    juce::ComboBox box;
    box.setSize (80, 20);
    const struct { const char* what; juce::Font font; const juce::Typeface* expected; } cases[] = {
        { "plain", juce::Font (10.5f), regular.get() },
        { "default constructed", juce::Font(), regular.get() },
        { "bold", juce::Font (18.0f, juce::Font::bold), bold.get() },
        { "boldened", juce::Font (17.0f).boldened(), bold.get() },
        { "Arial", juce::Font ("Arial", 12.0f, juce::Font::plain), regular.get() },
        { "Arial bold", juce::Font ("Arial", 12.0f, juce::Font::bold), bold.get() },
        { "italic", juce::Font (12.0f, juce::Font::italic), regular.get() },
        { "combo box", comboLook.getComboBoxFont (box), regular.get() },
        { "pop-up menu", comboLook.getPopupMenuFont(), regular.get() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.font.getTypefacePtr().get(), c.expected) << c.what;

    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (12.0f)).get(), regular.get());
}

TEST (WindowLookAndFeelUI, TheWindowsTextHasArialsMetrics)
{
    SharedWindowLookAndFeel window;
    constexpr float height = 100.0f;

    for (const auto& a : arialAdvances)
        for (const bool isBold : { false, true })
        {
            const juce::Font font (height, isBold ? juce::Font::bold : juce::Font::plain);
            const auto expected = (float) (isBold ? a.bold : a.regular) / arialLine * height;
            EXPECT_NEAR (font.getStringWidthFloat (juce::String::charToString (a.character)), expected, 1e-3f)
                << "'" << juce::String::charToString (a.character) << "' bold " << isBold;
        }

    EXPECT_NEAR (juce::Font (height).getAscent(), arialAscender / arialLine * height, 1e-3f);
    // A label text of the window, as the label-fit checks measure it.
    EXPECT_NEAR (juce::Font (10.5f).getStringWidthFloat ("Mi"), (1706.0f + 455.0f) / arialLine * 10.5f, 1e-3f);
}

TEST (WindowLookAndFeelUI, IsTheDefaultWhileAnyHolderLivesAndGivesTheToolkitsBackAfterTheLast)
{
    auto& before = juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_EQ (dynamic_cast<WindowLookAndFeelUI*> (&before), nullptr);

    std::optional<juce::Font> drawnWhileOpen;
    juce::Typeface::Ptr embedded;
    {
        auto first = std::make_unique<SharedWindowLookAndFeel>();
        embedded = (*first)->getEmbeddedTypeface (false);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &(*first).getObject());

        // A second window of another instance shares it; the first one closing leaves it.
        SharedWindowLookAndFeel second;
        EXPECT_EQ (&second.getObject(), &(*first).getObject());
        first.reset();
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &second.getObject());

        drawnWhileOpen = juce::Font (14.0f);
        EXPECT_EQ (drawnWhileOpen->getTypefacePtr().get(), embedded.get());
    }

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &before);
    EXPECT_NE (juce::Font (14.0f).getTypefacePtr().get(), embedded.get());

    // Text kept from the closed window (a dialog still on the screen) still draws: the face
    // lives as long as a font holds it.
    juce::Image image (juce::Image::ARGB, 60, 20, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (*drawnWhileOpen);
    g.drawText ("Init", image.getBounds(), juce::Justification::centred);
    int inked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            inked += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (inked, 20);
}
}
