#pragma once

#include <atomic>

namespace engine
{
    // The host's tempo in beats per minute, one value for the whole process: the processor's
    // audio callback writes it before the synthesiser runs and the LFO reads it. 120 until a
    // host reports a tempo.
    inline std::atomic<float> hostTempo { 120.0f };
}
