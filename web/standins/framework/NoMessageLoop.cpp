// The page has no message loop and the worklet no threads: the framework's native parts of both
// have no WebAssembly layer. Nothing reaches them (the processor's timers start only where a
// message manager exists), so these answer as a platform without either would.
#include <emscripten.h>
#include <juce_events/juce_events.h>

namespace juce
{
    bool MessageManager::postMessageToSystemQueue (MessageManager::MessageBase*) { return false; }
    bool Thread::createNativeThread (Priority) { return false; }
    void Thread::killThread() {}
}
