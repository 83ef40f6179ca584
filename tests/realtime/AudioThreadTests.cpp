// The audio thread never allocates, locks or waits. A watch on that thread (AudioThreadWatch)
// sees every such call while processBlock runs through a workout of everything a host and a
// player do at once: notes, legato, bends, controllers, pressure and pedals on the audio
// thread; parameter moves and state restores on a host thread; the editor open and the
// on-screen keyboard played on the message thread.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "AudioThreadWatch.h"
#include "plugin/PluginProcessor.h"
#include "engine/DiagnosticLog.h"
#include "Snapshot.h"

namespace
{
constexpr const char* sanitizerSkip =
    "this build's sanitizer replaces malloc and the pthread calls itself, so the watch is compiled out";

// Through pointers, so that the compiler cannot drop an allocation that is freed at once.
void* (*volatile mallocFunction) (size_t) = std::malloc;
void (*volatile freeFunction) (void*) = std::free;

TEST (AudioThreadWatch, CatchesEachKindOfCallOnTheArmedThreadOnly)
{
    if (! audiothreadwatch::isAvailable())
        GTEST_SKIP() << sanitizerSkip;

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    static pthread_mutex_t frameworkMutex = PTHREAD_MUTEX_INITIALIZER;
    audiothreadwatch::allowLocksTakenBy ([] { pthread_mutex_lock (&frameworkMutex); pthread_mutex_unlock (&frameworkMutex); });
    const int devNull = ::open ("/dev/null", O_WRONLY);
    ASSERT_GE (devNull, 0);
    std::vector<int> growing;
    std::unique_ptr<int> held;

    struct Case { const char* what; std::function<void()> call; bool caught; };
    const Case cases[] = {
        { "malloc and free", [] { freeFunction (mallocFunction (64)); }, true },
        { "operator new", [&held] { held.reset (new int (3)); }, true },
        { "a growing vector", [&growing] { growing.resize (growing.size() + 1000); }, true },
        { "a mutex", [&mutex] { pthread_mutex_lock (&mutex); pthread_mutex_unlock (&mutex); }, true },
        { "an allowed mutex", [] { pthread_mutex_lock (&frameworkMutex); pthread_mutex_unlock (&frameworkMutex); }, false },
        { "write", [devNull] { [[maybe_unused]] auto n = ::write (devNull, "x", 1); }, true },
        // "%.0d" of 0 prints nothing, and unlike an empty string the compiler keeps the call.
        { "fprintf to stdout", [] { std::fprintf (stdout, "%.0d", 0); }, true },
        { "a sleep", [] { std::this_thread::sleep_for (std::chrono::microseconds (1)); }, true },
        { "arithmetic", [] { volatile float x = 1.0f; x = x * 3.0f; }, false },
        // The engine's diagnostic lines leave through a queue; stderr is no exception.
        { "fprintf and fflush on stderr", [] { std::fprintf (stderr, "%.0d", 0); std::fflush (stderr); }, true },
    };

    for (const auto& c : cases)
    {
        audiothreadwatch::reset();
        {
            audiothreadwatch::ScopedArm arm;
            c.call();
        }
        EXPECT_EQ (audiothreadwatch::numViolations() > 0, c.caught) << c.what << "\n" << audiothreadwatch::report();
    }

    // Another thread's calls are its own business while this one is armed.
    std::atomic<bool> go { false }, done { false };
    std::thread other ([&go, &done]
    {
        while (! go)
            ;
        freeFunction (mallocFunction (64));
        done = true;
    });

    audiothreadwatch::reset();
    {
        audiothreadwatch::ScopedArm arm;
        go = true;
        while (! done)
            ;
    }
    other.join();
    EXPECT_EQ (audiothreadwatch::numViolations(), 0) << audiothreadwatch::report();

    ::close (devNull);
}

//==============================================================================
// The player's part: what each block of the workout carries. Events land inside the block
// whatever its length; the pattern repeats every 64 blocks.
void addWorkoutEvents (juce::MidiBuffer& midi, int block, int numSamples, juce::Random& random)
{
    const auto at = [numSamples] (int position) { return juce::jmin (position, numSamples - 1); };
    const auto step = block % 64;
    const auto round = block / 64;

    switch (step)
    {
        case 0:  midi.addEvent (juce::MidiMessage::noteOn (1, 48 + round % 12, (juce::uint8) 100), at (0)); break;
        case 6:  midi.addEvent (juce::MidiMessage::noteOn (1, 55, (juce::uint8) 80), at (17)); break;   // overlapping: legato
        case 14: midi.addEvent (juce::MidiMessage::noteOff (1, 55), at (40)); break;                     // back to the held key
        case 20: midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), at (3)); break;         // sustain pedal
        case 22: midi.addEvent (juce::MidiMessage::noteOff (1, 48 + round % 12), at (90)); break;
        case 26: midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), at (5)); break;
        case 30:
            // A chord in one block, then its notes off in another, one of them as velocity 0.
            midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 127), at (0));
            midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 64), at (64));
            midi.addEvent (juce::MidiMessage::noteOn (2, 67, (juce::uint8) 1), at (128));
            break;
        case 36:
            midi.addEvent (juce::MidiMessage::noteOff (2, 67), at (0));
            midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 0), at (1));
            midi.addEvent (juce::MidiMessage::noteOff (2, 60, (juce::uint8) 30), at (2));
            break;
        case 40: midi.addEvent (juce::MidiMessage::noteOn (16, 127, (juce::uint8) 90), at (10)); break;
        case 44: midi.addEvent (juce::MidiMessage::allNotesOff (16), at (0)); break;
        case 46: midi.addEvent (juce::MidiMessage::noteOn (1, 0, (juce::uint8) 90), at (10)); break;
        case 50: midi.addEvent (juce::MidiMessage::allSoundOff (1), at (0)); break;
        case 52:
            // MPE (on in one of the host's states): a zone configuration, a bend range, then a
            // note on a member channel with its own bend, pressure and CC 74, and the master's pedal.
            for (const auto& [channel, number, value] : { std::tuple { 1, 6, 1 + round % 15 }, { 3, 0, 12 + round % 36 }, { 1, 0, 2 + round % 12 } })
            {
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 101, 0), at (1));
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 100, number), at (1));
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 6, value), at (1));
            }
            midi.addEvent (juce::MidiMessage::pitchWheel (3, random.nextInt (16384)), at (2));
            midi.addEvent (juce::MidiMessage::channelPressureChange (3, random.nextInt (128)), at (2));
            midi.addEvent (juce::MidiMessage::controllerEvent (3, 74, random.nextInt (128)), at (2));
            midi.addEvent (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 100), at (3));
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), at (4));
            break;
        case 56:
            midi.addEvent (juce::MidiMessage::pitchWheel (3, random.nextInt (16384)), at (0));
            midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), at (1));
            midi.addEvent (juce::MidiMessage::controllerEvent (3, 74, random.nextInt (128)), at (2));
            midi.addEvent (juce::MidiMessage::noteOff (3, 62), at (3));
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), at (4));
            break;
        default: break;
    }

    // A dense stream of bends, pressure and both assignable controllers under everything.
    for (int i = 0; i < 6; ++i)
    {
        const auto position = at (random.nextInt (juce::jmax (1, numSamples)));
        switch (i % 3)
        {
            case 0:  midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), position); break;
            case 1:  midi.addEvent (juce::MidiMessage::channelPressureChange (1, random.nextInt (128)), position); break;
            default:
            {
                // Both assignable controllers, and two learned numbers (a float and a choice).
                static constexpr int numbers[] = { 1, 2, 20, 21 };
                midi.addEvent (juce::MidiMessage::controllerEvent (1, numbers[random.nextInt (4)], random.nextInt (128)), position);
                break;
            }
        }
    }
}

