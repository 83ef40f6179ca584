#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
    // Folder that receives the pictures and files the tests produce for review.
    juce::File outputDirectory();

    // Renders a component (no display needed) and writes it as <outputDirectory>/<name>.png.
    // Returns the written file.
    juce::File saveSnapshot (juce::Component& component, const juce::String& name);

    // Runs the message loop for the given time, so timers fire.
    void pumpMessages (int milliseconds);
}

// Xlib's default error handler ends the process on harmless errors seen under Xvfb with no
// window manager; this replaces it with one that ignores them.
void installQuietX11ErrorHandler();
