#include "parameters/SafeXml.h"

#include <cstring>

namespace SafeXml
{
namespace
{
    // Walks the text the way juce::XmlDocument does (juce_XmlDocument.cpp), with a counter where
    // the parser recurses. Wherever the two could part (a comment that hides a tag from one and
    // not the other, an entity the parser would expand into markup) the walk refuses instead:
    // what it lets through it has read exactly as the parser will, so it never counts less deep.
    // Whatever the parser would fail on anyway is refused here too, because the parser carries
    // on past many of its errors, recursing as it goes, and only drops the result at the end.
    class DepthCheck
    {
    public:
        explicit DepthCheck (const juce::String& textIn) : text (textIn), p (textIn.getCharPointer()) {}

        juce::Result run()
        {
            // XmlDocument::parseHeader
            skipWhiteSpace();
            if (p.compareUpTo (juce::CharPointer_ASCII ("<?xml"), 5) == 0)
            {
                const auto end = p.indexOf (juce::CharPointer_ASCII ("?>"));
                if (end < 0)
                    return malformed ("the XML header is not closed");
                p += end + 2;
                skipWhiteSpace();
            }

            // XmlDocument::parseDTD: the parser balances '<' and '>' and ignores quotes, and so
            // does this. Its entities are never expanded: references to them are refused below.
            if (p.compareUpTo (juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            {
                p += 9;
                for (int open = 1; open > 0;)
                {
                    const auto c = p.getAndAdvance();
                    if (c == 0)
                        return malformed ("the document type declaration is not closed");
                    open += c == '<' ? 1 : c == '>' ? -1 : 0;
                }
            }

            // The document element: XmlDocument::readNextElement. A text with none gives no
            // element, and the parser has nothing to recurse into.
            skipWhiteSpace();
            if (outOfData || *p != '<')
                return juce::Result::ok();

            if (const auto r = readTag(); r.failed() || depth == 0)
                return r;

            // XmlDocument::readChildElements, one level per open element.
            while (depth > 0)
            {
                skipWhiteSpace();
                if (outOfData)
                    return malformed ("the text ends before its elements are closed");

                if (*p == '<')
                {
                    if (p[1] == '/')
                    {
                        const auto close = p.indexOf ((juce::juce_wchar) '>');
                        if (close < 0)
                            return juce::Result::ok();   // the parser stops reading here
                        p += close + 1;
                        --depth;
                    }
                    else if (p[1] == '!' && (p + 2).compareUpTo (juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                    {
                        p += 9;
                        const auto end = p.indexOf (juce::CharPointer_ASCII ("]]>"));
                        if (end < 0)
                            return malformed ("a CDATA section is not closed");
                        p += end + 3;
                    }
                    else if (const auto r = readTag(); r.failed())
                    {
                        return r;
                    }
                }
                else if (const auto r = readText(); r.failed())
                {
                    return r;
                }
            }

            // The parser reads nothing after the document element.
            return juce::Result::ok();
        }

    private:
        const juce::String& text;
        juce::String::CharPointerType p;
        bool outOfData = false;
        int depth = 0;

        static bool isIdentifierChar (juce::juce_wchar c)
        {
            // The parser's XmlIdentifierChars.
            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
        }

        // The line is only counted for the message, once.
        int line() const
        {
            int n = 1;
            for (auto t = text.getCharPointer(); t.getAddress() < p.getAddress() && ! t.isEmpty();)
                if (t.getAndAdvance() == '\n')
                    ++n;
            return n;
        }

        // What Morvella will not read although it is XML.
        juce::Result refuse (const juce::String& why) const
        {
            return juce::Result::fail (why + " (line " + juce::String (line()) + ")");
        }

        // What the parser would fail on too, in the words it uses for a broken file.
        juce::Result malformed (const juce::String& why) const
        {
            return juce::Result::fail ("not XML (" + why + ", line " + juce::String (line()) + ")");
        }

        // XmlDocument::skipNextWhiteSpace: white space, comments and processing instructions,
        // which the parser also skips inside a tag.
        void skipWhiteSpace()
        {
            for (;;)
            {
                p.incrementToEndOfWhitespace();

                if (p.isEmpty())
                {
                    outOfData = true;
                    return;
                }

                if (*p != '<')
                    return;

                if (p[1] == '!' && p[2] == '-' && p[3] == '-')
                {
                    p += 4;
                    const auto end = p.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (end < 0)
                    {
                        outOfData = true;
                        return;
                    }
                    p += end + 3;
                }
                else if (p[1] == '?')
                {
                    p += 2;
                    const auto end = p.indexOf (juce::CharPointer_ASCII ("?>"));
                    if (end < 0)
                    {
                        outOfData = true;
                        return;
                    }
                    p += end + 2;
                }
                else
                {
                    return;
                }
            }
        }

        // At '<': XmlDocument::readNextElement, which recurses into the element's children when
        // the tag ends in '>'.
        juce::Result readTag()
        {
            ++p;
            if (! isIdentifierChar (*p))
            {
                skipWhiteSpace();
                if (! isIdentifierChar (*p))
                    return malformed ("a '<' starts no element");
            }

            while (isIdentifierChar (*p))
                ++p;

            for (;;)
            {
                skipWhiteSpace();
                const auto c = *p;

                // An empty element is a level of the tree too, if not of the parser's recursion.
                if (c == '/' && p[1] == '>')
                {
                    p += 2;
                    if (depth + 1 > maximumDepth)
                        return refuse ("its elements nest more than " + juce::String (maximumDepth) + " levels deep");
                    return juce::Result::ok();
                }

                if (c == '>')
                {
                    ++p;
                    if (++depth > maximumDepth)
                        return refuse ("its elements nest more than " + juce::String (maximumDepth) + " levels deep");
                    return juce::Result::ok();
                }

                if (! isIdentifierChar (c))
                    return malformed (outOfData ? "the text ends inside a tag" : "a tag holds an illegal character");

                while (isIdentifierChar (*p))
                    ++p;

                skipWhiteSpace();
                if (*p != '=')
                    return malformed ("an attribute has no '='");
                ++p;

                skipWhiteSpace();
                const auto quote = *p;
                if (quote != '"' && quote != '\'')
                    return malformed ("an attribute's value has no quotes");   // the parser would drop the element's content

                ++p;
                for (;;)
                {
                    const auto v = *p;
                    if (v == quote)
                    {
                        ++p;
                        break;
                    }
                    if (v == 0)
                        return malformed ("an attribute's value is not closed");
                    if (v == '&')
                    {
                        if (const auto r = readReference(); r.failed())
                            return r;
                    }
                    else
                    {
                        ++p;
                    }
                }
            }
        }

        // A run of text between tags, up to the next '<' that is not a comment.
        juce::Result readText()
        {
            for (;;)
            {
                const auto c = *p;

                if (c == 0)
                    return malformed ("the text ends before its elements are closed");

                if (c == '<')
                {
                    if (! (p[1] == '!' && p[2] == '-' && p[3] == '-'))
                        return juce::Result::ok();

                    p += 4;
                    const auto end = p.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (end < 0)
                        return malformed ("a comment is not closed");
                    p += end + 3;
                }
                else if (c == '&')
                {
                    if (const auto r = readReference(); r.failed())
                        return r;
                }
                else
                {
                    ++p;
                }
            }
        }

        // At '&'. Only what XmlDocument::readEntity reads up to its ';' and no further: the
        // five predefined entities and character references. Any other name the parser looks up
        // in the document type declaration, and a name it cannot find it reads back as markup.
        juce::Result readReference()
        {
            const auto start = p;
            ++p;

            for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = (int) std::strlen (name);
                if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
                {
                    p += length;
                    return juce::Result::ok();
                }
            }

            if (*p == '#')
            {
                ++p;
                const bool hex = *p == 'x' || *p == 'X';
                if (hex)
                    ++p;

                juce::int64 code = 0;
                int digits = 0;
                for (; *p != ';'; ++p)
                {
                    const auto value = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                                           : (*p >= '0' && *p <= '9' ? (int) (*p - '0') : -1);
                    if (value < 0 || ++digits > (hex ? 8 : 12))
                        return malformed ("a character reference is malformed");
                    code = code * (hex ? 16 : 10) + value;
                }

                ++p;
                if (digits == 0 || code == 0 || code > 0x10ffff)
                    return malformed ("a character reference names no character");
                return juce::Result::ok();
            }

            p = start;
            juce::String name;
            for (auto n = start + 1; name.length() < 24 && *n != 0 && *n != ';' && ! juce::CharacterFunctions::isWhitespace (*n); ++n)
                name += *n;
            return refuse ("it refers to the entity \"&" + name + ";\", which Morvella's files never use");
        }
    };
}

juce::Result checkSize (juce::int64 numBytes)
{
    return numBytes > maximumBytes ? juce::Result::fail ("it is larger than " + juce::String (maximumBytes / (1024 * 1024)) + " MiB")
                                   : juce::Result::ok();
}

juce::Result check (const juce::String& text)
{
    const auto numBytes = text.getNumBytesAsUTF8();
    if (const auto r = checkSize ((juce::int64) numBytes); r.failed())
        return r;

    // A String holds a file's or a blob's bytes as they are. Where they are not UTF-8, stepping
    // over a character (as the parser does, and the walk below) can step past the text's end.
    // Morvella writes every character beyond ASCII as a character reference.
    if (! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) numBytes))
        return juce::Result::fail ("not XML (the text is not UTF-8)");

