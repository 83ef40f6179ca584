/*
 * Restyles JUCE's LookAndFeel_V4 menus with three fixed colours, while separators and highlighted
 * text still take theirs from the look-and-feel's colour table.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The combo boxes of the panels: dark grey pop-up menus and a font that never outgrows 12.
class CustomComboBoxUI : public juce::LookAndFeel_V4
{
public:
    // ARGB with full alpha, the form juce::Colour takes.
    static constexpr juce::uint32 menuBackgroundColour = 0xff272727;
    static constexpr juce::uint32 highlightedItemColour = 0xff34373f;
    // Used for items without a colour of their own, unless they are highlighted and active.
    static constexpr juce::uint32 defaultItemTextColour = 0xff9f9f9f;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;
};
