#include "widgets/Pictures.h"
#include "widgets/Symbols.h"

#if MORVELLA_HAS_BINARY_DATA
 #include "BinaryData.h"
#endif

namespace
{
#if MORVELLA_HAS_BINARY_DATA
    juce::Image fromResource (const char* data, int size)
    {
        // The cache returns an image it already holds for this data, so repeated calls needn't
        // decode the PNG again.
        return juce::ImageCache::getFromMemory (data, size);
    }
#else
    // Builds without the picture resources still get a visible mark on every button.
    juce::Image placeholder (Picture picture)
    {
        // Adding the enum value gives each picture its own cache key, although they all draw the
        // same ring.
        const auto hash = 0x4d4f5256 + (juce::int64) picture;
        if (auto cached = juce::ImageCache::getFromHashCode (hash); cached.isValid())
            return cached;

        // The last argument clears the pixels, so everything outside the ring stays transparent
        // and a tint colours only the ring.
        juce::Image image (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        // The 6 pixel stroke is centred on the outline, so it spans 5 to 59 and fits inside the 64
        // pixel image.
        g.drawEllipse (8.0f, 8.0f, 48.0f, 48.0f, 6.0f);
        juce::ImageCache::addImageToCache (image, hash);
        return image;
    }
#endif
}

juce::Image getPicture (Picture picture)
{
#if MORVELLA_HAS_BINARY_DATA
    switch (picture)
    {
        case Picture::checkbox:        return fromResource (BinaryData::checkbox_png, BinaryData::checkbox_pngSize);
        case Picture::control:         return fromResource (BinaryData::control_png, BinaryData::control_pngSize);
        case Picture::downArrow:       return fromResource (BinaryData::downArrow_png, BinaryData::downArrow_pngSize);
        case Picture::downDoubleArrow: return fromResource (BinaryData::downDoubleArrow_png, BinaryData::downDoubleArrow_pngSize);
        case Picture::filter:          return fromResource (BinaryData::filter_png, BinaryData::filter_pngSize);
        case Picture::information:     return fromResource (BinaryData::information_png, BinaryData::information_pngSize);
        case Picture::keyboard:        return fromResource (BinaryData::keyboard_png, BinaryData::keyboard_pngSize);
        case Picture::leftArrow:       return fromResource (BinaryData::leftArrow_png, BinaryData::leftArrow_pngSize);
        case Picture::power:           return fromResource (BinaryData::power_png, BinaryData::power_pngSize);
        case Picture::quarternote:     return fromResource (BinaryData::quarternote_png, BinaryData::quarternote_pngSize);
        case Picture::reset:           return fromResource (BinaryData::reset_png, BinaryData::reset_pngSize);
        case Picture::rightArrow:      return fromResource (BinaryData::rightArrow_png, BinaryData::rightArrow_pngSize);
        case Picture::shape:           return fromResource (BinaryData::shape_png, BinaryData::shape_pngSize);
        case Picture::upArrow:         return fromResource (BinaryData::upArrow_png, BinaryData::upArrow_pngSize);
    }
    // A value outside the enum gives a null image, which paint() hands to the base class.
    return {};
#else
    return placeholder (picture);
#endif
}

namespace
{
const char* fileName (Picture picture)
{
    switch (picture)
    {
        case Picture::checkbox:        return "checkbox.png";
        case Picture::control:         return "control.png";
        case Picture::downArrow:       return "downArrow.png";
        case Picture::downDoubleArrow: return "downDoubleArrow.png";
        case Picture::filter:          return "filter.png";
        case Picture::information:     return "information.png";
        case Picture::keyboard:        return "keyboard.png";
        case Picture::leftArrow:       return "leftArrow.png";
        case Picture::power:           return "power.png";
        case Picture::quarternote:     return "quarternote.png";
        case Picture::reset:           return "reset.png";
        case Picture::rightArrow:      return "rightArrow.png";
        case Picture::shape:           return "shape.png";
        case Picture::upArrow:         return "upArrow.png";
    }
    return "";
}

// The picture as the PNG at 100 %, where the window looks exactly as it always has; under any
// zoom or host scale the symbol's own paths, so nothing is resampled from the bitmap.
class TintedPicture : public juce::DrawableImage
{
public:
    explicit TintedPicture (Picture picture) : parts (symbolParts (fileName (picture))) {}
    // Copies the paths as well as the base's image, opacity and overlay, so a copy made through
    // createCopy() can still draw at other scales.
    TintedPicture (const TintedPicture& other) : DrawableImage (other), parts (other.parts) {}

    // Buttons keep copies of the drawables they are given.
    std::unique_ptr<juce::Drawable> createCopy() const override { return std::make_unique<TintedPicture> (*this); }

    void paint (juce::Graphics& g) override
    {
        const auto& image = getImage();
        // Dividing out the drawable's own scaling leaves the window's. A 64 pixel image fitted to
        // 32 has a determinant of 0.25 and an own scale of 0.5; with a physical scale of 1.0 the
        // window is at 2.0, so paths are used. A collapsed transform counts as 100 %, which avoids
        // dividing by zero.
        const auto ownScale = std::sqrt (std::abs (getTransform().getDeterminant()));
        const auto windowScale = ownScale > 0.0f ? g.getInternalContext().getPhysicalPixelScaleFactor() / ownScale : 1.0f;

        if (parts.empty() || ! image.isValid() || std::abs (windowScale - 1.0f) < 1.0e-4f)
        {
            DrawableImage::paint (g);
            return;
        }

        // The same two layers as the bitmap gets: the black symbol at the drawable's opacity under
        // a tint that is not opaque, then the tint.
        const auto toImage = juce::AffineTransform::scale ((float) image.getWidth() / 64.0f, (float) image.getHeight() / 64.0f);
        const auto opacity = getOpacity();
        const auto overlay = getOverlayColour();
        // Paths use a 64 by 64 space, so a 128 pixel wide image stretches them by 2 horizontally.
        auto fill = [&] (juce::Colour colour)
        {
            g.setColour (colour);
            for (const auto& part : parts)
                g.fillPath (part, toImage);
        };

        // Under an opaque tint, black would only show through as dark antialiased edges.
        if (opacity > 0.0f && ! overlay.isOpaque())
            fill (juce::Colours::black.withAlpha (opacity));
        // The alphas multiply: a tint at 0.5 on a drawable at 0.5 is filled at 0.25.
        if (! overlay.isTransparent())
            fill (overlay.withMultipliedAlpha (opacity));
    }

private:
    std::vector<juce::Path> parts;
};
}

std::unique_ptr<juce::Drawable> makeTintedPicture (Picture picture, juce::Colour tint)
{
    auto drawable = std::make_unique<TintedPicture> (picture);
    // Image is a reference-counted handle, so drawables with different tints can share the same
    // pixels; the tint is stored in the drawable.
    drawable->setImage (getPicture (picture));
    drawable->setOverlayColour (tint);
    return drawable;
}
