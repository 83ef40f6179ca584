// The XML check that every outside document passes before JUCE's recursive parser sees it: the
// hostile shapes are refused, documents at the margin pass and parse to the depth they were
// built with, and no syntax hides a level from the count that the parser would recurse into.

#include <gtest/gtest.h>

#include "HostileXml.h"
#include "parameters/SafeXml.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace
{
// Depth of a parsed tree, counted without recursion (a text node is not a level).
int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> pending { { &root, 1 } };
    while (! pending.empty())
    {
        const auto [element, depth] = pending.back();
        pending.pop_back();
        deepest = std::max (deepest, depth);
        for (auto* child : element->getChildIterator())
            if (! child->isTextElement())
                pending.push_back ({ child, depth + 1 });
    }
    return deepest;
}

juce::String repeat (const juce::String& piece, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << piece;
    return out.toString();
}

bool refusedForDepth (const juce::Result& r)
{
    return r.failed() && r.getErrorMessage().contains ("nest more than 64 levels deep");
}
}

TEST (SafeXml, TheHostileShapesAreRefusedForTheirDepthAsTextAndAsABlob)
{
    for (const auto& shape : hostilexml::shapes())
    {
        SCOPED_TRACE (shape.name);
        const auto text = hostilexml::text (shape);
        EXPECT_TRUE (refusedForDepth (SafeXml::check (text))) << SafeXml::check (text).getErrorMessage();

        juce::String error;
        EXPECT_EQ (SafeXml::parse (text, error), nullptr);
        EXPECT_TRUE (error.contains ("nest more than 64")) << error;

        const auto blob = hostilexml::blob (text);
        error.clear();
        EXPECT_EQ (SafeXml::fromBinary (blob.getData(), (int) blob.getSize(), error), nullptr);
        EXPECT_TRUE (error.contains ("nest more than 64")) << error;
    }

    // The message says where: the 65th element opens on the line it is on.
    EXPECT_EQ (SafeXml::check ("<r>\n\n" + repeat ("<a>", 100)).getErrorMessage(),
               "its elements nest more than 64 levels deep (line 3)");
}

// One level of nesting written with a construct a simple count could misread. Every case nests
// `levels` elements; at 64 the parser builds exactly that tree, at 65 the check refuses it.
struct LevelSyntax
{
    const char* name;
    const char* prefix;   // before the document element
    const char* open;
    const char* close;
};

const LevelSyntax levelSyntaxes[] = {
    { "plain tags", "", "<a>", "</a>" },
    { "'>' and '/>' in attribute values", "", "<a v=\"/>\" w='>' x=\"a>b\">", "</a>" },
    { "a comment's start in an attribute", "", "<a v=\"&lt;!--\" w=\"<!--\">", "</a>" },
    { "a CDATA start in an attribute", "", "<a v=\"<![CDATA[\">", "</a>" },
    { "a comment inside the tag", "", "<a <!-- > /> --> x=\"1\" >", "</a>" },
    { "closing tags in a processing instruction", "", "<?pi </a></a></a> ?><a>", "</a>" },
    { "closing tags in a comment", "", "<!-- </a></a></a> --><a>", "</a>" },
    { "closing tags in CDATA", "", "<a><![CDATA[</a></a>]]>", "</a>" },
    { "self-closing siblings", "", "<a>", "</a><b/><c x=\"/>\"/><d\n/>" },
    { "references in text and attributes", "", "<a v=\"&quot;&#x3C;&amp;&#60;\">&lt;/a&gt;&#47;", "</a>" },
    { "text with '>' and ']]>'", "", "<a>x > y ]]> z", "</a>" },
    { "closing tags with other names", "", "<a>", "</zz  >" },
    { "a header, a document type with an internal subset, comments",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- <a><a> -->\n<!DOCTYPE a [<!ELEMENT a ANY><!-- </a></a> --><!ATTLIST a v CDATA #IMPLIED>]>\n",
      "<a>", "</a>" },
};

TEST (SafeXml, EachLevelIsCountedAsTheParserRecursesWhateverItsSyntax)
{
    for (const auto& syntax : levelSyntaxes)
    {
        SCOPED_TRACE (syntax.name);
        auto document = [&] (int levels) { return syntax.prefix + repeat (syntax.open, levels) + repeat (syntax.close, levels); };

        const auto atTheLimit = document (SafeXml::maximumDepth);
        juce::String error;
        const auto xml = SafeXml::parse (atTheLimit, error);
        ASSERT_NE (xml, nullptr) << error;
        EXPECT_EQ (depthOf (*xml), SafeXml::maximumDepth);

        EXPECT_TRUE (refusedForDepth (SafeXml::check (document (SafeXml::maximumDepth + 1))))
            << SafeXml::check (document (SafeXml::maximumDepth + 1)).getErrorMessage();
        EXPECT_TRUE (refusedForDepth (SafeXml::check (syntax.prefix + repeat (syntax.open, 200000))));
    }
}

TEST (SafeXml, MarkupThatTheParserSkipsIsNotCounted)
{
    const auto deep = repeat ("<a>", 1000);
    const std::pair<const char*, juce::String> cases[] = {
        { "a comment", "<r><!--" + deep + "--></r>" },
        { "CDATA", "<r><![CDATA[" + deep + "]]></r>" },
        { "a processing instruction", "<r><?pi " + deep + "?></r>" },
        { "an attribute value", "<r v=\"" + deep + "\" w='" + deep + "'/>" },
        { "escaped text", "<r>" + repeat ("&lt;a&gt;", 1000) + "</r>" },
        { "a document type's internal subset", "<!DOCTYPE r [" + deep + "]><r/>" },
        { "self-closing siblings", "<r>" + repeat ("<a/>", 1000) + "</r>" },
        { "whatever follows the document element", "<r/>" + deep },
    };

    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (SafeXml::check (text).wasOk()) << SafeXml::check (text).getErrorMessage();
        const auto xml = SafeXml::parse (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_LE (depthOf (*xml), 2);
    }
}

TEST (SafeXml, EntitiesHugeDocumentsAndBrokenMarkupAreRefusedWithTheirReason)
{
    const auto laughs = juce::String ("<!DOCTYPE r [<!ENTITY a \"ha\">")
                        + "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                        + "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><r v=\"&d;\">&d;&d;&d;</r>";
    const auto fiftyMegabytes = "<morvellaParameters v=\"" + juce::String::repeatedString ("x", 50 * 1000 * 1000) + "\"/>";

    const std::pair<juce::String, const char*> cases[] = {
        // The parser expands a declared entity from the document type...
        { "<!DOCTYPE r [<!ENTITY e \"<a><a>\">]><r>&e;</r>", "the entity \"&e;\"" },
        { laughs, "the entity \"&d;\"" },
        // ...and reads a name it cannot find back as markup, past the comment it seems to start.
        { "<r>&<!--;" + repeat ("<a>", 100) + "--></r>", "the entity \"&<!--;\"" },
        { "<r v=\"&x\" w=\"<a>;\"/>", "the entity" },
        { "<r>&#xZ;" + repeat ("<a>", 100) + "</r>", "a character reference is malformed" },
        { "<r>&#;</r>", "a character reference names no character" },
        { "<r>&#x110000;</r>", "a character reference names no character" },
        { fiftyMegabytes, "it is larger than 16 MiB" },
        // A lead byte whose continuation is the closing quote: stepping over it would skip the quote.
        { juce::String::fromUTF8 ("<r v=\"\xe9\"/>" "<a><a>"), "the text is not UTF-8" },
        { juce::String::fromUTF8 ("<r>\xf0\x9f"), "the text is not UTF-8" },
        { "<r><!x>" + repeat ("<a>", 100), "a '<' starts no element" },
        { "<r v=unquoted>" + repeat ("<a>", 100), "an attribute's value has no quotes" },
        { "<r v=\"open>" + repeat ("<a>", 100), "an attribute's value is not closed" },
        { "<r><!-- " + repeat ("<a>", 100), "the text ends before its elements are closed" },
        { "<r><![CDATA[" + repeat ("<a>", 100), "a CDATA section is not closed" },
        { "<!DOCTYPE r [" + repeat ("<a", 100), "the document type declaration is not closed" },
    };

    for (const auto& [text, reason] : cases)
    {
        // By bytes: stepping through the characters of a text that is not UTF-8 can run past its end.
        SCOPED_TRACE (std::string (text.toRawUTF8(), std::min<size_t> (80, text.getNumBytesAsUTF8())));
        const auto r = SafeXml::check (text);
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains (reason)) << r.getErrorMessage();
        EXPECT_EQ (SafeXml::parse (text), nullptr);
    }
}

