// morvella-presets: writes the factory presets in each format's own form. The build runs it.
//
//   morvella-presets --lv2 <Morvella.lv2>   presets.ttl in the bundle, listed from its manifest.ttl
//   morvella-presets --vst3 <folder>        <Category>/<Name>.vstpreset
//   morvella-presets --states <folder>      <Category>/<Name>.morvellastate (the Standalone's
//                                           "Load a saved state..." reads these)
//
// Every form carries the state exactly as the plug-in writes it after loading the preset.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "presets/FactoryPresets.h"

#include <functional>
#include <iostream>

namespace
{
const juce::String pluginUri = JucePlugin_LV2URI;

juce::String slug (const juce::String& text)
{
    return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ").trim().replaceCharacter (' ', '_');
}

juce::String presetUri (const FactoryPresets::Preset& preset)
{
    return pluginUri + ":preset:" + slug (preset.category) + "/" + slug (preset.name);
}

juce::String bankUri (const juce::String& category) { return pluginUri + ":bank:" + slug (category); }

juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// JUCE's manifest also lists every program as a preset of its own ("<URI>:preset1" ..., each
// restoring a program number). The factory presets below are those same programs, with their
// banks and stable URIs, so hosts would show each twice: the program entries go.
juce::String withoutProgramPresets (const juce::String& manifest)
{
    const auto programSubject = pluginUri + ":preset";
    juce::StringArray kept;
    bool skipping = false;

    for (const auto& line : juce::StringArray::fromLines (manifest))
    {
        const auto number = line.fromFirstOccurrenceOf ("<" + programSubject, false, false).upToLastOccurrenceOf (">", false, false);
        if (line.startsWith ("<" + programSubject) && line.endsWith (">") && number.isNotEmpty() && number.containsOnly ("0123456789"))
            skipping = true;

        if (! skipping)
            kept.add (line);
        else if (line.trim().isEmpty())
            skipping = false;   // a blank line ends the entry
    }

    return kept.joinIntoString ("\n").trimEnd() + "\n";
}

// LV2: each preset is a pset:Preset whose state is the property JUCE's LV2 wrapper stores and
// restores, "<plug-in URI>:StateString", holding MemoryBlock::toBase64Encoding of the state.
bool writeLv2 (const juce::File& bundle)
{
    const juce::String prefixes = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                                  "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n";
    juce::String presets = prefixes;

    for (const auto& category : FactoryPresets::categories())
        presets << "<" << bankUri (category) << ">\n\ta pset:Bank ;\n\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label " << quoted (category) << " .\n\n";

    juce::String manifest = "\n# Factory presets\n";

    for (const auto& preset : FactoryPresets::all())
    {
        presets << "<" << presetUri (preset) << ">\n"
                << "\ta pset:Preset ;\n"
                << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                << "\trdfs:label " << quoted (preset.name) << " ;\n"
                << "\tpset:bank <" << bankUri (preset.category) << "> ;\n"
                << "\tstate:state [\n\t\t<" << pluginUri << ":StateString> "
                << quoted (FactoryPresets::pluginState (preset).toBase64Encoding()) << "\n\t] .\n\n";

        manifest << "<" << presetUri (preset) << ">\n"
                 << "\ta pset:Preset ;\n"
                 << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
                 << "\trdfs:label " << quoted (preset.name) << " ;\n"
                 << "\trdfs:seeAlso <presets.ttl> .\n\n";
    }

    // JUCE writes manifest.ttl afresh at every link, so appending once per build is enough;
    // a second run on the same manifest does not add the list twice.
    const auto manifestFile = bundle.getChildFile ("manifest.ttl");
    auto text = manifestFile.loadFileAsString();
    if (text.isEmpty())
        return false;
    text = withoutProgramPresets (text.upToFirstOccurrenceOf ("\n# Factory presets\n", false, false));

    return bundle.getChildFile ("presets.ttl").replaceWithText (presets)
        && manifestFile.replaceWithText (text + manifest);
}

// VST3: the .vstpreset container: a header with the component's class ID, the data chunks, and
// a chunk list at the end. The component state is what JUCE's VST3 wrapper writes from getState.
// JUCE's VST3 wrapper makes the component's ID from two fixed words and the plug-in's
// manufacturer and plug-in codes; a preset file names it as 32 hex digits.
juce::String componentClassId()
{
    auto word = [] (juce::uint32 value) { return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 8); };
    return (word (0xABCDEF01) + word (0x9182FAEB) + word ((juce::uint32) JucePlugin_ManufacturerCode)
            + word ((juce::uint32) JucePlugin_PluginCode)).toUpperCase();
}

