#include "widgets/Symbols.h"

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// Turns a line drawing into its filled outline, so every symbol is one filled path.
juce::Path stroked (const juce::Path& line, float width,
                    juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved,
                    juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded)
{
    juce::Path outline;
    juce::PathStrokeType (width, joint, cap).createStrokedPath (outline, line);
    return outline;
}

// The first point is read before the loop, so the list must hold at least one point. The path
// stays open, which is why the ends get caps when it is stroked.
juce::Path polyline (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    auto it = points.begin();
    p.startNewSubPath (*it);
    for (++it; it != points.end(); ++it)
        p.lineTo (*it);
    return p;
}

// The stroke reaches 4 units beyond the three points on every side, so they have to stay at least
// that far inside the grid.
juce::Path chevron (juce::Point<float> a, juce::Point<float> tip, juce::Point<float> b)
{
    return stroked (polyline ({ a, tip, b }), 8.0f);
}

// Parts are filled one after another, so overlapping parts simply add up.
using Parts = std::vector<juce::Path>;

Parts checkbox()
{
    juce::Path frame;
    frame.addRoundedRectangle (6.0f, 6.0f, 52.0f, 52.0f, 6.0f);
    // The frame is stroked and so stays hollow; filling the rounded rectangle itself would bury
    // the cross.
    return { stroked (frame, 4.5f),
             stroked (polyline ({ { 18.0f, 18.0f }, { 46.0f, 46.0f } }), 5.0f),
             stroked (polyline ({ { 46.0f, 18.0f }, { 18.0f, 46.0f } }), 5.0f) };
}

Parts control()
{
    // Knob body with a pointer notch cut out of it (even-odd fill leaves the notch open).
    juce::Path knob;
    knob.addEllipse (18.0f, 18.0f, 28.0f, 28.0f);
    // The notch with its round caps spans y 20.25 to 32.75, well inside the knob's 18 to 46. Any
    // piece reaching past the knob's edge would be covered only once and come out filled instead
    // of cut.
    knob.addPath (stroked (polyline ({ { 32.0f, 22.0f }, { 32.0f, 31.0f } }), 3.5f));
    knob.setUsingNonZeroWinding (false);
    Parts parts { knob };

    // Eleven scale marks from 7 to 5 o'clock.
    for (int i = 0; i <= 10; ++i)
    {
        // Angles run clockwise from straight up in steps of 27 degrees: i = 0 gives -135 (lower
        // left), i = 5 gives 0 (top) and i = 10 gives 135 (lower right).
        const auto angle = -0.75f * pi + (float) i * (1.5f * pi / 10.0f);
        const auto dir = juce::Point<float> (std::sin (angle), -std::cos (angle));
        const auto inner = juce::Point<float> (32.0f, 32.0f) + dir * 21.0f;
        const auto outer = juce::Point<float> (32.0f, 32.0f) + dir * 28.0f;
        parts.push_back (stroked (polyline ({ inner, outer }), 3.5f));
    }
    return parts;
}

Parts concaveDownCurve (bool increasing)
{
    juce::Path curve;
    if (increasing)
    {
        // Steep at first, then levelling off towards the top right.
        curve.startNewSubPath (8.0f, 56.0f);
        // The control point shares its y with the end point, so the curve arrives level; the
        // falling variant shares it with the start point and so leaves level.
        curve.quadraticTo (14.0f, 10.0f, 56.0f, 10.0f);
    }
    else
    {
        // Level at first, then falling ever faster towards the bottom right.
        curve.startNewSubPath (8.0f, 10.0f);
        curve.quadraticTo (50.0f, 10.0f, 56.0f, 56.0f);
    }
    return { stroked (curve, 7.0f) };
}

Parts filter()
{
    // A funnel: wide mouth, sloping sides, narrow spout.
    juce::Path p;
    p.startNewSubPath (6.0f, 10.0f);
    p.lineTo (58.0f, 10.0f);
    p.lineTo (37.0f, 33.0f);
    p.lineTo (37.0f, 52.0f);
    p.lineTo (27.0f, 58.0f);
    p.lineTo (27.0f, 33.0f);
    p.closeSubPath();
    // Rounding comes last, on the closed outline. The funnel is symmetrical about x = 32 except
    // for the slanted end of the spout.
    return { p.createPathWithRoundedCorners (2.0f) };
}

Parts information()
{
    juce::Path ring;
    ring.addEllipse (5.0f, 5.0f, 54.0f, 54.0f);
    juce::Path bar, dot;
    bar.addRoundedRectangle (28.5f, 27.0f, 7.0f, 22.0f, 2.0f);
    dot.addEllipse (28.0f, 14.0f, 8.0f, 8.0f);
    return { stroked (ring, 5.0f), bar, dot };
}

Parts keyboard()
{
    juce::Path frame;
    frame.addRoundedRectangle (5.0f, 13.0f, 54.0f, 38.0f, 3.0f);
    Parts parts { stroked (frame, 4.0f) };

    // Five white keys: four dividers; black keys above the first, second and fourth divider.
    const auto keyWidth = 54.0f / 5.0f;
    for (int i = 1; i < 5; ++i)
    {
        // Dividers fall at x = 15.8, 26.6, 37.4 and 48.2; the third has no black key. Their flat
        // ends at y 14 and 50 lie within the frame's stroke, so no gap shows.
        const auto x = 5.0f + (float) i * keyWidth;
        parts.push_back (stroked (polyline ({ { x, 14.0f }, { x, 50.0f } }), 2.0f, juce::PathStrokeType::mitered,
                                  juce::PathStrokeType::butt));
        if (i != 3)
        {
            juce::Path blackKey;
            blackKey.addRectangle (x - 3.5f, 14.0f, 7.0f, 21.0f);
            parts.push_back (blackKey);
        }
    }
    return parts;
}

