#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "engine/DiagnosticLog.h"

// Every test binary runs inside a JUCE GUI initialiser: the editor, fonts, timers and the
// message manager all need it, and it costs nothing for the pure DSP tests.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Tens of thousands of note lines would bury a failure's message; a test that is about the
    // lines turns them on itself.
    DiagnosticLog::getInstance().setEnabled (false);
    return RUN_ALL_TESTS();
}