    return DepthCheck (text).run();
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& error)
{
    if (const auto r = check (text); r.failed())
    {
        error = r.getErrorMessage();
        return {};
    }

    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    if (xml == nullptr)
        error = "not XML (" + (document.getLastParseError().isNotEmpty() ? document.getLastParseError()
                                                                         : juce::String ("the text is empty")) + ")";
    return xml;
}

juce::Result readText (const juce::File& file, juce::String& text)
{
    if (const auto r = checkSize (file.getSize()); r.failed())
        return r;

    // The framework's stream reading deals with the byte-order marks as its file parser does.
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return juce::Result::fail ("cannot be opened (" + in.getStatus().getErrorMessage() + ")");

    text = in.readEntireStreamAsString();
    return juce::Result::ok();
}

std::unique_ptr<juce::XmlElement> parse (const juce::File& file, juce::String& error)
{
    // Read as text, never through XmlDocument's file source, which would also follow the
    // document type declaration's SYSTEM files.
    juce::String text;
    if (const auto r = readText (file, text); r.failed())
    {
        error = r.getErrorMessage();
        return {};
    }

    return parse (text, error);
}

std::unique_ptr<juce::XmlElement> fromBinary (const void* data, int sizeInBytes, juce::String& error)
{
    // AudioProcessor::getXmlFromBinary's unpacking, so that the text checked is the text parsed.
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
    {
        error = "the bytes hold no saved state";
        return {};
    }

    const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (stringLength <= 0)
    {
        error = "the saved state holds no text";
        return {};
    }

    return parse (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, stringLength)), error);
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    juce::String ignored;
    return parse (text, ignored);
}

std::unique_ptr<juce::XmlElement> parse (const juce::File& file)
{
    juce::String ignored;
    return parse (file, ignored);
}

std::unique_ptr<juce::XmlElement> fromBinary (const void* data, int sizeInBytes)
{
    juce::String ignored;
    return fromBinary (data, sizeInBytes, ignored);
}
}
