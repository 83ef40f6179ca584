#include "editor/Manual.h"

namespace
{
    // A folder holds the manual when it has the front page and the pages beside it.
    bool isManual (const juce::File& folder)
    {
        return folder.getChildFile ("index.html").existsAsFile() && folder.getChildFile ("parameters.html").existsAsFile();
    }
}

juce::File Manual::find (const juce::File& program, const juce::File& installed)
{
    // The deepest the program sits below the folder that holds the manual: a VST3 bundle's
    // library, build/release/Morvella_artefacts/Release/VST3/Morvella.vst3/Contents/x86_64-linux/.
    constexpr int deepest = 7;

    auto folder = program.getParentDirectory();
    for (int level = 0; level < deepest && folder != folder.getParentDirectory(); ++level)
    {
        for (const auto& candidate : { folder.getChildFile ("manual"), folder.getChildFile ("share/doc/morvella/manual") })
            if (isManual (candidate))
                return candidate.getChildFile ("index.html");
        folder = folder.getParentDirectory();
    }

    if (isManual (installed))
        return installed.getChildFile ("index.html");
    return {};
}

juce::File Manual::find()
{
    return find (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                 juce::File ("/usr/share/doc/morvella/manual"));
}

bool Manual::open()
{
    const auto page = find();
    return page != juce::File() && juce::URL (page).launchInDefaultBrowser();
}