Parts power()
{
    juce::Path ring;
    // The arc runs clockwise from 36 to 324 degrees, leaving a 72 degree opening at the top for
    // the bar to pass through.
    ring.addCentredArc (32.0f, 34.0f, 21.0f, 21.0f, 0.0f, 0.2f * pi, 1.8f * pi, true);
    return { stroked (ring, 6.5f), stroked (polyline ({ { 32.0f, 7.0f }, { 32.0f, 31.0f } }), 6.5f) };
}

Parts quarternote()
{
    juce::Path head, stem;
    // The ellipse is centred on the origin so that the rotation turns it about its own middle;
    // only then is it moved into place. The negative angle lifts its right side towards the stem.
    head.addEllipse (-10.5f, -7.0f, 21.0f, 14.0f);
    head.applyTransform (juce::AffineTransform::rotation (-0.35f).translated (24.0f, 49.0f));
    stem.addRectangle (30.5f, 7.0f, 4.5f, 42.0f);
    return { head, stem };
}

Parts reset()
{
    juce::Path arc;
    const auto start = 0.25f * pi, end = 1.85f * pi;
    arc.addCentredArc (32.0f, 32.0f, 20.0f, 20.0f, 0.0f, start, end, true);

    // Arrow head at the arc's end, pointing along the direction of travel (clockwise).
    const auto tip = juce::Point<float> (32.0f + 20.0f * std::sin (end), 32.0f - 20.0f * std::cos (end));
    const auto along = juce::Point<float> (std::cos (end), std::sin (end));    // tangent, clockwise
    const auto across = juce::Point<float> (std::sin (end), -std::cos (end));  // outward normal
    juce::Path head;
    // The point called tip is the middle of the head's base, about (22.9, 14.2); the apex lies 9
    // units further along, near (30.9, 10.1).
    head.addTriangle (tip + along * 9.0f, tip + across * 9.0f, tip - across * 9.0f);
    return { stroked (arc, 6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt), head };
}

Parts shape()
{
    juce::Path diamond;
    diamond.startNewSubPath (32.0f, 7.0f);
    diamond.lineTo (57.0f, 32.0f);
    diamond.lineTo (32.0f, 57.0f);
    diamond.lineTo (7.0f, 32.0f);
    diamond.closeSubPath();
    // Mitred joints keep the corners sharp and push them about 3.5 units outwards, to roughly 3.5
    // and 60.5, still inside the grid.
    return { stroked (diamond, 5.0f, juce::PathStrokeType::mitered) };
}
}

const std::vector<PictureRecipe>& pictureRecipes()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<PictureRecipe> recipes {
        { "checkbox.png", 240, false },
        { "control.png", 64, false },
        { "decreasingConcaveDown.png", 64, false },
        { "downArrow.png", 64, false },
        { "downDoubleArrow.png", 64, false },
        { "filter.png", 64, false },
        { "increasingConcaveDown.png", 64, true },
        { "information.png", 64, false },
        { "keyboard.png", 64, false },
        { "leftArrow.png", 64, false },
        { "power.png", 64, false },
        { "quarternote.png", 64, true },
        { "reset.png", 64, false },
        { "rightArrow.png", 64, false },
        { "shape.png", 64, false },
        { "upArrow.png", 64, false },
    };
    return recipes;
}

std::vector<juce::Path> symbolParts (const juce::String& name)
{
    if (name == "checkbox.png")                  return checkbox();
    if (name == "control.png")                   return control();
    if (name == "decreasingConcaveDown.png")     return concaveDownCurve (false);
    if (name == "increasingConcaveDown.png")     return concaveDownCurve (true);
    if (name == "downArrow.png")                 return { chevron ({ 12.0f, 22.0f }, { 32.0f, 43.0f }, { 52.0f, 22.0f }) };
    if (name == "upArrow.png")                   return { chevron ({ 12.0f, 42.0f }, { 32.0f, 21.0f }, { 52.0f, 42.0f }) };
    if (name == "leftArrow.png")                 return { chevron ({ 42.0f, 12.0f }, { 21.0f, 32.0f }, { 42.0f, 52.0f }) };
    if (name == "rightArrow.png")                return { chevron ({ 22.0f, 12.0f }, { 43.0f, 32.0f }, { 22.0f, 52.0f }) };
    if (name == "filter.png")                    return filter();
    if (name == "information.png")               return information();
    if (name == "keyboard.png")                  return keyboard();
    if (name == "power.png")                     return power();
    if (name == "quarternote.png")               return quarternote();
    if (name == "reset.png")                     return reset();
    if (name == "shape.png")                     return shape();

    if (name == "downDoubleArrow.png")
    {
        // The second chevron is the first moved down by 20 units.
        return { chevron ({ 12.0f, 12.0f }, { 32.0f, 30.0f }, { 52.0f, 12.0f }),
                 chevron ({ 12.0f, 32.0f }, { 32.0f, 50.0f }, { 52.0f, 32.0f }) };
    }

    // With no parts, renderPicture fills nothing and returns a fully transparent image, so a
    // misspelt recipe name raises no error.
    return {};
}

juce::Image renderPicture (const PictureRecipe& entry)
{
    // The last argument clears the pixels, which matters because the fills leave the background
    // untouched.
    juce::Image image (juce::Image::ARGB, entry.size, entry.size, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::black);
    // One factor scales positions and line widths alike: at 240 pixels it is 3.75, so a 4.5 unit
    // stroke becomes about 17 pixels wide.
    for (const auto& part : symbolParts (entry.fileName))
        g.fillPath (part, juce::AffineTransform::scale ((float) entry.size / 64.0f));
    return image;
}
