#pragma once

#include <juce_core/juce_core.h>

// The manual's front page and how it opens. The copy that belongs to this build or
// installation comes first: a `manual` folder beside a folder the program (or the plug-in's
// library) lies in, as in the build tree, or `share/doc/morvella/manual` under an installation
// prefix; else the package's own /usr/share/doc/morvella/manual.
namespace Manual
{
    // index.html of the manual found from `program`, else `installed` when it exists, else an
    // empty File.
    juce::File find (const juce::File& program, const juce::File& installed);

    // The manual for this process: from its executable or plug-in library.
    juce::File find();

    // Opens it in the desktop's web browser; false when there is none or the browser did not start.
    bool open();
}