juce::MemoryBlock vst3ComponentState (const FactoryPresets::Preset& preset)
{
    juce::MemoryOutputStream out;
    const auto state = FactoryPresets::pluginState (preset);
    out.write (state.getData(), state.getSize());

    // JUCE's private data after the plug-in's own blob: the bypass state of a plug-in without a
    // bypass parameter, its size, and a marker.
    juce::MemoryOutputStream privateData;
    privateData.writeInt64 (0);
    juce::ValueTree bypass ("JUCEPrivateData");
    bypass.setProperty ("Bypass", juce::var (false), nullptr);
    bypass.writeToStream (privateData);
    privateData.writeInt64 ((juce::int64) privateData.getDataSize() - (juce::int64) sizeof (juce::int64));
    privateData << "JUCEPrivateData";

    out.write (privateData.getData(), privateData.getDataSize());
    return out.getMemoryBlock();
}

juce::String vst3MetaInfo (const FactoryPresets::Preset& preset)
{
    juce::XmlElement info ("MetaInfo");
    auto attribute = [&info] (const juce::String& id, const juce::String& value)
    {
        auto* attr = info.createNewChildElement ("Attr");
        attr->setAttribute ("id", id);
        attr->setAttribute ("value", value);
        attr->setAttribute ("type", "string");
    };
    attribute ("MediaType", "VstPreset");
    attribute ("PlugInName", "Morvella");
    attribute ("PlugInCategory", "Instrument|Synth");
    attribute ("Name", preset.name);
    attribute ("MusicalCategory", preset.category);
    attribute ("Author", preset.author);
    return info.toString();
}

juce::MemoryBlock vstPreset (const FactoryPresets::Preset& preset)
{
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (componentClassId().toRawUTF8(), 32);
    const auto listOffsetPosition = out.getPosition();
    out.writeInt64 (0);

    struct Chunk { const char* id; juce::int64 offset, size; };
    std::vector<Chunk> chunks;

    auto addChunk = [&] (const char* id, const void* data, size_t size)
    {
        chunks.push_back ({ id, out.getPosition(), (juce::int64) size });
        out.write (data, size);
    };

    const auto component = vst3ComponentState (preset);
    addChunk ("Comp", component.getData(), component.getSize());
    const auto info = vst3MetaInfo (preset);
    addChunk ("Info", info.toRawUTF8(), info.getNumBytesAsUTF8());

    const auto listOffset = out.getPosition();
    out.write ("List", 4);
    out.writeInt ((int) chunks.size());
    for (const auto& chunk : chunks)
    {
        out.write (chunk.id, 4);
        out.writeInt64 (chunk.offset);
        out.writeInt64 (chunk.size);
    }

    // Now that the list's place is known, the header points at it.
    out.setPosition (listOffsetPosition);
    out.writeInt64 (listOffset);
    return out.getMemoryBlock();
}

bool writeEach (const juce::File& folder, const juce::String& extension,
                const std::function<juce::MemoryBlock (const FactoryPresets::Preset&)>& contents)
{
    for (const auto& preset : FactoryPresets::all())
    {
        const auto file = folder.getChildFile (preset.category).getChildFile (preset.name + extension);
        const auto data = contents (preset);
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "morvella-presets: cannot write " << file.getFullPathName() << "\n";
            return false;
        }
    }
    return true;
}
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ArgumentList args (argc, argv);

    auto folder = [&args] (const char* option)
    {
        const auto index = args.indexOfOption (option);
        return index >= 0 && index + 1 < args.size() ? args[index + 1].resolveAsFile() : juce::File();
    };

    if (args.containsOption ("--lv2"))
    {
        if (! writeLv2 (folder ("--lv2")))
        {
            std::cerr << "morvella-presets: no manifest.ttl to extend in " << folder ("--lv2").getFullPathName() << "\n";
            return 1;
        }
    }
    else if (args.containsOption ("--vst3"))
        return writeEach (folder ("--vst3"), ".vstpreset", vstPreset) ? 0 : 1;
    else if (args.containsOption ("--states"))
        return writeEach (folder ("--states"), ".morvellastate", FactoryPresets::pluginState) ? 0 : 1;
    else
    {
        std::cerr << "usage: morvella-presets --lv2 <Morvella.lv2> | --vst3 <folder> | --states <folder>\n";
        return 2;
    }

    return 0;
}
