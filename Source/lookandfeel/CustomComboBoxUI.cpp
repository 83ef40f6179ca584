#include "lookandfeel/CustomComboBoxUI.h"

void CustomComboBoxUI::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (menuBackgroundColour));
    juce::ignoreUnused (width, height);
}

void CustomComboBoxUI::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        // Leaves a one-pixel line in the middle: a height of 9 gives 9 * 0.5 - 0.5 = 4, so four
        // pixels lie above the line and four below.
        auto r = area.reduced (5, 0);
        r.removeFromTop (juce::roundToInt (((float) r.getHeight() * 0.5f) - 0.5f));

        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha (0.3f));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    const auto textColour = textColourToUse != nullptr ? *textColourToUse : juce::Colour (defaultItemTextColour);

    auto r = area.reduced (1);

    // A disabled item under the mouse keeps its dimmed look. The highlighted text colour also
    // replaces a colour the item brought along.
    if (isHighlighted && isActive)
    {
        g.setColour (juce::Colour (highlightedItemColour));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    // Integer division: a menu 60 wide is inset by 3 on each side, and from 100 upwards the inset
    // stays at 5.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // The font is only ever reduced: a row of 26 leaves 24 here, which allows 18.46.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // Cut off even without icon or tick, so that ticked and plain items start their text at the
    // same x.
    const auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5, 0), true));
    }

    if (hasSubMenu)
    {
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto midY = (float) r.getCentreY();

        juce::Path arrow;
        arrow.startNewSubPath (x, midY - arrowH * 0.5f);
        arrow.lineTo (x + arrowH * 0.6f, midY);
        arrow.lineTo (x, midY + arrowH * 0.5f);
        g.strokePath (arrow, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

juce::Font CustomComboBoxUI::getComboBoxFont (juce::ComboBox& box)
{
    // Boxes up to 14 high get 85 % of their height, so 10 gives 8.5; a box of 20 would give 17 and
    // is held at 12.
    return juce::Font (juce::jmin ((float) box.getHeight() * 0.85f, 12.0f));
}
