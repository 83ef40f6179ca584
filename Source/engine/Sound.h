#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <bitset>
#include "engine/DiagnosticLog.h"

// Decides which notes and channels the voice accepts.
class Sound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int midiNoteNumber) override
    {
        DiagnosticLog::getInstance().write ("[appliesToNote] MidiNoteNumber: %d", midiNoteNumber);
        return juce::isPositiveAndBelow (midiNoteNumber, 128) && notes[(size_t) midiNoteNumber];
    }

    bool appliesToChannel (int midiChannel) override
    {
        DiagnosticLog::getInstance().write ("[appliesToChannel] MidiChannel: %d", midiChannel);
        // Channels count from 1, bits from 0: channel 16 reads bit 15, while channel 0 becomes -1
        // and fails the range test before indexing.
        return juce::isPositiveAndBelow (midiChannel - 1, 16) && channels[(size_t) (midiChannel - 1)];
    }

    void setAllNotes (bool on) { on ? notes.set() : notes.reset(); }
    void setAllChannels (bool on) { on ? channels.set() : channels.reset(); }

private:
    std::bitset<128> notes;
    std::bitset<16> channels;
};
