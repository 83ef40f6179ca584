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

    for (const auto& spec : pictureSpecs())
    {
        const auto image = renderPicture (spec);
        const auto file = folder.getChildFile (spec.fileName);
        file.deleteFile();

        juce::FileOutputStream out (file);
        const auto ok = out.openedOk()
                     && (spec.palette ? writePalettePng (image, out)
                                      : juce::PNGImageFormat().writeImageToStream (image, out));
        if (! ok)
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            return 1;
        }

        std::cout << spec.fileName << "\n";
    }

    return 0;
}
