#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "engine/DiagnosticLog.h"

// Every test binary runs inside a JUCE GUI initialiser: the editor, fonts, timers and the
// message manager all need it, and it costs nothing for the pure DSP tests.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // The player's settings and presets of whoever runs the tests play no part, and the tests
    // write none of theirs.
    const auto home = juce::File::createTempFile ("morvella-test-home");
    for (const auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME" })
    {
        const auto folder = home.getChildFile (variable);
        folder.createDirectory();
        setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }
    struct Cleanup { juce::File folder; ~Cleanup() { folder.deleteRecursively(); } } cleanup { home };

    // Tens of thousands of note lines would bury a failure's message; a test that is about the
    // lines turns them on itself.
    DiagnosticLog::getInstance().setEnabled (false);
    return RUN_ALL_TESTS();
}
