#pragma once

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The engine's diagnostic lines leave the audio thread through here. A line is formatted
// straight into a preallocated slot of a lock-free queue and the caller returns at once; a
// writer thread prints the lines to stderr in their order and flushes. It looks every 20 ms
// while lines come and backs off to every 100 ms when none do, so that a loaded but idle
// plug-in does not wake its host's machine 50 times a second. A line that finds the
// queue full, or another audio thread writing at that moment, is dropped and counted: the
// audio thread never waits for a stderr pipe that a host has stopped reading.
class DiagnosticLog
{
public:
    static constexpr int capacity = 1024;     // lines waiting to be printed
    static constexpr int lineLength = 256;    // longest line kept, newline and terminator included

    // The writer's pauses between looks at the queue: the shortest while lines come, doubling
    // up to the longest while none do. The longest still empties a full queue ten times a second.
    static constexpr std::chrono::milliseconds shortestPause { 20 }, longestPause { 100 };

    // The one log of the process. Its first use starts the writer, so it must happen off the
    // audio thread (the voice's constructor takes care of that).
    static DiagnosticLog& getInstance();

    // Without the writer thread lines stay queued until flush() (for tests).
    explicit DiagnosticLog (bool runWriter = true);
    ~DiagnosticLog();

    // One line, printf-style; the newline is added. Never allocates, locks or waits.
    void write (const char* format, ...) noexcept __attribute__ ((format (printf, 2, 3)));

    // Lines written while disabled are neither queued nor counted.
    void setEnabled (bool shouldPrint) noexcept   { enabled.store (shouldPrint, std::memory_order_relaxed); }
    bool isEnabled() const noexcept               { return enabled.load (std::memory_order_relaxed); }

    std::uint64_t getDroppedLines() const noexcept { return dropped.load (std::memory_order_relaxed); }

    // Prints every line queued so far before returning. Not for the audio thread.
    void flush();

private:
    bool printQueuedLines();   // true when it printed anything

    juce::AbstractFifo fifo { capacity };
    std::array<std::array<char, lineLength>, capacity> lines {};

    // The queue has one writing end; a second audio thread (another plug-in instance) that
    // finds it taken drops its line.
    std::atomic_flag producing = ATOMIC_FLAG_INIT;
    std::atomic<std::uint64_t> dropped { 0 };
    std::atomic<bool> enabled { true };

    std::mutex printing;              // the writer thread and flush() share the reading end

    // Only the writer and the destructor use these: the audio thread never signals the writer.
    std::mutex pausing;
    std::condition_variable stopRequested;
    bool running = true;
    std::thread writer;

    JUCE_DECLARE_NON_COPYABLE (DiagnosticLog)
};