// The stock synthesiser keeps its lock protected; a member pointer named in a subclass reaches it.
struct SynthesiserLock : EngineSynthesiser
{
    static const juce::CriticalSection& of (const juce::Synthesiser& synthesiser)
    {
        return synthesiser.*(&SynthesiserLock::lock);
    }
};

void setPlain (MorvellaAudioProcessor& processor, int id, float value)
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[id - 1]);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

TEST (AudioThread, NeverAllocatesLocksOrWaitsThroughAWorkout)
{
    if (! audiothreadwatch::isAvailable())
        GTEST_SKIP() << sanitizerSkip;

    constexpr double rate = 48000.0;
    constexpr int maximumBlock = 256;
    const auto workoutTime = std::chrono::milliseconds (4000);

    // The voice's note lines are part of the audio thread's work: they must leave it without a write.
    DiagnosticLog::getInstance().setEnabled (true);

    MorvellaAudioProcessor processor;
    // Every source on, so the bends, pressure and controllers reach the sound.
    for (const auto& [id, value] : { std::pair<int, float> { 16, 1.0f }, { 69, 1.0f }, { 93, 1.0f }, { 104, 1.0f },
                                     { 117, 1.0f }, { 118, 1.0f }, { 129, 2.0f }, { 130, 1.0f }, { 2, 1.0f }, { 4, 120.0f } })
        setPlain (processor, id, value);
    processor.setRateAndBufferSizeDetails (rate, maximumBlock);
    processor.prepareToPlay (rate, maximumBlock);
    ASSERT_TRUE (processor.getMidiLearn().setMap ({ { 20, 35 }, { 21, 33 } }).wasOk());

    // Two states for the host to swap between: this one, and one with legato off, noise on, the
    // LFO's random wave, the "Low" note priority, MPE on and a tuning with unmapped keys, so that the
    // audio thread takes a new tuning table at every swap.
    juce::MemoryBlock legatoState, randomState;
    processor.getStateInformation (legatoState);
    for (const auto& [id, value] : { std::pair<int, float> { 2, 0.0f }, { 30, 1.0f }, { 70, 5.0f }, { 33, 2.0f }, { 143, 1.0f }, { 145, 1.0f } })
        setPlain (processor, id, value);
    ASSERT_TRUE (processor.setTuning ("Just\n5\n9/8\n5/4\n701.955\n5/3\n2/1\n",
                                      "6\n0\n120\n60\n69\n440.0\n5\n0\n1\nx\n2\n3\n4\n", "r.scl", "r.kbm").wasOk());
    processor.getStateInformation (randomState);
    processor.setStateInformation (legatoState.getData(), (int) legatoState.getSize());

    // The editor, open on the screen when there is one.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    const auto hasDisplay = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    if (hasDisplay)
    {
        installQuietX11ErrorHandler();
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }

    // The framework's synthesiser and keyboard state take one lock each in every block: the
    // synthesiser serialises its voice list with rendering, the keyboard state its keys with
    // the on-screen keyboard. These two, and no other lock, may be taken on the audio thread.
    audiothreadwatch::allowLocksTakenBy ([&processor]
    {
        const juce::ScopedLock synthesiserLock (SynthesiserLock::of (processor.getSynthesiser()));
        juce::MidiBuffer unchanged;
        processor.keyboardState.processNextMidiBuffer (unchanged, 0, 1, false);
    });

    audiothreadwatch::reset();
    std::atomic<bool> running { true };
    std::atomic<int> blocksRendered { 0 };
    std::atomic<float> loudest { 0.0f };

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, maximumBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (16384);   // as a host keeps its event buffer
        juce::Random random (17);
        const int blockSizes[] = { 256, 256, 128, 256, 37, 256, 1, 256, 200 };

        for (int block = 0; running.load(); ++block)
        {
            const auto numSamples = blockSizes[block % (int) std::size (blockSizes)];
            buffer.setSize (2, numSamples, false, false, true);
            buffer.clear();
            midi.clear();
            addWorkoutEvents (midi, block, numSamples, random);

            {
                audiothreadwatch::ScopedArm arm;
                processor.processBlock (buffer, midi);
            }

            loudest = juce::jmax (loudest.load(), buffer.getMagnitude (0, 0, numSamples));
            blocksRendered = block + 1;
            // About four times as fast as real time, so the other threads keep up with it.
            std::this_thread::sleep_for (std::chrono::microseconds ((int) (numSamples * 1.0e6 / rate / 4.0)));
        }
    });

    std::thread hostThread ([&]
    {
        juce::Random random (5);
        for (int tick = 0; running.load(); ++tick)
        {
            // Automation of anything but the output gain, and now and then a whole state.
            auto id = 1 + random.nextInt (142);
            if (id != 44)
                processor.getParameters()[id - 1]->setValueNotifyingHost (random.nextFloat());

            // Both engines, switched while notes sound.
            if (tick % 25 == 0)
                *processor.appendedVoicingParameters.engine = (tick / 25) % 2;

            if (tick % 40 == 0)
            {
                const auto& state = (tick / 40) % 2 == 0 ? randomState : legatoState;
                processor.setStateInformation (state.getData(), (int) state.getSize());
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });

    // The message thread: the editor's timers run, and keys are played on the on-screen keyboard.
    const auto end = std::chrono::steady_clock::now() + workoutTime;
    for (int key = 0; std::chrono::steady_clock::now() < end; ++key)
    {
        processor.keyboardState.noteOn (1, 72 + key % 5, 0.7f);
        testsupport::pumpMessages (60);
        processor.keyboardState.noteOff (1, 72 + key % 5, 0.0f);
        testsupport::pumpMessages (40);
    }

    running = false;
    audioThread.join();
    hostThread.join();
    editor.reset();

    EXPECT_GT (blocksRendered.load(), 500);
    EXPECT_GT (loudest.load(), 0.01f);
    EXPECT_EQ (audiothreadwatch::numViolations(), 0) << audiothreadwatch::report();
    std::printf ("%d blocks; %d framework lock(s) let through%s\n", blocksRendered.load(),
                 audiothreadwatch::numAllowed(), hasDisplay ? "; editor on screen" : "; no display: editor off screen");
}
}
