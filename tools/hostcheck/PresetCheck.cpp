// The factory presets as hosts meet them: the LV2 bundle's presets, which JUCE's LV2 host lists
// as programs, and the .vstpreset files, which a VST3 host hands to the component. After each
// preset is loaded every parameter must hold exactly the value in the preset's file.

#include "HostAudio.h"
#include "parameters/SafeXml.h"

#include <algorithm>
#include <map>
#include <set>

namespace hostcheck
{
namespace
{
    // The values a preset file gives, by catalogue ID.
    struct PresetValues
    {
        juce::String name;
        // Holds an entry for each ID from 1 to numParameters once readPresetFiles has filled it,
        // so compare can walk the map without asking what a file left out.
        std::map<int, float> values;
    };

    std::map<juce::String, PresetValues> readPresetFiles (const juce::File& folder)
    {
        std::map<juce::String, PresetValues> presets;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.xml"))
        {
            const auto xml = SafeXml::parse (entry.getFile());
            const auto* state = xml != nullptr ? xml->getChildByName ("morvellaParameters") : nullptr;
            if (state == nullptr)
                continue;

            PresetValues preset { xml->getStringAttribute ("name"), {} };
            for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
            {
                const auto& e = ParameterCatalogue::entry (id);
                preset.values[id] = legalPlain (e, (float) state->getDoubleAttribute (juce::String (id), e.defaultValue));
            }
            presets[preset.name] = preset;
        }

        return presets;
    }

    // Ties catalogue IDs to the hosted plug-in's parameters. It keeps a reference to the plug-in,
    // which must outlive it. For each preset the order is scramble, load, flush, compare.
    class PresetCheck
    {
    public:
        // The vector has one slot more than there are parameters so that an ID is its own index;
        // slot 0 is never filled.
        PresetCheck (juce::AudioPluginInstance& pluginIn, Format formatIn)
            : plugin (pluginIn), map { formatIn }, byId ((size_t) ParameterCatalogue::numParameters + 1, nullptr)
        {
            // Matching goes by parameter ID, so neither the host's order nor extra parameters
            // matter. One that matches no catalogue ID is left out.
            for (auto* p : plugin.getParameters())
                for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
                    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                        if (map.idMatches (hosted->getParameterID(), id))
                            byId[(size_t) id] = p;
        }

        // Must be true before scramble or compare runs, since both use the pointers unchecked. The
        // search starts at slot 1 because slot 0 is null by design.
        bool allParametersFound() const
        {
            return std::all_of (byId.begin() + 1, byId.end(), [] (auto* p) { return p != nullptr; });
        }

        // Moves every parameter away from the preset, so a load that does nothing is caught.
        void scramble()
        {
            for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
            {
                const auto& e = ParameterCatalogue::entry (id);
                // Aims 61 % of the way up the range: for 0 to 10 that is 6.1, before legalPlain
                // has its say.
                byId[(size_t) id]->setValue (map.toNormalised (e, legalPlain (e, e.minimum + 0.61f * (e.maximum - e.minimum))));
            }
            flush();
        }

        // A short render, because a hosted plug-in may take parameter changes only when it
        // processes a block. Without it a scrambled value could still be waiting when the preset
        // loads and then overwrite it.
        void flush() { render (plugin, {}, 64, fixedBlocks (64)); }

        // Names the parameters whose values differ from the preset's.
        juce::String compare (const PresetValues& preset)
        {
            juce::StringArray wrong;
            for (const auto& [id, expected] : preset.values)
            {
                const auto& e = ParameterCatalogue::entry (id);
                const auto held = map.toPlain (e, byId[(size_t) id]->getValue());
                // The value has been through a normalised float, so a small error is allowed: for
                // a range of 100 the limit is 0.01001, so 50.005 passes for 50 and 50.02 doesn't.
                // The fixed part keeps the limit above zero for tiny ranges.
                if (std::abs (held - expected) > 1.0e-4f * (e.maximum - e.minimum) + 1.0e-5f)
                    wrong.add (juce::String (id) + " holds " + juce::String (held) + ", not " + juce::String (expected));
            }
            // Spells out at most three differences: five wrong parameters give three entries "and
            // 2 more". An empty result means that all matched, which the callers rely on.
            return wrong.size() > 3 ? wrong.joinIntoString (", ", 0, 3) + " and " + juce::String (wrong.size() - 3) + " more"
                                    : wrong.joinIntoString (", ");
        }