TEST (SafeXml, ABlobIsCheckedOnExactlyTheTextTheFrameworkWouldParse)
{
    // The framework reads as many bytes as the length says, and no more than there are.
    auto withLength = [] (const juce::String& text, int length)
    {
        auto blob = hostilexml::blob (text);
        static_cast<juce::uint32*> (blob.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
        return blob;
    };

    const auto hidden = withLength ("<morvellaParameters 1=\"0\"/>" + repeat ("<a>", 100000), 27);
    const auto xml = SafeXml::fromBinary (hidden.getData(), (int) hidden.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("morvellaParameters"));

    const auto tooLong = withLength ("<r>" + repeat ("<a>", 100000), 0x7fffffff);
    juce::String error;
    EXPECT_EQ (SafeXml::fromBinary (tooLong.getData(), (int) tooLong.getSize(), error), nullptr);
    EXPECT_TRUE (error.contains ("nest more than 64")) << error;

    const char notAState[] = "<morvellaParameters/>";
    error.clear();
    EXPECT_EQ (SafeXml::fromBinary (notAState, (int) sizeof (notAState), error), nullptr);
    EXPECT_EQ (error, "the bytes hold no saved state");
}

TEST (SafeXml, AFileIsCheckedAndALargeOneIsNotEvenRead)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("morvella-safexml", {});
    folder.createDirectory();

    const auto deep = folder.getChildFile ("deep.xml");
    ASSERT_TRUE (deep.replaceWithText (hostilexml::text (hostilexml::shapes().front())));
    juce::String error;
    EXPECT_EQ (SafeXml::parse (deep, error), nullptr);
    EXPECT_TRUE (error.contains ("nest more than 64")) << error;

    // A sparse file: 20 MiB long without taking the space.
    const auto large = folder.getChildFile ("large.xml");
    {
        juce::FileOutputStream out (large);
        ASSERT_TRUE (out.openedOk());
        out << "<r/>";
        out.setPosition (20 * 1024 * 1024);
        out.writeByte (' ');
    }
    error.clear();
    EXPECT_EQ (SafeXml::parse (large, error), nullptr);
    EXPECT_EQ (error, "it is larger than 16 MiB");

    // UTF-16 with its byte-order mark, as the framework's file reading allows it.
    const auto marked = folder.getChildFile ("marked.xml");
    ASSERT_TRUE (marked.replaceWithText ("<morvellaSettings zoom=\"150\"/>", true, true));
    const auto settings = SafeXml::parse (marked);
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getIntAttribute ("zoom"), 150);

    folder.deleteRecursively();
}
