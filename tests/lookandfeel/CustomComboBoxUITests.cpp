#include <gtest/gtest.h>

#include "lookandfeel/CustomComboBoxUI.h"
#include "lookandfeel/WindowLookAndFeelUI.h"
#include "Snapshot.h"

namespace
{
TEST (CustomComboBoxUI, ComboFontHeightIsCappedAt12)
{
    struct Case { int boxHeight; float fontHeight; };
    // The small boxes get 0.85 of their height: 10 gives 8.5 and 14 gives 11.9. At 20 that would
    // be 17, so the cap of 12 applies.
    const Case cases[] = { { 20, 12.0f }, { 10, 8.5f }, { 14, 11.9f }, { 200, 12.0f } };

    CustomComboBoxUI lookAndFeel;
    for (const auto& c : cases)
    {
        juce::ComboBox box;
        box.setSize (60, c.boxHeight);
        EXPECT_NEAR (lookAndFeel.getComboBoxFont (box).getHeight(), c.fontHeight, 1e-4f) << c.boxHeight;
    }
}

TEST (CustomComboBoxUI, MenuBackgroundIsDarkGrey)
{
    CustomComboBoxUI lookAndFeel;
    juce::Image image (juce::Image::ARGB, 20, 10, true);
    juce::Graphics g (image);
    lookAndFeel.drawPopupMenuBackground (g, 20, 10);
    // Opposite corners, to show that the fill reaches the last column and row.
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xff272727u);
    EXPECT_EQ (image.getPixelAt (19, 9).getARGB(), 0xff272727u);
}

// One menu item drawn into a transparent 120 x 22 image.
struct ItemImage
{
    juce::Image image;

    ItemImage (bool separator, bool active, bool highlighted, const juce::Colour* colour = nullptr,
               const juce::String& text = "Lowpass", int height = 22)
        : image (juce::Image::ARGB, 120, height, true)
    {
        SharedWindowLookAndFeel window;   // the menus' typeface, as in the window
        CustomComboBoxUI lookAndFeel;
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuItem (g, image.getBounds(), separator, active, highlighted, false, false,
                                       text, {}, nullptr, colour);
    }

    juce::Colour at (int x, int y) const { return image.getPixelAt (x, y); }

    // Strongest alpha of the pixels that are not the highlight fill (the text).
    int maxTextAlpha (juce::uint32 skip = 0) const
    {
        int best = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getARGB() != skip)
                    best = juce::jmax (best, (int) image.getPixelAt (x, y).getAlpha());
        return best;
    }

    // Compares without alpha, so a half-transparent text pixel counts as well. Untouched pixels
    // are left out, as they carry no colour.
    bool anyPixelOf (juce::Colour rgbOf) const
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                auto p = image.getPixelAt (x, y);
                if (p.getAlpha() > 0 && p.withAlpha (1.0f) == rgbOf.withAlpha (1.0f))
                    return true;
            }
        return false;
    }
};

TEST (CustomComboBoxUI, HighlightFillOnlyForActiveHighlightedItems)
{
    // All four combinations, so that neither flag alone can bring up the fill.
    struct Case { bool active, highlighted, filled; };
    const Case cases[] = { { true, true, true }, { false, true, false }, { true, false, false }, { false, false, false } };

    for (const auto& c : cases)
    {
        ItemImage item (false, c.active, c.highlighted);
        // The fill covers the area shrunk by one pixel; the outer ring stays empty.
        EXPECT_EQ (item.at (118, 20).getARGB() == 0xff34373fu, c.filled) << c.active << c.highlighted;
        // In a 120 x 22 item the shrunk area runs from (1, 1) to (118, 20), the two corners tested
        // here.
        EXPECT_EQ (item.at (1, 1).getARGB() == 0xff34373fu, c.filled);
        EXPECT_EQ (item.at (0, 0).getAlpha(), 0);
    }
}

TEST (CustomComboBoxUI, InactiveItemsDrawTheirTextAtHalfAlpha)
{
    ItemImage active (false, true, false);
    ItemImage inactive (false, false, false);
    ItemImage inactiveHighlighted (false, false, true);

    EXPECT_EQ (active.maxTextAlpha(), 255);
    // Half of 255 is 127.5; the tolerance of 2 leaves room for rounding.
    EXPECT_NEAR (inactive.maxTextAlpha(), 128, 2);
    // An opaque highlight fill would raise this to 255, so the line also shows that none was
    // drawn.
    EXPECT_NEAR (inactiveHighlighted.maxTextAlpha(), 128, 2);
}

TEST (CustomComboBoxUI, TextColourDefaultsToLightGrey)
{
    ItemImage plain (false, true, false);
    EXPECT_TRUE (plain.anyPixelOf (juce::Colour (0xff9f9f9f)));

    const juce::Colour red (0xffe74c3c);
    ItemImage coloured (false, true, false, &red);
    EXPECT_TRUE (coloured.anyPixelOf (red));
    // A given colour must replace the default, not merely be added to it.
    EXPECT_FALSE (coloured.anyPixelOf (juce::Colour (0xff9f9f9f)));
}

