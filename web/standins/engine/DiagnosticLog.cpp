// The web build's diagnostic log: an audio worklet has no threads to print from (a std::thread
// aborts there), and the page has no stderr a player reads, so lines are not kept. The class is
// the engine's own (engine/DiagnosticLog.h); only its writer is left out.
#include "engine/DiagnosticLog.h"

DiagnosticLog& DiagnosticLog::getInstance()
{
    static DiagnosticLog log (false);
    return log;
}

DiagnosticLog::DiagnosticLog (bool)
{
    setEnabled (false);
}

DiagnosticLog::~DiagnosticLog() = default;

void DiagnosticLog::write (const char*, ...) noexcept
{
}

bool DiagnosticLog::printQueuedLines()
{
    return false;
}

void DiagnosticLog::flush()
{
}
