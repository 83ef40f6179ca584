#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The window's zoom: the sizes a player picks from, and the menu that offers them. The
// layout itself is only ever given at 100 %; every other size is that layout under a scale.
namespace EditorZoom
{
    constexpr std::array<int, 6> percents { 75, 100, 125, 150, 175, 200 };
    constexpr int minimumPercent = 75, maximumPercent = 200, defaultPercent = 100;

    constexpr bool isValidPercent (int percent) { return percent >= minimumPercent && percent <= maximumPercent; }

    // The sizes, the current one ticked (the nearest whole percent, after a dragged resize), and
    // "Always Open at This Zoom", ticked when the current zoom is already the saved default.
    // Item IDs: the percent for a size, alwaysOpenItem for the default, both plus firstItemId
    // where the menu lives inside another.
    constexpr int alwaysOpenItem = 1000;
    juce::PopupMenu sizesMenu (float currentZoom, int firstItemId = 0);
    void addAlwaysOpenItem (juce::PopupMenu&, float currentZoom, int savedDefaultPercent, int firstItemId = 0);

    inline int toPercent (float zoom) { return juce::roundToInt (zoom * 100.0f); }
}
