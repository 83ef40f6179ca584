#include "editor/EditorZoom.h"

namespace EditorZoom
{
juce::PopupMenu sizesMenu (float currentZoom, int firstItemId)
{
    juce::PopupMenu menu;
    for (const auto percent : percents)
        menu.addItem (firstItemId + percent, juce::String (percent) + "%", true, toPercent (currentZoom) == percent);
    return menu;
}

void addAlwaysOpenItem (juce::PopupMenu& menu, float currentZoom, int savedDefaultPercent, int firstItemId)
{
    menu.addItem (firstItemId + alwaysOpenItem, "Always Open at This Zoom", true, toPercent (currentZoom) == savedDefaultPercent);
}
}
