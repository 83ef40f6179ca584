// Draws every picture of the editor and writes it as a PNG into the given folder
// (normally Resources/). Usage: morvella-make-pictures <output folder>

#include <juce_graphics/juce_graphics.h>

#include "PalettePng.h"
#include "Symbols.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: morvella-make-pictures <output folder>\n";
        return 2;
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
