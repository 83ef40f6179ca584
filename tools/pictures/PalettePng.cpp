/*
 * Encodes an image as an indexed PNG by hand, leaving only the compression to JUCE.
 * writePalettePng makes one pass over the pixels to collect the palette and the index rows
 * together, then builds the payloads in memory and sends them out through writeChunk, which adds
 * length and checksum. The checksum table is shared by the whole file and must be filled before
 * the first chunk is written.
 */
#include "PalettePng.h"

#include <map>

namespace
{
juce::uint32 crcTable[256];

// Works out the CRC-32 of each single byte value, one bit at a time. For 128, seven shifts bring
// it down to 1 and the eighth step turns that into 0xedb88320.
void makeCrcTable()
{
    for (juce::uint32 n = 0; n < 256; ++n)
    {
        auto c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
}

juce::uint32 crc (const juce::MemoryBlock& data)
{
    juce::uint32 c = 0xffffffffu;
    for (size_t i = 0; i < data.getSize(); ++i)
        c = crcTable[(c ^ (juce::uint8) data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// The length counts the payload alone, but the checksum covers the type as well. The type must
// have four characters. An empty payload is fine: IEND has length 0 and a checksum over its name.
void writeChunk (juce::OutputStream& out, const char* type, const juce::MemoryBlock& payload)
{
    juce::MemoryBlock typeAndData (type, 4);
    typeAndData.append (payload.getData(), payload.getSize());

    out.writeIntBigEndian ((int) payload.getSize());
    out.write (typeAndData.getData(), typeAndData.getSize());
    out.writeIntBigEndian ((int) crc (typeAndData));
}
}

bool writePalettePng (const juce::Image& image, juce::OutputStream& out)
{
    makeCrcTable();

    const auto w = image.getWidth();
    const auto h = image.getHeight();

    // Palette in order of first appearance; getPixelAt() gives straight (not premultiplied) colours.
    std::map<juce::uint32, int> indexOf;
    std::vector<juce::Colour> palette;
    juce::MemoryBlock raw;

    for (int y = 0; y < h; ++y)
    {
        // Each row is one byte longer than the image is wide, so a 64 x 64 image gives 4160 bytes.
        raw.append ("\0", 1);   // filter type 0 for every row

        for (int x = 0; x < w; ++x)
        {
            const auto colour = image.getPixelAt (x, y);
            // Alpha is part of the key, so one colour at two opacities takes two palette entries.
            auto it = indexOf.find (colour.getARGB());

            if (it == indexOf.end())
            {
                // Checked before adding, so 256 colours pass with indices 0 to 255, which just fit
                // a byte, and the 257th gives up. Nothing has gone to the stream yet at this
                // point.
                if (palette.size() == 256)
                    return false;

                it = indexOf.emplace (colour.getARGB(), (int) palette.size()).first;
                palette.push_back (colour);
            }

            const auto index = (juce::uint8) it->second;
            raw.append (&index, 1);
        }
    }

    juce::MemoryOutputStream header;
    header.writeIntBigEndian (w);
    header.writeIntBigEndian (h);
    header.writeByte (8);   // bit depth
    header.writeByte (3);   // colour type: palette
    header.writeByte (0);   // deflate
    header.writeByte (0);   // adaptive filtering
    header.writeByte (0);   // no interlace

    // Both are filled in palette order, so entry n of one belongs to entry n of the other and to
    // index n in the rows.
    juce::MemoryOutputStream plte, trns;
    for (const auto& c : palette)
    {
        plte.writeByte ((char) c.getRed());
        plte.writeByte ((char) c.getGreen());
        plte.writeByte ((char) c.getBlue());
        trns.writeByte ((char) c.getAlpha());
    }

    // The inner scope destroys the compressor before its output is read, so the zlib data is
    // complete by then.
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9);   // windowBits 0: zlib format, as PNG wants
        zlib.write (raw.getData(), raw.getSize());
        zlib.flush();
    }

    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.write (signature, sizeof (signature));
    // PNG fixes this order: IHDR comes first, the palette before its alpha values, both before the
    // image data, and IEND last.
    writeChunk (out, "IHDR", header.getMemoryBlock());
    writeChunk (out, "PLTE", plte.getMemoryBlock());
    writeChunk (out, "tRNS", trns.getMemoryBlock());
    writeChunk (out, "IDAT", compressed.getMemoryBlock());
    writeChunk (out, "IEND", {});
    return true;
}