TEST (CustomComboBoxUI, SeparatorIsOneFaintLine)
{
    CustomComboBoxUI lookAndFeel;
    ItemImage separator (true, true, false, nullptr, {}, 21);

    // 21 high: drop 21 * 0.5 - 0.5 = 10 rows, so the line is row 10, 5 pixels in from both sides.
    const auto expected = lookAndFeel.findColour (juce::PopupMenu::textColourId).withAlpha (0.3f);
    EXPECT_EQ (separator.at (5, 10).getAlpha(), expected.getAlpha());
    EXPECT_EQ (separator.at (114, 10).getAlpha(), expected.getAlpha());
    EXPECT_EQ (separator.at (4, 10).getAlpha(), 0);
    EXPECT_EQ (separator.at (115, 10).getAlpha(), 0);

    // Counts along one column, so a line blurred over two rows would give 2.
    int rowsWithInk = 0;
    for (int y = 0; y < 21; ++y)
        rowsWithInk += separator.at (60, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_EQ (rowsWithInk, 1);
}

TEST (CustomComboBoxUI, Snapshot)
{
    SharedWindowLookAndFeel window;
    CustomComboBoxUI lookAndFeel;
    juce::Image image (juce::Image::ARGB, 120, 5 * 22, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());
        const struct { bool sep, active, high, ticked, sub; const char* text; } rows[] = {
            { false, true, false, true, false, "Lowpass" },
            { false, true, true, false, false, "Highpass" },
            { true, true, false, false, false, "" },
            { false, false, true, false, false, "Bandpass" },
            { false, true, false, false, true, "Notch" },
        };
        for (int i = 0; i < 5; ++i)
            lookAndFeel.drawPopupMenuItem (g, { 0, i * 22, 120, 22 }, rows[i].sep, rows[i].active, rows[i].high,
                                           rows[i].ticked, rows[i].sub, rows[i].text, i == 1 ? "Ctrl+H" : "", nullptr, nullptr);
    }
    auto file = testsupport::outputDirectory().getChildFile ("lookandfeel-menu.png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    EXPECT_TRUE (file.existsAsFile());

    // Rows are 22 high: "Lowpass" ticked, "Highpass" highlighted, a separator, "Bandpass"
    // inactive, "Notch" with a submenu. Everything lies on the menu's dark grey.
    constexpr juce::uint32 background = 0xff272727, highlight = 0xff34373f;
    auto inkIn = [&image] (juce::Rectangle<int> area)
    {
        float brightest = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                brightest = juce::jmax (brightest, image.getPixelAt (x, y).getBrightness());
        return brightest;
    };
    const auto backgroundBrightness = juce::Colour (background).getBrightness();

    for (auto [x, y] : { std::pair<int, int> { 0, 0 }, { 119, 21 }, { 0, 22 }, { 119, 43 }, { 60, 45 }, { 119, 109 } })
        EXPECT_EQ (image.getPixelAt (x, y).getARGB(), background) << x << ", " << y;

    // The highlight fills the row shrunk by one pixel.
    for (auto [x, y] : { std::pair<int, int> { 1, 23 }, { 118, 42 }, { 118, 23 }, { 1, 42 } })
        EXPECT_EQ (image.getPixelAt (x, y).getARGB(), highlight) << x << ", " << y;

    // The separator is a single faint row across the middle of its slot, 5 pixels in from both sides.
    int separatorRows = 0;
    for (int y = 44; y < 66; ++y)
        if (image.getPixelAt (60, y).getARGB() != background)
        {
            ++separatorRows;
            EXPECT_NEAR (y, 54.5, 1.0);
            EXPECT_GT (image.getPixelAt (60, y).getBrightness(), backgroundBrightness);
            EXPECT_NE (image.getPixelAt (5, y).getARGB(), background);
            EXPECT_EQ (image.getPixelAt (4, y).getARGB(), background);
        }
    EXPECT_EQ (separatorRows, 1);

    // The tick left of "Lowpass", the texts, and the submenu arrow at the right of "Notch".
    EXPECT_GT (inkIn ({ 9, 1, 9, 20 }), backgroundBrightness + 0.3f);          // tick
    EXPECT_GT (inkIn ({ 21, 1, 60, 20 }), backgroundBrightness + 0.3f);        // "Lowpass"
    EXPECT_GT (inkIn ({ 100, 89, 14, 20 }), backgroundBrightness + 0.3f);      // arrow
    EXPECT_LT (inkIn ({ 90, 1, 28, 20 }), backgroundBrightness + 0.01f);       // nothing right of "Lowpass"
    // Inactive text is drawn at half strength.
    const auto inactive = inkIn ({ 21, 67, 60, 20 });
    EXPECT_GT (inactive, backgroundBrightness + 0.05f);
    EXPECT_LT (inactive, inkIn ({ 21, 1, 60, 20 }) - 0.1f);
}
}
