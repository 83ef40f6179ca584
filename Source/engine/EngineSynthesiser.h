#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <memory>
#include "tuning/Tuning.h"

// The synthesiser that plays Morvella's one voice. It adds a note memory to the stock
// juce::Synthesiser so that releasing the newest key returns to a key still held, and hands
// the voice the note-start context (last controller of the channel, pressed keys, previous note).
class EngineSynthesiser : public juce::Synthesiser
{
public:
    // 1 = releasing the most recent key restarts the key held before it. Set by the processor's prepare.
    static std::atomic<int> returnToHeldNote;

    ~EngineSynthesiser() override;

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    // Which held key sounds: the catalogue's "Voicing | Note Priority" choices, in their order.
    enum class NotePriority { last, low, high, first };

    // The parameter is read at every key event; without one the priority is "Last".
    void setNotePriorityParameter (juce::AudioParameterChoice* parameter) noexcept { notePriorityParameter = parameter; }
    NotePriority getNotePriority() const noexcept;

    // MPE: the switch, the member channels' bend range (semitones), and the wheel ranges that
    // the master channel's bend uses. An RPN 0 on the audio thread sets the ranges by
    // parameter value alone; takeRangesSetByMidi() says which, for the host to be told.
    void setMpeParameters (juce::AudioParameterBool* mpe, juce::AudioParameterInt* memberBendRange,
                           juce::AudioParameterFloat* pbPlus, juce::AudioParameterFloat* pbMinus) noexcept;
    bool isMpeOn() const noexcept { return mpeParameter != nullptr && mpeParameter->get(); }

    enum RangeSetByMidi { memberBendRangeSet = 1, masterBendRangeSet = 2 };
    int takeRangesSetByMidi() noexcept { return rangesSetByMidi.exchange (0); }

    // The zones in force with MPE on: the lower zone over every channel until a configuration
    // message (RPN 6) says otherwise. Kept while MPE is off, for when it goes on again.
    const juce::MPEZoneLayout& getZoneLayout() const noexcept { return zoneLayout; }

    // Message thread: the table every later key event plays from (null: standard tuning). The
    // audio thread takes it at its next key event without waiting; tables it has let go of are
    // freed here, on the next call, or when the synthesiser goes.
    void setTuningTable (std::unique_ptr<tuning::Table> table);

    // The table in force on the audio thread (null: standard tuning).
    const tuning::Table* getTuningTable() const noexcept { return activeTuning != nullptr ? activeTuning->table.get() : nullptr; }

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

    juce::AudioParameterChoice* notePriorityParameter = nullptr;

    juce::AudioParameterBool* mpeParameter = nullptr;
    juce::AudioParameterInt* memberBendRangeParameter = nullptr;
    juce::AudioParameterFloat* pbPlusParameter = nullptr;
    juce::AudioParameterFloat* pbMinusParameter = nullptr;
    std::atomic<int> rangesSetByMidi { 0 };

    juce::MPEZoneLayout zoneLayout { juce::MPEZone (juce::MPEZone::Type::lower, 15) };
    juce::MidiRPNDetector rpnDetector;

    // Each channel's latest expression, for the note that starts or returns there.
    static constexpr std::array<int, 16> centredWheels() { std::array<int, 16> a {}; for (auto& w : a) w = 8192; return a; }
    std::array<int, 16> channelWheel = centredWheels(), channelPressure {}, channelTimbre {};

    // The zone that uses the channel as master or member; an inactive zone for any other.
    juce::MPEZone zoneOf (int midiChannel) const noexcept;
    // The channel the voice sounds on (0: none).
    int voiceChannel() const noexcept;
    // The bend of a note on the channel: the master channel's by the wheel ranges, plus, on a
    // member channel, its own by the member range.
    float mpeBend (const juce::MPEZone&, int midiChannel) const noexcept;
    void applyChannelExpression (int midiChannel);
    // Returns true when the event was handled in full.
    bool handleMpeController (int midiChannel, int number, int value);
    void handleRpn (const juce::MidiRPNMessage&);
    void updateVoiceBend (const juce::MPEZone&);

    // A published tuning; a null table is standard tuning.
    struct TuningSlot
    {
        std::unique_ptr<tuning::Table> table;
    };

    std::atomic<TuningSlot*> pendingTuning { nullptr };
    TuningSlot* activeTuning = nullptr;   // audio thread only

    // Slots the audio thread has let go of, freed by the message thread. Every publication
    // empties it first and the audio thread retires at most one slot per publication.
    static constexpr int retiredCapacity = 8;
    std::array<TuningSlot*, retiredCapacity> retiredTunings {};
    juce::AbstractFifo retiredFifo { retiredCapacity };

    void takePendingTuning() noexcept;
    void freeRetiredTunings();

    // Keys whose note-on the tuning left unmapped: their note-off is dropped as well.
    std::array<bool, 128> silencedKeys {};

    bool isUnmapped (int noteNumber) const noexcept;
    void appendHeldNote (const HeldNote&) noexcept;
    void removeHeldNote (int index) noexcept;
    void releaseKey (const juce::MidiMessage&);

    void pressKeyByPriority (const juce::MidiMessage&, NotePriority);
    void releaseKeyByPriority (const juce::MidiMessage&, NotePriority);
    int chooseHeldNote (NotePriority) const noexcept;
    bool voiceHoldsKey (int noteNumber) const noexcept;
};
