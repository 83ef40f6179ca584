#include "Pictures.h"

#if MORVELLA_HAS_BINARY_DATA
 #include "BinaryData.h"
#endif

namespace
{
#if MORVELLA_HAS_BINARY_DATA
    juce::Image fromResource (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }
#else
    // Builds without the picture resources still get a visible mark on every button.
    juce::Image placeholder (Picture picture)
    {
        const auto hash = 0x4d4f5256 + (juce::int64) picture;
        if (auto cached = juce::ImageCache::getFromHashCode (hash); cached.isValid())
            return cached;

        juce::Image image (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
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
    return {};
#else
    return placeholder (picture);
#endif
}

std::unique_ptr<juce::Drawable> makeTintedPicture (Picture picture, juce::Colour tint)
{
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (getPicture (picture));
    drawable->setOverlayColour (tint);
    return drawable;
}
