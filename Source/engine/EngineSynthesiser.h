#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>

// The synthesiser that plays Morvella's one voice. It adds a note memory to the stock
// juce::Synthesiser so that releasing the newest key returns to a key still held.
class EngineSynthesiser : public juce::Synthesiser
{
public:
    // 1 = releasing the most recent key restarts the key held before it. Set by the processor's prepare.
    static std::atomic<int> returnToHeldNote;
};
