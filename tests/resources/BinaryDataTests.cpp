/*
 * Checks the images embedded in the program against one table of expected names, sizes and
 * formats. The first tests compare the generated lists and lookups with the table, including names
 * that must fail and one that collides in the lookup's hash. The later ones read each PNG header
 * by hand, decode the image and examine its pixels, and check that the image cache shares its
 * result. A change to the embedded set has to be made in the table too, in the same order.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"

namespace
{
// What is expected of one picture; data and size come from the generated symbols, so the lookups
// can be compared with them directly.
struct Picture
{
    const char* resourceName;
    const char* fileName;
    const char* data;
    int size;
    int pixels;           // width = height
    int pngColourType;    // 6 = RGBA, 3 = palette
};

// The order matters: the list test compares entry i here with entry i of both generated lists.
const Picture pictures[] = {
    { "checkbox_png",              "checkbox.png",              BinaryData::checkbox_png,              BinaryData::checkbox_pngSize,              240, 6 },
    { "control_png",               "control.png",               BinaryData::control_png,               BinaryData::control_pngSize,               64, 6 },
    { "decreasingConcaveDown_png", "decreasingConcaveDown.png", BinaryData::decreasingConcaveDown_png, BinaryData::decreasingConcaveDown_pngSize, 64, 6 },
    { "downArrow_png",             "downArrow.png",             BinaryData::downArrow_png,             BinaryData::downArrow_pngSize,             64, 6 },
    { "downDoubleArrow_png",       "downDoubleArrow.png",       BinaryData::downDoubleArrow_png,       BinaryData::downDoubleArrow_pngSize,       64, 6 },
    { "filter_png",                "filter.png",                BinaryData::filter_png,                BinaryData::filter_pngSize,                64, 6 },
    { "increasingConcaveDown_png", "increasingConcaveDown.png", BinaryData::increasingConcaveDown_png, BinaryData::increasingConcaveDown_pngSize, 64, 3 },
    { "information_png",           "information.png",           BinaryData::information_png,           BinaryData::information_pngSize,           64, 6 },
    { "keyboard_png",              "keyboard.png",              BinaryData::keyboard_png,              BinaryData::keyboard_pngSize,              64, 6 },
    { "leftArrow_png",             "leftArrow.png",             BinaryData::leftArrow_png,             BinaryData::leftArrow_pngSize,             64, 6 },
    { "power_png",                 "power.png",                 BinaryData::power_png,                 BinaryData::power_pngSize,                 64, 6 },
    { "quarternote_png",           "quarternote.png",           BinaryData::quarternote_png,           BinaryData::quarternote_pngSize,           64, 3 },
    { "reset_png",                 "reset.png",                 BinaryData::reset_png,                 BinaryData::reset_pngSize,                 64, 6 },
    { "rightArrow_png",            "rightArrow.png",            BinaryData::rightArrow_png,            BinaryData::rightArrow_pngSize,            64, 6 },
    { "shape_png",                 "shape.png",                 BinaryData::shape_png,                 BinaryData::shape_pngSize,                 64, 6 },
    { "upArrow_png",               "upArrow.png",               BinaryData::upArrow_png,               BinaryData::upArrow_pngSize,               64, 6 },
};

juce::uint32 bigEndian32 (const char* p)
{
    // Goes through uint8 first because char may be signed: the byte 0xF0 would otherwise widen to
    // 0xFFFFFFF0 and spoil the upper bits. The bytes 0, 0, 0, 240 give 240.
    auto b = [p] (int i) { return (juce::uint32) (juce::uint8) p[i]; };
    return (b (0) << 24) | (b (1) << 16) | (b (2) << 8) | b (3);
}

TEST (BinaryData, ListsHoldTheSixteenNamesInOrder)
{
    // An ASSERT, because the loop below would read past the generated lists if they were shorter.
    ASSERT_EQ (BinaryData::namedResourceListSize, 16);

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], pictures[i].resourceName);
        EXPECT_STREQ (BinaryData::originalFilenames[i], pictures[i].fileName);
    }
}

TEST (BinaryData, LookupsFindEveryPicture)
{
    for (const auto& p : pictures)
    {
        // Starts at a value no picture has, so a lookup that leaves the size alone fails the test.
        int size = -1;
        // Compares addresses, not contents: the lookup has to return the embedded array itself.
        EXPECT_EQ (BinaryData::getNamedResource (p.resourceName, size), p.data) << p.resourceName;
        EXPECT_EQ (size, p.size);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (p.resourceName), p.fileName);
    }
}

TEST (BinaryData, UnknownNamesGiveNullAndZero)
{
    // Mostly near misses of a valid name: the file name in place of the resource name, wrong case,
    // a missing ending, a trailing space, an extra character.
    const char* badNames[] = { nullptr, "", "power.png", "Power_png", "power_PNG", "power", "power_png ", "checkbox_png2" };

    for (auto* name : badNames)
    {
        // Non-zero at the start, to show that a failed lookup writes 0 and does not just leave the
        // size alone.
        int size = 1234;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name ? name : "(null)");
        EXPECT_EQ (size, 0);

        if (name != nullptr)   // the generated file-name lookup does not accept a null pointer
            EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr) << name;
    }
}

TEST (BinaryData, LookupHashesSignedBytes)
{
    // hash = hash * 31 + byte with signed bytes: "power_pr\xeb" ends in 31 * 'r' + (-21) = 3513,
    // the same as 31 * 'n' + 'g' in "power_png", so it selects the power picture; read as an
    // unsigned byte (235) it would not.
    static_assert (31 * 'r' - 21 == 31 * 'n' + 'g', "the two endings must collide");
    // Both names begin with "power_p", so their hashes are equal up to there and the last two
    // bytes alone decide.
    int size = 0;
    EXPECT_EQ (BinaryData::getNamedResource ("power_pr\xeb", size), BinaryData::power_png);
    EXPECT_EQ (size, BinaryData::power_pngSize);
}

TEST (BinaryData, EachPictureIsABlackSymbolOfItsSizeAndColourType)
{
    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    for (const auto& p : pictures)
    {
        SCOPED_TRACE (p.fileName);
        // A PNG starts with 8 signature bytes and a 25-byte IHDR chunk, 33 in all. Stopping here
        // keeps the header reads below, up to byte 25, inside the data.
        ASSERT_GT (p.size, 33);
        EXPECT_EQ (std::memcmp (p.data, signature, sizeof (signature)), 0);

        // IHDR is always the first chunk: width, height, bit depth, colour type.
        EXPECT_EQ (std::memcmp (p.data + 12, "IHDR", 4), 0);
        // The chunk's data begins at 16, after the signature, a 4-byte length and the 4-byte type.
        // Width is at 16, height at 20, bit depth at 24 and colour type at 25.
        EXPECT_EQ (bigEndian32 (p.data + 16), (juce::uint32) p.pixels);
        EXPECT_EQ (bigEndian32 (p.data + 20), (juce::uint32) p.pixels);
        EXPECT_EQ ((int) (juce::uint8) p.data[24], 8);
        EXPECT_EQ ((int) (juce::uint8) p.data[25], p.pngColourType);

        const auto image = juce::ImageFileFormat::loadFrom (p.data, (size_t) p.size);
        // The pixel checks make no sense on an image that failed to decode, so this picture ends
        // the test.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), p.pixels);
        EXPECT_EQ (image.getHeight(), p.pixels);

        int opaque = 0, partial = 0, notBlack = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getAlpha() == 255)
                    ++opaque;
                else if (c.getAlpha() > 0)
                    ++partial;

                // Fully transparent pixels are skipped, as their colour cannot be seen. The others
                // may reach 8 of 255 in a channel and still pass as black.
                if (c.getAlpha() > 0 && juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) > 8)
                    ++notBlack;
            }

        EXPECT_EQ (notBlack, 0);
        EXPECT_GT (opaque, 0);                                   // a solid symbol ...
        EXPECT_GT (partial, 0);                                  // ... with anti-aliased edges
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);       // on a transparent background
        // Less than half of the area may be covered: under 2048 pixels for a 64 x 64 picture and
        // under 28800 for the 240 x 240 one.
        EXPECT_LT (opaque + partial, p.pixels * p.pixels / 2);
    }
}

TEST (BinaryData, ImageCacheDecodesEachPictureOnce)
{
    // The first image stays in scope during the second request, so the cache still has pixel data
    // in use that it can hand out again.
    auto first = juce::ImageCache::getFromMemory (BinaryData::power_png, BinaryData::power_pngSize);
    auto second = juce::ImageCache::getFromMemory (BinaryData::power_png, BinaryData::power_pngSize);
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first, second);   // same shared pixel data, not a second decode
}
}
