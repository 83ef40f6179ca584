#include "lookandfeel/WindowLookAndFeelUI.h"
#include "FontData.h"

namespace
{
    bool isWindowSansSerif (const juce::Font& font)
    {
        const auto name = font.getTypefaceName();
        return name == juce::Font::getDefaultSansSerifFontName() || name == "Arial";
    }
}

WindowLookAndFeelUI::WindowLookAndFeelUI()
    : regularFace (juce::Typeface::createSystemTypefaceFor (FontData::LiberationSansRegular_ttf,
                                                             (size_t) FontData::LiberationSansRegular_ttfSize)),
      boldFace (juce::Typeface::createSystemTypefaceFor (FontData::LiberationSansBold_ttf,
                                                          (size_t) FontData::LiberationSansBold_ttfSize))
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);

    // The toolkit caches faces by family name alone, and every new plain font starts from its
    // cached default face: left alone, both would keep the system's family.
    juce::Typeface::clearTypefaceCache();
}

WindowLookAndFeelUI::~WindowLookAndFeelUI()
{
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // Text drawn outside the window afterwards is not given the embedded face from the cache.
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr WindowLookAndFeelUI::getTypefaceForFont (const juce::Font& font)
{
    if (isWindowSansSerif (font))
        return getEmbeddedTypeface (font.isBold());

    return LookAndFeel_V4::getTypefaceForFont (font);
}
