#pragma once

// The panels' knob and menu look. Until the look-and-feel classes are part of the build, plain
// V4 stand-ins with the same names keep the panels compiling; they disappear by themselves
// once the real headers exist.

#include <juce_gui_basics/juce_gui_basics.h>

#if __has_include("lookandfeel/CustomSliderUI.h")
 #include "lookandfeel/CustomSliderUI.h"
#else
class CustomSliderUI : public juce::LookAndFeel_V4 {};
#endif

#if __has_include("lookandfeel/CustomComboBoxUI.h")
 #include "lookandfeel/CustomComboBoxUI.h"
#else
class CustomComboBoxUI : public juce::LookAndFeel_V4 {};
#endif