        juce::AudioPluginInstance& plugin;

    private:
        ParameterMap map;
        std::vector<juce::AudioProcessorParameter*> byId;
    };

    // Flushes each line at once, so the output so far survives if the hosted plug-in then brings
    // the process down.
    void report (bool ok, const juce::String& what, const juce::String& detail, int& failures)
    {
        std::printf ("[%s] presets %s: %s\n", ok ? "PASS" : "FAIL", what.toRawUTF8(), detail.toRawUTF8());
        std::fflush (stdout);
        failures += ok ? 0 : 1;
    }
}

int runPresetCheck (const juce::File& bundle, const juce::File& presetFolder, const juce::File& vstPresetFolder)
{
    const auto presets = readPresetFiles (presetFolder);
    int failures = 0;
    report (! presets.empty(), "files", juce::String ((int) presets.size()) + " presets in " + presetFolder.getFullPathName(), failures);

    // Declared before the instance and the checker, so it is destroyed after both.
    Host host;
    auto loaded = host.load (bundle, 48000.0, 512);
    report (loaded.instance != nullptr, "load", loaded.instance != nullptr ? bundle.getFullPathName() : loaded.error, failures);
    if (loaded.instance == nullptr || presets.empty())
        return 1;

    const auto format = formatOf (bundle);
    PresetCheck check (*loaded.instance, format);
    report (check.allParametersFound(), "parameters", "all " + juce::String (ParameterCatalogue::numParameters) + " found by ID", failures);
    if (! check.allParametersFound())
        return 1;

    // Collects names whether or not their values matched, so the coverage line at the end tells
    // which presets were reached, not which passed.
    std::set<juce::String> seen;

    if (format == Format::lv2)
    {
        // JUCE's LV2 host lists the bundle's presets as programs: the factory presets and
        // nothing else (the plug-in's programs are those same presets, listed once).
        auto& plugin = check.plugin;
        for (int program = 0; program < plugin.getNumPrograms(); ++program)
        {
            const auto name = plugin.getProgramName (program);
            const auto found = presets.find (name);
            if (found == presets.end())
            {
                // An unknown name counts as a failure, but the loop goes on so that one run
                // reports every program.
                report (false, "LV2 program " + juce::String (program), "\"" + name + "\" is no factory preset", failures);
                continue;
            }

            check.scramble();
            plugin.setCurrentProgram (program);
            check.flush();
            const auto wrong = check.compare (found->second);
            report (wrong.isEmpty(), "LV2 program " + juce::String (program), "\"" + name + "\" " + (wrong.isEmpty() ? "holds its values" : wrong), failures);
            seen.insert (name);
        }
    }
    else
    {
        for (const auto& entry : juce::RangedDirectoryIterator (vstPresetFolder, true, "*.vstpreset"))
        {
            // The file name without its extension must equal the name attribute in the XML, case
            // included.
            const auto name = entry.getFile().getFileNameWithoutExtension();
            const auto found = presets.find (name);
            if (found == presets.end())
            {
                report (false, "VST3 file", entry.getFile().getFullPathName() + " has no preset of that name", failures);
                continue;
            }

            juce::MemoryBlock data;
            entry.getFile().loadFileAsData (data);
            check.scramble();
            const bool parsed = juce::VST3PluginFormat::setStateFromVSTPresetFile (&check.plugin, data);
            check.flush();
            // A refused file gets a message instead of a comparison, which would only list the
            // scrambled values.
            const auto wrong = parsed ? check.compare (found->second) : juce::String ("the component refused the file");
            report (parsed && wrong.isEmpty(), "VST3 file", "\"" + name + "\" " + (wrong.isEmpty() ? "restores its values" : wrong), failures);
            seen.insert (name);
        }
    }

    // Each name in seen was first found in presets, so equal sizes mean equal sets. A bundle
    // without programs or a folder without .vstpreset files fails here, as presets can't be empty
    // by now.
    report (seen.size() == presets.size(), "coverage",
            juce::String ((int) seen.size()) + " of " + juce::String ((int) presets.size()) + " presets reached the plug-in", failures);

    std::printf ("preset check: %d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
}
