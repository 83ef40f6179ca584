#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look and feel the whole window falls back on (labels, buttons, the keyboard, tooltips,
// pop-up menus, alert windows), and the one through which the toolkit resolves every font, even
// for components with a look and feel of their own: the V4 look with Morvella's own typeface.
// The window's text is in the default sans-serif, Arial by design. Left to the system, that is
// whichever family a machine happens to have first, with other widths, so a label would fit on
// one machine and be cut on another. Liberation Sans has Arial's metrics and is compiled in.
class WindowLookAndFeelUI : public juce::LookAndFeel_V4
{
public:
    // Becomes the toolkit's default look and feel for as long as it lives.
    WindowLookAndFeelUI();
    ~WindowLookAndFeelUI() override;

    // The embedded face for the default sans-serif and for "Arial" (bold for any bold style,
    // upright for italic: the window draws no italics); any other family as the base class does.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    juce::Typeface::Ptr getEmbeddedTypeface (bool bold) const { return bold ? boldFace : regularFace; }

private:
    juce::Typeface::Ptr regularFace, boldFace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowLookAndFeelUI)
};

// One WindowLookAndFeelUI for every open window of every instance in the process: the first
// holder creates it, the last one to go deletes it and so gives the toolkit its own default back.
// The editor and every panel hold one ahead of their widgets, so it outlives all that use it.
using SharedWindowLookAndFeel = juce::SharedResourcePointer<WindowLookAndFeelUI>;
