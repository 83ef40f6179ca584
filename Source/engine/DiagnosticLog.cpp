#include "engine/DiagnosticLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

DiagnosticLog& DiagnosticLog::getInstance()
{
    static DiagnosticLog log;
    return log;
}

DiagnosticLog::DiagnosticLog (bool runWriter)
{
    if (! runWriter)
        return;

    writer = std::thread ([this]
    {
        // Polled rather than signalled: waking a waiting thread takes a lock on the writing side.
        auto pause = shortestPause;
        std::unique_lock<std::mutex> lock (pausing);

        while (running)
        {
            lock.unlock();
            // With nothing queued the pause goes from 20 to 40, 80 and then 100 ms; a printed line
            // sets it back to 20.
            pause = printQueuedLines() ? shortestPause : std::min (pause * 2, longestPause);
            lock.lock();

            // The destructor cuts a pause short.
            stopRequested.wait_for (lock, pause, [this] { return ! running; });
        }
    });
}

DiagnosticLog::~DiagnosticLog()
{
    {
        const std::lock_guard<std::mutex> lock (pausing);
        // Changed under the mutex, so it cannot slip between the writer's check and its wait and
        // miss the wake-up.
        running = false;
    }
    stopRequested.notify_all();

    if (writer.joinable())
        writer.join();

    // Prints what was queued after the writer's last look, or everything when no writer ran.
    printQueuedLines();
}

void DiagnosticLog::write (const char* format, ...) noexcept
{
    if (! isEnabled())
        return;

    if (producing.test_and_set (std::memory_order_acquire))
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    if (fifo.getFreeSpace() == 0)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
    }
    else
    {
        // The slot becomes readable when scope ends, after the text is complete and before
        // producing is cleared.
        const auto scope = fifo.write (1);
        auto& line = lines[(size_t) scope.startIndex1];

        va_list args;
        va_start (args, format);
        const auto length = std::vsnprintf (line.data(), line.size() - 1, format, args);
        va_end (args);

        // A line too long for its slot keeps its beginning.
        const auto end = length < 0 ? 0 : std::min (length, (int) line.size() - 2);
        // A 300-character line keeps 254, its newline at index 254 and terminator at 255; a
        // formatting error leaves only the newline.
        line[(size_t) end] = '\n';
        line[(size_t) end + 1] = '\0';
    }

    producing.clear (std::memory_order_release);
}

bool DiagnosticLog::printQueuedLines()
{
    const std::lock_guard<std::mutex> lock (printing);
    auto printedAny = false;

    // Looks again after each batch, since lines may arrive during printing.
    for (auto ready = fifo.getNumReady(); ready > 0; ready = fifo.getNumReady())
    {
        const auto scope = fifo.read (ready);

        for (int i = 0; i < scope.blockSize1; ++i)
            std::fputs (lines[(size_t) (scope.startIndex1 + i)].data(), stderr);

        for (int i = 0; i < scope.blockSize2; ++i)
            std::fputs (lines[(size_t) (scope.startIndex2 + i)].data(), stderr);

        printedAny = true;
    }

    if (printedAny)
        std::fflush (stderr);

    return printedAny;
}

void DiagnosticLog::flush()
{
    printQueuedLines();
}
