/*
 * Draws the icon once as a list of filled paths and turns that list into both bitmaps and SVG
 * text. appIconParts supplies the shapes from back to front; renderAppIcon scales and fills them,
 * while appIconSvg writes the same shapes as path elements. writeAppIconTheme calls both and puts
 * the results into the hicolor folder tree. Neither output knows strokes, so lines must be
 * converted to outlines before they enter the list.
 */
#include "AppIcon.h"

namespace
{
// All three are opaque. The SVG writes only red, green and blue, so a translucent colour here
// would look different there than in the PNGs.
const juce::Colour background (0xff1f2b35);
const juce::Colour wave (0xfff2a541);
const juce::Colour rim (0xff3c5566);

// Icon-theme sizes that desktops look up before scaling the SVG.
constexpr int pngSizes[] { 16, 24, 32, 48, 64, 128, 256 };

juce::String number (float value)
{
    // Three decimals are far below a pixel at any size the SVG is drawn at.
    auto text = juce::String (value, 3);
    // Trailing zeros go only while a point is left: "12.500" becomes "12.5", and "10.000" shrinks
    // to "10" and stops there instead of losing its own zero.
    while (text.containsChar ('.') && (text.endsWithChar ('0') || text.endsWithChar ('.')))
        text = text.dropLastCharacters (1);
    // A tiny negative such as -0.0001 is rounded to "-0.000" and trimmed to "-0".
    return text == "-0" ? juce::String ("0") : text;
}

// Uses the absolute, upper-case SVG commands because the iterator gives absolute points. A line
// from (10, 44) to (28, 20) becomes "M10 44 L28 20".
juce::String svgPathData (const juce::Path& path)
{
    juce::StringArray out;
    auto point = [] (float x, float y) { return number (x) + " " + number (y); };

    for (juce::Path::Iterator i (path); i.next();)
    {
        switch (i.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: out.add ("M" + point (i.x1, i.y1)); break;
            case juce::Path::Iterator::lineTo:          out.add ("L" + point (i.x1, i.y1)); break;
            case juce::Path::Iterator::quadraticTo:     out.add ("Q" + point (i.x1, i.y1) + " " + point (i.x2, i.y2)); break;
            case juce::Path::Iterator::cubicTo:         out.add ("C" + point (i.x1, i.y1) + " " + point (i.x2, i.y2) + " " + point (i.x3, i.y3)); break;
            case juce::Path::Iterator::closePath:       out.add ("Z"); break;
            default: break;
        }
    }
    return out.joinIntoString (" ");
}
}

std::vector<IconPart> appIconParts()
{
    juce::Path tile;
    tile.addRoundedRectangle (3.0f, 3.0f, 58.0f, 58.0f, 12.0f);

    juce::Path border;
    // The stroke is centred on the tile's edge, so it reaches one unit past it, from 2 to 62, and
    // still fits the 64-unit grid.
    juce::PathStrokeType (2.0f).createStrokedPath (border, tile);

    // Two teeth of a sawtooth, the instrument's default wave, rising left to right.
    juce::Path saw;
    saw.startNewSubPath (10.0f, 44.0f);
    // y grows downwards, so going from 44 to 20 is a rise. The last line starts a third rise and
    // breaks it off at 33.
    saw.lineTo (28.0f, 20.0f);
    saw.lineTo (28.0f, 44.0f);
    saw.lineTo (46.0f, 20.0f);
    saw.lineTo (46.0f, 44.0f);
    saw.lineTo (54.0f, 33.0f);
    juce::Path sawOutline;
    juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (sawOutline, saw);

    return { { tile, background }, { border, rim }, { sawOutline, wave } };
}

juce::Image renderAppIcon (int size)
{
    // Cleared to transparent, which leaves the corners outside the rounded tile see-through.
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    for (const auto& part : appIconParts())
    {
        g.setColour (part.colour);
        // At size 16 the factor is 0.25, so the tile runs from 0.75 to 15.25 pixels.
        g.fillPath (part.path, juce::AffineTransform::scale ((float) size / 64.0f));
    }
    return image;
}

juce::String appIconSvg()
{
    juce::String svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n";
    for (const auto& part : appIconParts())
    {
        // SVG fills by the non-zero rule unless told otherwise, so the attribute is written only
        // for even-odd paths.
        svg << "  <path fill=\"#" << part.colour.toDisplayString (false).toLowerCase() << "\""
            << (part.path.isUsingNonZeroWinding() ? "" : " fill-rule=\"evenodd\"")
            << " d=\"" << svgPathData (part.path) << "\"/>\n";
    }
    svg << "</svg>\n";
    return svg;
}

bool writeAppIconTheme (const juce::File& folder, const juce::String& name)
{
    auto ok = true;
    for (const auto size : pngSizes)
    {
        const auto dir = folder.getChildFile ("hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps");
        const auto file = dir.getChildFile (name + ".png");
        dir.createDirectory();
        // JUCE's FileOutputStream appends to an existing file, so an old icon has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ok = ok && out.openedOk() && juce::PNGImageFormat().writeImageToStream (renderAppIcon (size), out);
    }

    const auto dir = folder.getChildFile ("hicolor/scalable/apps");
    dir.createDirectory();
    // Written as UTF-8 without a byte order mark and with plain line feeds on every platform.
    // Skipped if a PNG has failed.
    return ok && dir.getChildFile (name + ".svg").replaceWithText (appIconSvg(), false, false, "\n");
}
