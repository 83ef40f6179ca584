// Draws the window and each of its panels, as the editor itself paints them, into PNGs for the
// manual: window.png, each module panel and each destination page, at 100 % and at 200 % for
// high-density screens (name@2x.png).
// Usage: morvella-manual-pictures <output folder> [factory preset for the window, "Category/Name"]

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "panels/SideDestinationsComponents.h"
#include "presets/FactoryPresets.h"

#include <iostream>

namespace
{
// The editor's first sixteen children are the module panels, in this order.
const char* const moduleNames[] = { "voicing", "glide", "oscillator-1", "oscillator-2", "oscillator-3",
                                    "oscillator-4", "filter", "output", "envelope-1", "envelope-2", "lfo",
                                    "pitchwheel", "velocity", "aftertouch", "controller-1", "controller-2" };

// The pages of the left and the right switcher, in page order.
const char* const pageNames[2][3] = { { "envelope-2-destinations", "velocity-destinations", "controller-1-destinations" },
                                      { "lfo-destinations", "aftertouch-destinations", "controller-2-destinations" } };

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// Lets the panels' 50 ms refresh pull the parameters in, as a player would see them.
void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (250); }

juce::String suffix (int percent) { return percent == 100 ? juce::String() : "@" + juce::String (percent / 100) + "x"; }

bool drawAtZoom (MorvellaAudioProcessor& processor, const juce::File& folder, int percent)
{
    MorvellaAudioProcessorEditor editor (processor);
    editor.setZoom ((float) percent / 100.0f);
    settle();

    auto ok = true;
    auto write = [&] (const juce::Image& image, const juce::String& name)
    {
        const auto file = folder.getChildFile (name + suffix (percent) + ".png");
        if (! writePng (image, file))
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            ok = false;
        }
        else
            std::cout << file.getFileName() << "\n";
    };

    auto snapshot = [&] { return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f); };
    auto region = [&] (const juce::Image& whole, juce::Component& part)
    {
        // The panels sit under a scale transform: their bounds in the window's own pixels.
        const auto area = editor.getLocalArea (&part, part.getLocalBounds()).getIntersection (whole.getBounds());
        return whole.getClippedImage (area).createCopy();
    };

    auto window = snapshot();
    write (window, "window");

    for (int i = 0; i < (int) std::size (moduleNames); ++i)
        write (region (window, *editor.getChildComponent (i)), juce::String ("panel-") + moduleNames[i]);

    // The two switchers follow the module panels; each page is shown with its arrows, as the
    // player steps through them.
    for (int side = 0; side < 2; ++side)
    {
        auto* switcher = dynamic_cast<SideDestinationsComponent*> (editor.getChildComponent ((int) std::size (moduleNames) + side));
        if (switcher == nullptr)
        {
            std::cerr << "the editor's children are not in the expected order\n";
            return false;
        }

        // The processor remembers the page last shown: back to the first one.
        while (switcher->getCurrentPage() > 0)
        {
            switcher->getArrow (switcher->getCurrentPage() == 2 ? SideDestinationsComponent::backFromPage2
                                                                : SideDestinationsComponent::backFromPage1).triggerClick();
            settle();
        }

        for (int page = 0; page < 3; ++page)
        {
            if (page > 0)
            {
                switcher->getArrow (page == 1 ? SideDestinationsComponent::nextFromPage0
                                              : SideDestinationsComponent::nextFromPage1).triggerClick();
                settle();
            }

            if (switcher->getCurrentPage() != page)
            {
                std::cerr << "page " << page << " of side " << side << " did not show\n";
                return false;
            }
            write (region (snapshot(), *switcher), juce::String ("page-") + pageNames[side][page]);
        }
    }

    return ok;
}
}

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::cerr << "usage: morvella-manual-pictures <output folder> [Category/Name]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    MorvellaAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    if (argc == 3)
    {
        const juce::String key (argv[2]);
        const auto& presets = FactoryPresets::all();
        const auto found = std::find_if (presets.begin(), presets.end(), [&] (const auto& p) { return p.key() == key; });
        if (found == presets.end())
        {
            std::cerr << "no factory preset " << key << "\n";
            return 2;
        }
        processor.loadPreset (*found);
    }

    auto ok = true;
    for (const auto percent : { 100, 200 })
        ok = drawAtZoom (processor, folder, percent) && ok;

    processor.releaseResources();
    return ok ? 0 : 1;
}
