#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Documents nested deep enough to overflow the stack of JUCE's recursive XML parser, as a shared
// preset or a damaged project may hold them. Each test program puts them through its own entry
// point; all must be refused before the parser sees them.
namespace hostilexml
{
    struct Shape
    {
        const char* name;
        int levels;
        bool closed;
    };

    // 50,000 levels: about 350 KB. 1,000,000 levels: about 7 MB. 200,000 tags never closed.
    inline const std::vector<Shape>& shapes()
    {
        static const std::vector<Shape> all { { "50,000 levels", 50000, true },
                                              { "1,000,000 levels", 1000000, true },
                                              { "200,000 unclosed tags", 200000, false } };
        return all;
    }

    // <root ...> then <a> `levels` times, then (when closed) their closing tags and the root's.
    inline juce::String text (const Shape& shape, const juce::String& rootOpen = "<morvellaParameters>",
                              const juce::String& rootClose = "</morvellaParameters>")
    {
        juce::MemoryOutputStream out;
        out << rootOpen;
        for (int i = 0; i < shape.levels; ++i)
            out << "<a>";
        if (shape.closed)
        {
            for (int i = 0; i < shape.levels; ++i)
                out << "</a>";
            out << rootClose;
        }
        return out.toString();
    }

    // The framework's binary state form around a text: magic, length, UTF-8 text, a zero byte.
    inline juce::MemoryBlock blob (const juce::String& xmlText)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.getNumBytesAsUTF8());
        out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }
}
