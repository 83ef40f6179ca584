#include "EngineTestSupport.h"
#include "engine/DiagnosticLog.h"

#include <cstdio>

namespace
{
    // Sends stderr to a temporary file for the scope; text() reads what arrived.
    struct CapturedStderr
    {
        CapturedStderr()
        {
            std::fflush (stderr);
            saved = dup (2);
            const auto fd = open (file.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (fd, 2);
            close (fd);
        }

        ~CapturedStderr() { restore(); }

        void restore()
        {
            if (saved < 0)
                return;
            std::fflush (stderr);
            dup2 (saved, 2);
            close (saved);
            saved = -1;
        }

        juce::String text() { restore(); return file.getFile().loadFileAsString(); }

        // Waits (up to a generous bound) until the printed text contains `line`.
        bool waitFor (const juce::String& line)
        {
            for (int i = 0; i < 500; ++i)
            {
                if (file.getFile().loadFileAsString().contains (line))
                    return true;
                juce::Thread::sleep (10);
            }
            return false;
        }

        juce::TemporaryFile file;
        int saved = -1;
    };
}

TEST (DiagnosticLog, KeepsTheOrderAndDropsAndCountsWhatDoesNotFit)
{
    CapturedStderr captured;
    DiagnosticLog log (false); // no writer thread: nothing leaves the queue until flush()

    // The queue holds one line less than its slots.
    const auto kept = DiagnosticLog::capacity - 1;
    for (int i = 0; i < kept + 5; ++i)
        log.write ("[line] %d of %g", i, 0.5);

    EXPECT_EQ (log.getDroppedLines(), 5u);
    log.flush();

    const auto lines = juce::StringArray::fromLines (captured.text().trimEnd());
    ASSERT_EQ (lines.size(), kept);
    for (int i = 0; i < kept; ++i)
        ASSERT_EQ (lines[i], "[line] " + juce::String (i) + " of 0.5");

    // Room again once printed.
    log.write ("after");
    EXPECT_EQ (log.getDroppedLines(), 5u);
}

// The writer prints without being asked, also after it has backed off through a quiet stretch,
// and a log whose writer is pausing can still be destroyed with its last line printed.
TEST (DiagnosticLog, TheWriterPrintsOnItsOwnBeforeAndAfterAQuietStretch)
{
    CapturedStderr captured;
    {
        DiagnosticLog log;
        log.write ("[first] %d", 1);
        EXPECT_TRUE (captured.waitFor ("[first] 1\n"));

        // Long enough for the pause to reach its longest.
        juce::Thread::sleep ((int) (4 * DiagnosticLog::longestPause.count()));
        log.write ("[second] %d", 2);
        EXPECT_TRUE (captured.waitFor ("[second] 2\n"));

        log.write ("[last] %d", 3);
    }
    EXPECT_EQ (captured.text(), "[first] 1\n[second] 2\n[last] 3\n");
}

TEST (DiagnosticLog, DisabledLinesAreNeitherQueuedNorCounted)
{
    CapturedStderr captured;
    DiagnosticLog log (false);
    log.setEnabled (false);
    for (int i = 0; i < DiagnosticLog::capacity * 2; ++i)
        log.write ("quiet %d", i);
    log.flush();
    EXPECT_EQ (log.getDroppedLines(), 0u);
    EXPECT_TRUE (captured.text().isEmpty());
}

TEST (DiagnosticLog, LongLinesKeepTheirBeginning)
{
    CapturedStderr captured;
    DiagnosticLog log (false);
    const std::string longText (1000, 'x');
    log.write ("%s", longText.c_str());
    log.flush();
    EXPECT_EQ (captured.text(), juce::String (std::string ((size_t) DiagnosticLog::lineLength - 2, 'x')) + "\n");
}

// The note and controller handlers' lines, in the order they ran, through the process's log.
TEST (DiagnosticLog, VoiceAndSoundLinesKeepTheirText)
{
    enginetest::VoiceRig rig ([] (MorvellaAudioProcessor& p) { *p.controller1Parameters.ccNumber = 1; });
    auto& log = DiagnosticLog::getInstance();
    log.flush();

    CapturedStderr captured;
    log.setEnabled (true);
    rig.send (juce::MidiMessage::controllerEvent (1, 1, 64));
    rig.noteOn (60, 127);
    rig.send (juce::MidiMessage::pitchWheel (1, 16383));
    rig.send (juce::MidiMessage::controllerEvent (1, 1, 100));
    rig.send (juce::MidiMessage::channelPressureChange (1, 90));
    rig.noteOff (60);
    log.flush();
    log.setEnabled (false);

    const juce::StringArray expected {
        "[appliesToNote] MidiNoteNumber: 60",
        "[appliesToChannel] MidiChannel: 1",
        "[StartNote] midiNoteNumber: 60, velocity: 1, currentPitchWheelPosition: 8192, currentControllerNumber: 1, "
        "currentControllerValue: 64, numberOfPressedKeys: 1, previousNote: 0",
        "[pitchWheelMoved] pitchWheelValue: 16383",
        "[controllerMoved] newControllerNumber: 1, newControllerValue: 100",
        "[channelPressureChanged] newChannelPressureValue: 90",
        "[appliesToNote] MidiNoteNumber: 60",
        "[appliesToChannel] MidiChannel: 1",
        "[stopNote] allowTailOff: 1",
    };
    EXPECT_EQ (juce::StringArray::fromLines (captured.text().trimEnd()).joinIntoString ("\n"), expected.joinIntoString ("\n"));
}
