#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>

// The synthesiser that plays Morvella's one voice. It adds a note memory to the stock
// juce::Synthesiser so that releasing the newest key returns to a key still held, and hands
// the voice the note-start context (last controller of the channel, pressed keys, previous note).
class EngineSynthesiser : public juce::Synthesiser
{
public:
    // 1 = releasing the most recent key restarts the key held before it. Set by the processor's prepare.
    static std::atomic<int> returnToHeldNote;

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    // A key held down, oldest first in the held-note list.
    struct HeldNote
    {
        int channel = 1;
        int noteNumber = 0;
        int velocity = 0; // the data byte
    };

    // The list lives in fixed storage; a full list (only note-ons that never get their
    // note-off) forgets its oldest entry.
    static constexpr int heldNoteCapacity = 2048;

    int numberOfPressedKeys = 0;
    int previousNote = 0;
    std::array<int, 16> currentControllerNumber {};
    std::array<int, 16> currentControllerValue {};

    int getNumHeldNotes() const noexcept { return numHeldNotes; }
    const HeldNote& getHeldNote (int index) const noexcept { return heldNotes[(size_t) index]; }

protected:
    void handleMidiEvent (const juce::MidiMessage&) override;

    // With one voice, the voice to steal is that voice. The stock search frees and refills a
    // list and takes a lock for every stolen note, on the audio thread.
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound*, int midiChannel, int midiNoteNumber) const override;

private:
    std::array<HeldNote, heldNoteCapacity> heldNotes {};
    int numHeldNotes = 0;

    void appendHeldNote (const HeldNote&) noexcept;
    void removeHeldNote (int index) noexcept;
    void releaseKey (const juce::MidiMessage&);
};
