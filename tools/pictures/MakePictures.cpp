// Draws every picture of the editor and writes it as a PNG into the given folder
// (normally Resources/), or with --icon the Standalone's icon theme (normally packaging/icons/).
// Usage: morvella-make-pictures <output folder>
//        morvella-make-pictures --icon <output folder>

#include <juce_graphics/juce_graphics.h>

#include "AppIcon.h"
#include "PalettePng.h"
#include "widgets/Symbols.h"

#include <iostream>

int main (int argc, char** argv)
{
    const auto icon = argc == 3 && juce::String (argv[1]) == "--icon";
    if (argc != 2 && ! icon)
    {
        std::cerr << "usage: morvella-make-pictures [--icon] <output folder>\n";
        return 2;
    }

    if (icon)
    {
        const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
        if (! writeAppIconTheme (folder, "morvella"))
        {
            std::cerr << "could not write the icon into " << folder.getFullPathName() << "\n";
            return 1;
        }
        return 0;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    for (const auto& entry : pictureRecipes())
    {
        const auto image = renderPicture (entry);
        const auto file = folder.getChildFile (entry.fileName);
        file.deleteFile();

        juce::FileOutputStream out (file);
        const auto ok = out.openedOk()
                     && (entry.palette ? writePalettePng (image, out)
                                      : juce::PNGImageFormat().writeImageToStream (image, out));
        if (! ok)
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            return 1;
        }

        std::cout << entry.fileName << "\n";
    }

    return 0;
}
