#pragma once

#include <cstddef>
#include <string>

// Catches, on one armed thread, every call that may allocate, lock or wait: the malloc family,
// operator new and delete, mutex and condition waits, sleeps, and writes to files, pipes and
// the standard streams. This program replaces those functions for its whole process; on other
// threads, and while nothing is armed, they only pass the call on.
namespace audiothreadwatch
{
    // False in builds whose sanitizer replaces the same functions (AddressSanitizer,
    // ThreadSanitizer): there the watch is compiled out and sees nothing.
    bool isAvailable() noexcept;

    // Arms and disarms the calling thread.
    void arm() noexcept;
    void disarm() noexcept;

    struct ScopedArm
    {
        ScopedArm() noexcept { arm(); }
        ~ScopedArm() { disarm(); }
    };

    // Runs `takeLocks` on the calling thread and lets the armed thread take, from then on, the
    // mutexes it locked: for locks that the framework's own classes take inside every block.
    // Counted with the allowed calls; kept until the end of the process.
    void allowLocksTakenBy (void (*takeLocks) (void*), void* context) noexcept;

    template <typename Function>
    void allowLocksTakenBy (Function&& takeLocks) noexcept
    {
        allowLocksTakenBy ([] (void* f) { (*static_cast<Function*> (f)) (); }, &takeLocks);
    }

    // Forgets everything caught so far.
    void reset() noexcept;

    // Calls caught while armed, and the allowed ones among them (see the .cpp).
    int numViolations() noexcept;
    int numAllowed() noexcept;

    // One line per distinct kind and call site, with the call's stack, for a failure message.
    std::string report (int maxStacks = 20);
}
