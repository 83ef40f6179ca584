#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Every XML document that comes from outside (a host's saved state, a preset file, the settings
// file, a state given to the renderer or to Python) is read through here. JUCE's XmlDocument
// recurses once per nesting level while it parses, and XmlElement copies and deletes its tree the
// same way, so a document a few tens of thousands of levels deep overflows the stack of whatever
// thread reads it: the host's, with every other plug-in in it. The check below counts the depth
// in one pass without recursion before the framework's parser sees the text, and refuses what
// Morvella never writes.
//
// Only juce_core is used, so the host check (a separate JUCE build) can compile this file too.
namespace SafeXml
{
    // Morvella's deepest document is a preset holding a state holding a MIDI map:
    // <morvellaPreset> > <morvellaParameters> > <midiMap> > <controller>, four elements.
    // Sixty-four is sixteen times that, and a few kilobytes of stack for the parser.
    constexpr int maximumDepth = 64;

    // The largest state Morvella writes carries two tuning files of at most 1 MiB each
    // (tuning::maximumFileBytes) as escaped text. The costliest escape is '"' as "&quot;", six
    // bytes for one, so the two files can take 12 MiB; the 143 parameters and the names are a
    // few kilobytes more. 16 MiB leaves a third again of margin.
    constexpr juce::int64 maximumBytes = 16 * 1024 * 1024;

    // Ok when the framework may parse the text: no deeper than maximumDepth, no larger than
    // maximumBytes, and free of anything whose parse could reach further than this count sees
    // (entity references other than &amp; &lt; &gt; &quot; &apos; and character references;
    // markup the parser would reject anyway). Otherwise the reason, in a phrase that fits after
    // "cannot be read: ".
    juce::Result check (const juce::String& text);

    // The size half of the check alone, for a file before it is read.
    juce::Result checkSize (juce::int64 numBytes);

    // A file's text, not read at all when it is larger than maximumBytes; fails with the reason
    // ("cannot be opened (...)" or the size's).
    juce::Result readText (const juce::File& file, juce::String& text);

    // The document element of a checked text, or null with `error` set (the check's reason, or
    // the parser's).
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error);
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

    // The same for a file, which is not read at all when it is larger than maximumBytes.
    std::unique_ptr<juce::XmlElement> parse (const juce::File& file, juce::String& error);
    std::unique_ptr<juce::XmlElement> parse (const juce::File& file);

    // AudioProcessor::getXmlFromBinary with the check: the framework's binary form (the magic
    // number 0x21324356, the text's length, the UTF-8 text) is unpacked exactly as the framework
    // does it, and the text checked is the text parsed.
    std::unique_ptr<juce::XmlElement> fromBinary (const void* data, int sizeInBytes, juce::String& error);
    std::unique_ptr<juce::XmlElement> fromBinary (const void* data, int sizeInBytes);
}
