#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>

// The player's MIDI map: which controller number moves which parameter. One number moves one
// parameter and a parameter answers to one number. The map's life (learning from the window,
// forgetting, the saved state, the player's default in the settings file, morvella-render and
// Python) goes through this class; the audio thread only reads a fixed table of 128 atomics.
//
// A learned controller sets its parameter across the whole normalised range (value / 127);
// switches, choices and integers land on their nearest step. The host hears of the change from
// the message thread (a timer here), since telling it takes the framework's listener locks,
// which the audio thread must not take; where no message loop runs (the renderer, Python) the
// value still changes at once, only nobody is told.
class MidiLearn : private juce::Timer,
                  private juce::AsyncUpdater
{
public:
    static constexpr int numControllers = 128;

    // Controller number to parameter ID (1 and up).
    using Map = std::map<int, int>;

    explicit MidiLearn (juce::AudioProcessor&);
    ~MidiLearn() override;

    // Empty when the number can be learned, otherwise why not ("CC 64 is the sustain pedal"):
    // numbers that mean something to the instrument or to the MIDI protocol, and numbers that
    // are no controller number at all.
    static juce::String refusal (int controller);

    //==============================================================================
    // Message thread (or any thread but the audio thread, one at a time).

    // Gives the controller to the parameter; the number leaves any parameter that had it, and
    // the parameter leaves any number it had. Fails, changing nothing, on a refused number or an
    // unknown ID.
    juce::Result assign (int controller, int parameterId);
    void forget (int controller);
    void clear();

    // All or nothing: a map with a refused number or an unknown ID, or with one parameter under
    // two numbers, changes nothing and says why.
    juce::Result setMap (const Map&);
    Map getMap() const;

    int controllerOf (int parameterId) const noexcept;   // -1 when it has none
    int parameterOf (int controller) const noexcept;     // 0 when the number is free

    // Waits for the next controller that moves (on the audio thread) and gives it to the
    // parameter. A refused number is not taken: learning goes on and refusedWhileLearning()
    // names it.
    void startLearning (int parameterId);
    void cancelLearning();
    int getLearningParameter() const noexcept { return learning.load(); }   // 0 when not learning
    int refusedWhileLearning() const noexcept { return lastRefused.load(); } // -1 when none

    // Told on the message thread after every change of the map and of the learning state (a
    // change made on another thread, such as a host restoring a state, is told a moment later).
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void midiMapChanged() = 0;
    };
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    //==============================================================================
    // The map as XML: <midiMap><controller number="74" parameter="38"/>...</midiMap>, a child of
    // the saved state (absent when the map is empty) and of the settings file. Reading takes the
    // entries it can use and skips the rest, so a damaged file never stops a project loading.
    static constexpr const char* tag = "midiMap";
    static std::unique_ptr<juce::XmlElement> toXml (const Map&);
    static Map fromXml (const juce::XmlElement& mapElement, int numParameters);

    // The state's child: written when the map holds anything; a state without one empties it.
    void writeToState (juce::XmlElement& state) const;
    void readFromState (const juce::XmlElement& state);

    //==============================================================================
    // Audio thread: one MIDI event. Allocates nothing, takes no lock.
    void handle (const juce::uint8* data, int numBytes) noexcept
    {
        if (numBytes < 3 || (data[0] & 0xf0) != 0xb0 || ! listening.load (std::memory_order_relaxed))
            return;
        handleController (data[1] & 0x7f, data[2] & 0x7f);
    }

    // Whether handle() has anything to do: a map or a learning in progress.
    bool isListening() const noexcept { return listening.load (std::memory_order_relaxed); }

    // Tells the host and listeners of the parameters learned controllers moved, closes gestures
    // that went quiet and finishes a learning: what the timer does. Message thread.
    void flush();

private:
    void handleController (int controller, int value) noexcept;
    void timerCallback() override { flush(); }
    void handleAsyncUpdate() override;
    void changed();
    void updateListening();
    juce::AudioProcessorParameter* parameter (int parameterId) const noexcept;
    int numParameters() const noexcept;

    juce::AudioProcessor& processor;

    // Parameter ID per controller number, 0 for none. Written only by the message thread.
    std::array<std::atomic<int>, numControllers> table {};
    std::atomic<bool> listening { false };

    std::atomic<int> learning { 0 };       // the parameter waiting for a controller
    std::atomic<int> caught { -1 };        // controller * 1024 + parameter ID, taken by flush()
    std::atomic<int> lastRefused { -1 };

    // One bit per parameter that a controller moved since the last flush.
    static constexpr int maximumParameters = 256;
    std::array<std::atomic<juce::uint64>, maximumParameters / 64> moved {};

    // Message thread: flushes left until a parameter's gesture ends (about 0.3 s of quiet).
    std::array<int, maximumParameters> gestureFlushes {};
    static constexpr int gestureQuietFlushes = 10;

    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearn)
};
