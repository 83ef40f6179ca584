// morvella-hostcheck: loads the built VST3 or LV2 bundle through JUCE's plug-in hosting, as a host
// does, and checks what a strict validator checks. Exits non-zero on any failure.
//
//   morvella-hostcheck <Morvella.vst3 | Morvella.lv2> [--no-editor]
//   morvella-hostcheck --bench <Morvella.lv2> [<Morvella.vst3>] [--seconds S]
//   morvella-hostcheck --analyse <file.wav> [--expect-hz F] [--max-peak P] [--from S] [--onset N --onset-tolerance T]
//   morvella-hostcheck --presets <Morvella.lv2 | Morvella.vst3> <presets folder> [<.vstpreset folder>]

#include "HostAudio.h"
#include "parameters/SafeXml.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <cmath>
#include <thread>

namespace hostcheck
{
namespace
{
    using Catalogue = ParameterCatalogue::Kind;

    const ParameterCatalogue::Entry& entry (int id) { return ParameterCatalogue::entry (id); }

    //==========================================================================
    class Report
    {
    public:
        explicit Report (juce::String formatNameIn) : format (std::move (formatNameIn)) {}

        // The detail text is printed for passes as well as failures, so callers word it to fit
        // both, often through Mismatches::describe.
        void check (bool ok, const juce::String& name, const juce::String& detail)
        {
            std::printf ("[%s] %s %s: %s\n", ok ? "PASS" : "FAIL", format.toRawUTF8(), name.toRawUTF8(),
                         detail.toRawUTF8());
            // The plug-in runs inside this process. Without the flush, a crash in the next check
            // could take the buffered result lines with it.
            std::fflush (stdout);
            (ok ? passed : failed)++;
        }

        // Information only: a note changes neither counter and so cannot affect the exit status.
        void note (const juce::String& text)
        {
            std::printf ("[INFO] %s %s\n", format.toRawUTF8(), text.toRawUTF8());
            std::fflush (stdout);
        }

        // One failed check is enough for status 1. The early exits of Validator::run end here as
        // well, so the summary line is printed on those paths too.
        int finish() const
        {
            std::printf ("hostcheck %s: %d checks passed, %d checks failed\n", format.toRawUTF8(), passed, failed);
            return failed == 0 ? 0 : 1;
        }

    private:
        juce::String format;
        int passed = 0, failed = 0;
    };

    // Collects the first few mismatches of a sweep for the report line.
    struct Mismatches
    {
        int count = 0;
        juce::StringArray first;

        void add (const juce::String& text)
        {
            // Every mismatch is counted but only the first four texts are kept, so a sweep that
            // goes wrong everywhere still gives a readable line.
            if (++count <= 4)
                first.add (text);
        }

        juce::String describe (const juce::String& whenOk) const
        {
            // The success text is built by the caller before this call, even when it is then not
            // used, so it must be valid to build in the failing case as well.
            return count == 0 ? whenOk : juce::String (count) + " mismatches, e.g. " + first.joinIntoString ("; ");
        }
    };

    juce::String number (double v, int decimals = 4) { return juce::String (v, decimals); }

    //==========================================================================
    class Validator
    {
    public:
        // Members are initialised in the order they are declared, not in the order of this list.
        // The report takes its name from map.format, so map has to stay declared before report.
        Validator (Host& hostIn, const juce::File& bundleIn)
            : host (hostIn), bundle (bundleIn), map { formatOf (bundleIn) }, report (formatName (map.format))
        {
        }

        int run (bool withEditor)
        {
            auto loaded = host.load (bundle, 48000.0, 512);
            report.check (loaded.instance != nullptr, "load", loaded.instance != nullptr
                              ? loaded.description.name + " from " + bundle.getFullPathName()
                              : loaded.error);

            if (loaded.instance == nullptr)
                return report.finish();

            auto& plugin = *loaded.instance;

            checkIdentity (plugin, loaded.description);

            if (! checkParameterList (plugin))
                return report.finish();   // everything below addresses parameters by position

            checkParameterGroups (plugin);
            checkHostRoundTrips (plugin);
            checkTextRoundTrips (plugin);
            checkValuesReachPlugin (plugin);
            checkStateRestore (plugin);
            checkRestoreOverStrayValues (plugin);
            checkRatesAndBlockSizes (plugin);
            checkBlockSizeInvariance (plugin);
            checkReleaseAndPrepare (plugin);
            checkParametersReachSound (plugin);
            checkMidiMap();
            checkLayouts (plugin);
            checkEditor (plugin, withEditor);

            loaded.instance.reset();
            return report.finish();
        }

    private:
        Host& host;
        juce::File bundle;
        ParameterMap map;
        Report report;

        //======================================================================
        // Host parameters by catalogue ID. VST3 hosts list them in the plug-in's order; JUCE's LV2
        // host lists them sorted by URI after a "Bypass" of its own, so LV2 parameters are found by
        // their ID, and their zero-padded symbols (p001..p143) are what keeps that list in ID order.
        // Every instance of one bundle lists its parameters in the same order, so a position found
        // in the first instance addresses the same parameter in a second one (a restored state, a
        // new instance with the player's default map): the lookup must go through the instance
        // asked about, or a check of the second instance reads the first.
        std::vector<juce::AudioProcessorParameter*> byId;
        std::vector<int> positionById;

        juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& p, int id)
        {
            auto* param = p.getParameters()[positionById[(size_t) id]];
            jassert (hostIdOf (param) == hostIdOf (byId[(size_t) id]));
            return param;
        }

        static juce::String hostIdOf (juce::AudioProcessorParameter* param)
        {
            // A parameter that is not of JUCE's hosted kind has no ID to offer and gets an empty
            // text, which then matches no expected ID.
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
                return hosted->getParameterID();
            return {};
        }

        // The catalogue ID that an LV2 parameter's URI ends with ("...:p017" -> 17), 0 if none.
        static int lv2Number (const juce::String& hostId)
        {
            // When there is no colon, the whole text is taken, so a bare "p017" gives 17 just as a
            // full URI does. A symbol such as "power" starts with the right letter but fails the
            // digit test and gives 0.
            const auto symbol = hostId.fromLastOccurrenceOf (":", false, false);
            return symbol.startsWithChar ('p') && symbol.substring (1).containsOnly ("0123456789")
                       && symbol.length() > 1 ? symbol.substring (1).getIntValue() : 0;
        }

        void setPlain (juce::AudioPluginInstance& p, int id, float plain)
        {
            // The value passes through the map because the two formats scale it differently. The
            // plug-in itself sees the change with a block, so code that goes on to read its saved
            // state calls flush first.
            parameter (p, id)->setValue (map.toNormalised (entry (id), plain));
        }

        float getPlain (juce::AudioPluginInstance& p, int id)
        {
            // This is the host's view of the value. It can agree with what was set while the
            // plug-in holds something else, which is why checkValuesReachPlugin reads the saved
            // state instead.
            return map.toPlain (entry (id), parameter (p, id)->getValue());
        }

        void setDefaults (juce::AudioPluginInstance& p)
        {
            for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
                setPlain (p, id, entry (id).defaultValue);
        }

        // The search compares the exact catalogue text, including the " | " and " > " separators.
        // It runs through the list from the start each time, which is cheap enough for the few
        // settings the checks make.
        int findId (const juce::String& name)
        {
            for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
                if (entry (id).name == name)
                    return id;

            // An unknown name stops a debug build here. Other builds carry on with parameter 1, so
            // a name passed to set has to match the catalogue to the letter.
            jassertfalse;
            return 1;
        }

        void set (juce::AudioPluginInstance& p, const juce::String& name, float plain)
        {
            setPlain (p, findId (name), plain);
        }

        // A tolerance that accepts float rounding of the value in the range's scale.
        static float tolerance (const ParameterCatalogue::Entry& e)
        {
            // Scales with the range: 0..100 allows about 0.01. The constant keeps a small margin
            // for very narrow ranges.
            return 1.0e-4f * (e.maximum - e.minimum) + 1.0e-5f;
        }

        // Flushes parameter changes into the plug-in: both formats deliver them with a block.
        void flush (juce::AudioPluginInstance& p)
        {
            // The empty phrase adds no notes and the output is dropped; only the passing of a
            // block matters. The plug-in must be prepared before this is called.
            render (p, {}, 64, fixedBlocks (64));
        }

        // Test values: the ends, the default and one value inside; every index of a choice.
        static std::vector<float> sweepValues (const ParameterCatalogue::Entry& e)
        {
            std::vector<float> values { e.minimum, e.maximum, e.defaultValue };

            // The three values already in the list count towards the limit of 12, so at most nine
            // more are added, upwards from the minimum. A choice 0..4 is covered in full, while an
            // integer range -24..24 gets -24..-16 besides its ends and default.
            if (e.kind == Catalogue::choice || e.kind == Catalogue::integer)
                for (int i = (int) e.minimum; i <= (int) e.maximum && values.size() < 12; ++i)
                    values.push_back ((float) i);
            else if (e.kind != Catalogue::boolean)
                values.push_back (legalPlain (e, e.minimum + 0.37f * (e.maximum - e.minimum)));

            return values;
        }

        //======================================================================
        void checkIdentity (juce::AudioPluginInstance& p, const juce::PluginDescription& d)
        {
            const auto mainOutputs = p.getBus (false, 0) != nullptr ? p.getBus (false, 0)->getNumberOfChannels() : 0;

            report.check (p.getName() == "Morvella" && d.isInstrument && p.acceptsMidi() && ! p.producesMidi()
                              && ! p.isMidiEffect(),
                          "identity",
                          "name \"" + p.getName() + "\", " + (d.isInstrument ? "instrument" : "NOT an instrument")
                              + ", MIDI in " + (p.acceptsMidi() ? "yes" : "no") + ", MIDI out "
                              + (p.producesMidi() ? "yes" : "no") + ", category \"" + d.category + "\"");

            report.check (p.getTotalNumInputChannels() == 0 && p.getBusCount (false) >= 1 && mainOutputs == 2,
                          "buses",
                          juce::String (p.getBusCount (true)) + " input buses with " + juce::String (p.getTotalNumInputChannels())
                              + " channels, " + juce::String (p.getBusCount (false)) + " output bus(es), main output "
                              + juce::String (mainOutputs) + " channels");

            report.note ("latency after load: " + juce::String (p.getLatencySamples()) + " samples, tail "
                         + number (p.getTailLengthSeconds(), 2) + " s, programs " + juce::String (p.getNumPrograms()));

            // The factory presets, one per file in presets/, are the programs: the VST3 program
            // list, and in LV2 the bundle's presets, which JUCE's host shows as programs. Each has
            // its name, and none is there twice (JUCE's LV2 manifest would add unnamed copies).
            constexpr int factoryPresets = 44;
            juce::StringArray names;
            for (int i = 0; i < p.getNumPrograms(); ++i)
                names.add (p.getProgramName (i));
            auto distinctNames = names;
            distinctNames.removeDuplicates (false);
            distinctNames.removeEmptyStrings();

            report.check (names.size() == factoryPresets && distinctNames.size() == names.size(), "programs",
                          juce::String (names.size()) + " programs, " + juce::String (distinctNames.size())
                              + " distinct names (expected " + juce::String (factoryPresets) + "), first \""
                              + names[0] + "\", last \"" + names[names.size() - 1] + "\"");
        }

        bool checkParameterList (juce::AudioPluginInstance& p)
        {
            const auto& params = p.getParameters();
            const auto count = params.size();
            byId.assign (ParameterCatalogue::numParameters + 1, nullptr);
            positionById.assign (ParameterCatalogue::numParameters + 1, -1);

            Mismatches ids, distinct, extra;
            std::set<juce::String> seenIds;
            std::vector<int> hostOrder;   // catalogue IDs in the order the host lists them

            for (auto* param : params)
                if (! seenIds.insert (hostIdOf (param)).second)
                    distinct.add ("\"" + hostIdOf (param) + "\" repeats");

            if (map.format == Format::vst3)
            {
                // The plug-in's parameters come first, in ID order; the wrapper appends its MIDI
                // controller parameters after them.
                for (int id = 1; id <= ParameterCatalogue::numParameters && id <= count; ++id)
                {
                    byId[(size_t) id] = params[id - 1];
                    positionById[(size_t) id] = id - 1;

                    if (! map.idMatches (hostIdOf (params[id - 1]), id))
                        ids.add ("position " + juce::String (id) + " is \"" + hostIdOf (params[id - 1]) + "\", expected \""
                                 + map.expectedHostId (id) + "\"");
                }
            }
            else
            {
                for (auto* param : params)
                {
                    const auto number = lv2Number (hostIdOf (param));

                    if (juce::isPositiveAndNotGreaterThan (number, ParameterCatalogue::numParameters) && number > 0)
                    {
                        if (byId[(size_t) number] != nullptr)
                            ids.add (map.expectedHostId (number) + " twice");
                        if (! map.idMatches (hostIdOf (param), number))
                            ids.add ("\"" + hostIdOf (param) + "\", expected symbol " + map.expectedHostId (number));
                        byId[(size_t) number] = param;
                        positionById[(size_t) number] = param->getParameterIndex();
                        hostOrder.push_back (number);
                    }
                    else
                    {
                        extra.add ("\"" + hostIdOf (param) + "\" (" + param->getName (100) + ")");
                    }
                }

                for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
                    if (byId[(size_t) id] == nullptr)
                        ids.add (map.expectedHostId (id) + " missing");
            }

            const auto plugInCount = (int) std::count_if (byId.begin(), byId.end(), [] (auto* q) { return q != nullptr; });

            report.check (plugInCount == ParameterCatalogue::numParameters && ids.count == 0,
                          map.format == Format::vst3 ? "parameters first and in ID order" : juce::String (ParameterCatalogue::numParameters) + " distinct LV2 parameters",
                          ids.describe (juce::String (count) + " host parameters: "
                                        + (map.format == Format::vst3
                                               ? "the plug-in's " + juce::String (ParameterCatalogue::numParameters) + " first, in ID order (#1 is \"" + hostIdOf (params[0])
                                                     + "\", JUCE's hash of \"1\"), then " + juce::String (count - ParameterCatalogue::numParameters)
                                                     + " added by the VST3 wrapper (bypass, program change and MIDI controllers)"
                                               : "p001..p" + juce::String (ParameterCatalogue::numParameters) + " each once, plus the host's own " + extra.first.joinIntoString (", "))));

            report.check (distinct.count == 0, "parameter IDs distinct", distinct.describe (juce::String (count) + " distinct IDs"));

            if (map.format == Format::lv2)
                report.check (extra.count <= 1, "no stray LV2 parameters",
                              extra.count <= 1 ? "only the host's bypass besides p001..p" + juce::String (ParameterCatalogue::numParameters) : extra.describe ({}));

            if (map.format == Format::lv2)
            {
                // Hosts sort LV2 parameters by URI text; the list must still read in catalogue order.
                Mismatches order;
                for (size_t i = 0; i < hostOrder.size(); ++i)
                    if (hostOrder[i] != (int) i + 1)
                        order.add ("place " + juce::String ((int) i + 1) + " holds " + map.expectedHostId (hostOrder[i]));

                report.check (order.count == 0 && hostOrder.size() == (size_t) ParameterCatalogue::numParameters,
                              "LV2 parameters listed in ID order",
                              order.describe ("the host lists " + juce::String ((int) hostOrder.size()) + " parameters "
                                              + (hostOrder.empty() ? juce::String()
                                                                   : map.expectedHostId (hostOrder.front()) + " \""
                                                                         + byId[(size_t) hostOrder.front()]->getName (1024) + "\" .. "
                                                                         + map.expectedHostId (hostOrder.back()) + " \""
                                                                         + byId[(size_t) hostOrder.back()]->getName (1024) + "\"")
                                              + " in ID order"));
            }

            if (plugInCount != ParameterCatalogue::numParameters)
                return false;

            Mismatches names, defaults, shared;
            std::map<juce::String, int> idOfName;   // a host's list tells parameters apart by name

            for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
            {
                const auto& e = entry (id);
                auto* param = byId[(size_t) id];

                if (param->getName (1024) != e.name)
                    names.add ("#" + juce::String (id) + " \"" + param->getName (1024) + "\"");

                const auto [named, isNew] = idOfName.emplace (param->getName (1024), id);
                if (! isNew)
                    shared.add ("#" + juce::String (named->second) + " and #" + juce::String (id) + " \"" + named->first + "\"");

                const auto hostDefault = map.toPlain (e, param->getDefaultValue());
                if (std::abs (hostDefault - e.defaultValue) > tolerance (e))
                    defaults.add ("#" + juce::String (id) + " " + number (hostDefault) + " instead of " + number (e.defaultValue));
            }

            report.check (names.count == 0, "parameter names", names.describe ("all " + juce::String (ParameterCatalogue::numParameters) + " names match the catalogue, #1 \""
                              + byId[1]->getName (1024) + "\", #" + juce::String (ParameterCatalogue::numParameters) + " \"" + byId[(size_t) ParameterCatalogue::numParameters]->getName (1024) + "\""));
            report.check (shared.count == 0, "distinct parameter names", shared.describe ("no two of the " + juce::String (ParameterCatalogue::numParameters) + " names are alike"));
            report.check (defaults.count == 0, "parameter defaults", defaults.describe ("all " + juce::String (ParameterCatalogue::numParameters) + " defaults match the catalogue"));

            return names.count == 0;
        }

        // The sixteen module groups reach the host as folders (VST3 units, LV2 port groups), in
        // panel order, each holding its run of IDs in order.
        void checkParameterGroups (juce::AudioPluginInstance& p)
        {
            std::vector<const juce::AudioProcessorParameterGroup*> folders;
            // Only the top level is walked. A node that holds a parameter directly gives a null
            // group and is passed over, such as one the wrapper puts beside the folders.
            for (const auto* node : p.getParameterTree())
                if (const auto* group = node->getGroup())
                    folders.push_back (group);

            Mismatches bad;

            for (int index = 0; index < ParameterCatalogue::numGroups; ++index)
            {
                const auto& expected = ParameterCatalogue::group (index);

                // With fewer folders than expected, each missing one gets its own line, and the
                // index below stays inside the list.
                if (index >= (int) folders.size())
                {
                    bad.add ("no folder for \"" + juce::String (expected.name) + "\"");
                    continue;
                }

                const auto* folder = folders[(size_t) index];
                const auto members = folder->getParameters (true);
                // The size is compared first, so the loop cannot read past expected.lastId. A
                // group #5..#9 needs 9 - 5 + 1 = 5 members.
                auto sameMembers = members.size() == expected.lastId - expected.firstId + 1;

                // Compares pointers, not names: the folder has to hold the very objects that
                // checkParameterList put in the table, in the same order.
                for (int i = 0; sameMembers && i < members.size(); ++i)
                    sameMembers = members[i] == byId[(size_t) (expected.firstId + i)];

                if (folder->getName() != expected.name || ! sameMembers)
                    bad.add ("folder " + juce::String (index + 1) + " \"" + folder->getName() + "\" with "
                             + juce::String (members.size()) + " parameters, expected \"" + expected.name + "\" with #"
                             + juce::String (expected.firstId) + "..#" + juce::String (expected.lastId));
            }

            // The loop looks at the expected number of folders only, so surplus ones need a test
            // of their own.
            if (folders.size() > (size_t) ParameterCatalogue::numGroups)
                bad.add (juce::String ((int) folders.size()) + " folders");

            report.check (bad.count == 0, "parameter groups",
                          bad.describe (juce::String ((int) folders.size()) + " folders in panel order, \""
                                        + (folders.empty() ? juce::String() : folders.front()->getName()) + "\" .. \""
                                        + (folders.empty() ? juce::String() : folders.back()->getName())
                                        + "\", each with its parameters in ID order"));
        }

        void checkHostRoundTrips (juce::AudioPluginInstance& p)
        {
            Mismatches bad;
            int tried = 0;

            for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
            {
                const auto& e = entry (id);

                for (auto v : sweepValues (e))
                {
                    setPlain (p, id, v);
                    // Read straight after setting, with no block in between, so this tests the
                    // host's parameter object and the conversion in both directions, not the
                    // sound.
                    const auto back = getPlain (p, id);
                    ++tried;

                    if (std::abs (back - v) > tolerance (e))
                        bad.add ("#" + juce::String (id) + " set " + number (v) + " read " + number (back));
                }

                // Each parameter goes back to its default before the next is tried, so the sweep
                // leaves the default patch behind.
                setPlain (p, id, e.defaultValue);
            }

            report.check (bad.count == 0, "parameter set/get round trip", bad.describe (juce::String (tried) + " values read back as set"));
        }

        void checkTextRoundTrips (juce::AudioPluginInstance& p)
        {
            Mismatches bad, choiceTexts;
            int tried = 0;

            for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
            {
                const auto& e = entry (id);
                auto* param = parameter (p, id);

                for (auto v : sweepValues (e))
                {
                    // The current value is not touched: getText and getValueForText convert the
                    // given value or text, so there is nothing to restore afterwards.
                    const auto normalised = map.toNormalised (e, v);
                    const auto text = param->getText (normalised, 1024);
                    const auto back = map.toPlain (e, param->getValueForText (text));
                    ++tried;

                    // A simple float moves in steps of 0.01, so half a step plus a little is
                    // allowed for rounding in the text. Other kinds get a part relative to the
                    // value: 3000 in a range 20..20000 may be off by about 2.0 + 0.3.
                    const auto allowed = e.kind == Catalogue::floatSimple ? 0.0051f
                                                                          : tolerance (e) + 1.0e-4f * std::abs (v);

                    // Written as a negated comparison so that a NaN from unreadable text fails; a
                    // plain "greater than" test would let it through.
                    if (! (std::abs (back - v) <= allowed))
                        bad.add ("#" + juce::String (id) + " " + number (v) + " -> \"" + text + "\" -> " + number (back));

                    if (e.kind == Catalogue::choice)
                    {
                        // The plain value of a choice is its index in the catalogue's list, so the
                        // text can be compared with the entry at that place.
                        const auto expected = ParameterCatalogue::choices (e.choiceList)[juce::roundToInt (v)];

                        if (text != expected)
                            choiceTexts.add ("#" + juce::String (id) + " index " + juce::String (juce::roundToInt (v))
                                             + " shows \"" + text + "\", expected \"" + expected + "\"");
                    }
                }
            }

            report.check (bad.count == 0, "text round trip", bad.describe (juce::String (tried) + " values survive value -> text -> value"));
            report.check (choiceTexts.count == 0, "choice texts", choiceTexts.describe ("every choice index shows its own name"));
        }

        //======================================================================
        // The plug-in's own saved state is JUCE's binary XML blob. Both wrappers carry it inside
        // their own state, and JUCE's hosts wrap that again (XML with base64 text), so the search
        // unwraps layers until it meets an element with the parameter attributes.
        static std::unique_ptr<juce::XmlElement> findPluginXml (const juce::MemoryBlock& state, int depth = 0)
        {
            if (depth > 4)
                return nullptr;

            const auto* bytes = static_cast<const juce::uint8*> (state.getData());
            const auto size = state.getSize();

            auto searchElement = [depth] (const juce::XmlElement& xml) -> std::unique_ptr<juce::XmlElement>
            {
                if (xml.hasAttribute ("1") && xml.hasAttribute ("142"))
                    return std::make_unique<juce::XmlElement> (xml);

                juce::StringArray texts;
                for (auto* e : xml.getChildIterator())
                    texts.add (e->getAllSubText());
                for (int i = 0; i < xml.getNumAttributes(); ++i)
                    texts.add (xml.getAttributeValue (i));

                for (const auto& text : texts)
                    if (auto found = findInText (text.trim(), depth))
                        return found;

                for (auto* e : xml.getChildIterator())
                    if (e->hasAttribute ("1") && e->hasAttribute ("142"))
                        return std::make_unique<juce::XmlElement> (*e);

                return nullptr;
            };

            for (size_t i = 0; i + 8 < size; ++i)
                if (bytes[i] == 0x56 && bytes[i + 1] == 0x43 && bytes[i + 2] == 0x32 && bytes[i + 3] == 0x21)
                    if (auto xml = SafeXml::fromBinary (bytes + i, (int) (size - i)))
                        if (auto found = searchElement (*xml))
                            return found;

            // Text states (LV2 stores Turtle-like strings): look for base64 runs.
            const auto text = state.toString();
            if (auto found = findInText (text, depth))
                return found;

            if (auto xml = SafeXml::parse (text))
                return searchElement (*xml);

            return nullptr;
        }

        static std::unique_ptr<juce::XmlElement> findInText (const juce::String& text, int depth)
        {
            if (text.length() < 12)
                return nullptr;

            // JUCE's own "size.chars" encoding, alone or as a quoted Turtle string (the LV2
            // wrapper's StateString), then standard base64 runs.
            juce::StringArray candidates { text };
            // Quotes are taken in pairs, and the search resumes after each closing one. An opening
            // quote without a partner ends the loop.
            for (int open = text.indexOfChar ('"'); open >= 0;)
            {
                const auto close = text.indexOfChar (open + 1, '"');
                if (close < 0)
                    break;
                candidates.add (text.substring (open + 1, close));
                open = text.indexOfChar (close + 1, '"');
            }

            for (const auto& candidate : candidates)
            {
                juce::MemoryBlock decoded;
                // JUCE's encoding puts the byte count before a dot, so text without a dot cannot
                // be in that form and is not tried. A candidate that decodes to 8 bytes or fewer
                // is too short for the blob search.
                if (candidate.containsChar ('.') && decoded.fromBase64Encoding (candidate) && decoded.getSize() > 8)
                    if (auto found = findPluginXml (decoded, depth + 1))
                        return found;
            }

            for (int start = 0; start < text.length();)
            {
                auto end = start;
                while (end < text.length() && (juce::CharacterFunctions::isLetterOrDigit (text[end]) || text[end] == '+'
                                               || text[end] == '/' || text[end] == '='))
                    ++end;

                // Sixteen characters hold 12 bytes at most. Shorter runs, such as ordinary words,
                // are not worth decoding.
                if (end - start >= 16)
                {
                    juce::MemoryOutputStream decoded;
                    // Many long runs are not valid base64. A failed decode just moves on to the
                    // next run.
                    if (juce::Base64::convertFromBase64 (decoded, text.substring (start, end)))
                        if (auto found = findPluginXml (decoded.getMemoryBlock(), depth + 1))
                            return found;
                }

                // Steps over the character that ended the run. This also moves the search on when
                // the run was empty, as it is between two separators in a row.
                start = end + 1;
            }

            return nullptr;
        }

        // Sets every parameter through the host, lets a block pass, and compares the plug-in's own
        // saved values: this proves each host parameter reaches the plug-in parameter of its ID.
        void checkValuesReachPlugin (juce::AudioPluginInstance& p)
        {
            p.prepareToPlay (48000.0, 512);

            struct Sweep { const char* name; std::function<float (const ParameterCatalogue::Entry&)> value; };
            // The fixed seed gives the same values on each run, so a failure can be repeated.
            juce::Random random (6);

            // The ends alone cannot reveal two swapped parameters with the same range, since both
            // would be set to the same number. The random sweep gives them different values and
            // exposes the swap.
            const Sweep sweeps[] = {
                { "minimum", [] (const auto& e) { return e.minimum; } },
                { "maximum", [] (const auto& e) { return e.maximum; } },
                { "random", [&random] (const auto& e) { return legalPlain (e, e.minimum + random.nextFloat() * (e.maximum - e.minimum)); } },
            };

            for (const auto& sweep : sweeps)
            {
                std::vector<float> expected (ParameterCatalogue::numParameters + 1);

                for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
                {
                    expected[(size_t) id] = sweep.value (entry (id));
                    setPlain (p, id, expected[(size_t) id]);
                }

                // Has to come before the state is read; otherwise the saved values could still be
                // the ones from before this sweep.
                flush (p);

                juce::MemoryBlock state;
                p.getStateInformation (state);
                const auto xml = findPluginXml (state);

                if (xml == nullptr)
                {
                    report.check (false, juce::String ("values reach the plug-in (") + sweep.name + ")",
                                  "no Morvella state found in the " + juce::String (state.getSize()) + "-byte wrapper state");
                    // One sweep without a readable state does not end the method, so the others
                    // still run and the defaults are restored below.
                    continue;
                }

                Mismatches bad;

                for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
                {
                    const auto& e = entry (id);
                    const auto key = juce::String (id);
                    const auto saved = (float) xml->getDoubleAttribute (key, std::nan (""));

                    // A missing attribute reads as NaN, and the negated comparison fails for NaN
                    // too. The message then shows "(missing)" instead of a number.
                    if (! xml->hasAttribute (key) || ! (std::abs (saved - expected[(size_t) id]) <= tolerance (e)))
                        bad.add ("#" + key + " set " + number (expected[(size_t) id]) + " saved "
                                 + xml->getStringAttribute (key, "(missing)"));
                }

                report.check (bad.count == 0, juce::String ("values reach the plug-in (") + sweep.name + ")",
                              bad.describe ("the plug-in's own state holds all " + juce::String (ParameterCatalogue::numParameters) + " values set through the host"));
            }

            setDefaults (p);
            flush (p);
        }

        //======================================================================
        // A patch that sounds and moves: used where two renders must agree.
        void setLivelyPatch (juce::AudioPluginInstance& p)
        {
            // These are changes on top of the defaults, not a complete patch. Called on any other
            // state it would give a different sound, so the defaults must be in place first.
            set (p, "Oscillator 2 | Power", 1);
            set (p, "Oscillator 2 | Waveshaper", 3);
            set (p, "Oscillator 2 | Shape", 0.3f);
            set (p, "Oscillator 2 | Transpose", 7);
            set (p, "Filter | Type", 1);
            set (p, "Filter | Cutoff", 3000);
            set (p, "Filter | Resonance", 0.4f);
            set (p, "Envelope 2 | Power", 1);
            set (p, "Envelope 2 | Decay", 200);
            set (p, "Envelope 2 | Sustain", 0.3f);
            set (p, "Envelope 2 > Filter Cutoff", 40);
            set (p, "LFO | Power", 1);
            set (p, "LFO | Synchronize", 0);
            set (p, "LFO | Frequency", 6);
            set (p, "LFO > Oscillators Phase", 20);
            set (p, "Envelope 1 | Release", 80);
        }

        static Phrase testPhrase()
        {
            // Events sit on multiples of 4096 samples, so every block size in these checks starts
            // a block exactly at each event. Notes 64 and 72 overlap to exercise the note memory.
            constexpr int q = 4096;
            // Note 64 sounds from sample 16384 to 32768 and note 72 from 20480 to 24576, so 72
            // starts and ends while 64 is held. The velocities differ so that a change in velocity
            // handling shows up too.
            return joined ({ noteAt (69, 0, 3 * q), noteAt (64, 4 * q, 8 * q, 80), noteAt (72, 5 * q, 6 * q, 120),
                             noteAt (57, 9 * q, 10 * q, 60) });
        }

        // The last note ends at 10 * 4096, which leaves 8192 samples for its release. The length
        // is a whole number of blocks for each of the fixed sizes used.
        static constexpr int testPhraseLength = 12 * 4096;

        void checkStateRestore (juce::AudioPluginInstance& a)
        {
            a.prepareToPlay (48000.0, 512);

            // 1. Random values survive save and restore into a second instance.
            juce::Random random (42);
            for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
            {
                const auto& e = entry (id);
                setPlain (a, id, legalPlain (e, e.minimum + random.nextFloat() * (e.maximum - e.minimum)));
            }
            flush (a);

            juce::MemoryBlock saved;
            a.getStateInformation (saved);

            // Both instances are alive at the same time and come from the same Host. For LV2 the
            // folder has already been scanned by then, so load goes straight to the lookup.
            auto second = host.load (bundle, 48000.0, 512);
            if (second.instance == nullptr)
            {
                report.check (false, "state restore", "second instance: " + second.error);
                return;
            }

            auto& b = *second.instance;
            b.prepareToPlay (48000.0, 512);
            b.setStateInformation (saved.getData(), (int) saved.getSize());
            // As with the first instance, a block passes before the values are read, so that a
            // restore completed during processing is included.
            flush (b);

            Mismatches bad;
            // Compares what the host sees in both instances, not the random numbers themselves. A
            // value the first instance never took would pass here; checkValuesReachPlugin covers
            // that case.
            for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
                if (std::abs (getPlain (a, id) - getPlain (b, id)) > tolerance (entry (id)))
                    bad.add ("#" + juce::String (id) + " " + number (getPlain (a, id)) + " became " + number (getPlain (b, id)));

            report.check (bad.count == 0, "state restore: parameters",
                          bad.describe ("a " + juce::String (saved.getSize()) + "-byte state restores all " + juce::String (ParameterCatalogue::numParameters) + " values in a second instance"));

            juce::MemoryBlock savedAgain;
            b.getStateInformation (savedAgain);
            const auto xmlA = findPluginXml (saved), xmlB = findPluginXml (savedAgain);
            // The false makes the order of attributes count, so the second save has to match in
            // sequence as well as in content.
            report.check (xmlA != nullptr && xmlB != nullptr && xmlA->isEquivalentTo (xmlB.get(), false),
                          "state restore: saved again",
                          xmlA != nullptr && xmlB != nullptr ? "the second instance saves the same XML" : "no plug-in state found");

            // 2. A sounding patch renders identically in both instances.
            setDefaults (a);
            setLivelyPatch (a);
            flush (a);
            a.getStateInformation (saved);
            b.setStateInformation (saved.getData(), (int) saved.getSize());
            flush (b);

            // Both are prepared again after the flushes, so neither starts the phrase with
            // leftovers from the earlier blocks.
            a.prepareToPlay (48000.0, 512);
            b.prepareToPlay (48000.0, 512);
            const auto outA = render (a, testPhrase(), testPhraseLength, fixedBlocks (512));
            const auto outB = render (b, testPhrase(), testPhraseLength, fixedBlocks (512));
            const auto levelA = measure (outA);
            const auto diff = maxDifference (outA, outB);

            // Two silent renders would agree perfectly, so the level has to show that there was
            // something to compare.
            report.check (levelA.finite && levelA.rms > 1.0e-3 && diff <= 1.0e-6f, "state restore: audio",
                          "restored instance renders the same audio: largest difference " + number (diff, 9)
                              + ", rms " + number (levelA.rms) + (levelA.rms > 1.0e-3 ? "" : " (SILENT)"));

            second.instance.reset();
            // The reset above also ends the life of b, which refers to that instance. From here on
            // only a is used.
            setDefaults (a);
            flush (a);
        }

        // What a strict validator does: random normalised values on every parameter through the
        // host's interface, then a restore of a saved state. Every value the host reads back must
        // be the saved one exactly, or the host keeps (and may record into its automation) a
        // value the sound does not have: a switch at 0.3 where off was saved.
        void checkRestoreOverStrayValues (juce::AudioPluginInstance& p)
        {
            p.prepareToPlay (48000.0, 512);

            juce::Random random (2024);
            for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
            {
                const auto& e = entry (id);
                setPlain (p, id, legalPlain (e, e.minimum + random.nextFloat() * (e.maximum - e.minimum)));
            }
            flush (p);

            juce::MemoryBlock saved;
            p.getStateInformation (saved);

            checkOverStrayValues (p, "state restore over random values", "a restore",
                                  [&] (int) { p.setStateInformation (saved.getData(), (int) saved.getSize()); return saved; });

            // A program is a restore too: JUCE's hosts show a VST3 program list and the LV2 bundle's presets.
            if (p.getNumPrograms() > 1)
                checkOverStrayValues (p, "program change over random values", "a program change", [&] (int seed)
                {
                    // The VST3 host sends the program to the plug-in, and hears its values, in
                    // blocks and on its message thread.
                    p.setCurrentProgram ((seed * 11) % p.getNumPrograms());
                    for (int round = 0; round < 2; ++round)
                    {
                        flush (p);
                        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
                    }
                    juce::MemoryBlock state;
                    p.getStateInformation (state);
                    return state;
                });

            setDefaults (p);
            flush (p);
        }

        // Random normalised values on every parameter through the host's interface, then the
        // restore, which returns the state it restored; every value the host reads must then be
        // the one that state holds, exactly.
        void checkOverStrayValues (juce::AudioPluginInstance& p, const juce::String& name, const juce::String& what,
                                   const std::function<juce::MemoryBlock (int seed)>& restore)
        {
            constexpr int seeds = 4;
            Mismatches bad;
            juce::StringArray perSeed;
            std::map<juce::String, int> byKind;
            auto kindName = [] (Catalogue kind)
            {
                return kind == Catalogue::boolean ? "switches" : kind == Catalogue::choice ? "choices"
                     : kind == Catalogue::integer ? "integers" : "floats";
            };

            for (int seed = 1; seed <= seeds; ++seed)
            {
                juce::Random stray (seed);
                for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
                    parameter (p, id)->setValue (stray.nextFloat());
                flush (p);

                const auto xml = findPluginXml (restore (seed));
                flush (p);

                if (xml == nullptr)
                {
                    bad.add ("seed " + juce::String (seed) + ": no plug-in state found");
                    continue;
                }

                int mismatched = 0;
                for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
                {
                    // The value's normalised form in the plug-in's range; in LV2, where the host
                    // hears plain values, the plain value the plug-in holds at that normalised
                    // value, in the host's linear scale.
                    const auto& e = entry (id);
                    const auto range = ParameterMap::pluginRange (e);
                    const auto normalised = range.convertTo0to1 (legalPlain (e, (float) xml->getDoubleAttribute (juce::String (id))));
                    const auto expected = map.format == Format::lv2 ? map.toNormalised (e, range.convertFrom0to1 (normalised))
                                                                    : normalised;
                    const auto got = parameter (p, id)->getValue();

                    if (got != expected)
                    {
                        ++mismatched;
                        ++byKind[kindName (e.kind)];
                        bad.add ("seed " + juce::String (seed) + " \"" + e.name + "\" " + number (got, 6)
                                 + " instead of " + number (expected, 6));
                    }
                }
                perSeed.add (juce::String (mismatched));
            }

            juce::String kinds;
            for (const auto& [kind, count] : byKind)
                kinds << "; " << count << " " << kind;

            report.check (bad.count == 0, name,
                          bad.describe (juce::String (seeds) + " seeds of random normalised values on all "
                                        + juce::String (ParameterCatalogue::numParameters) + " parameters, each followed by "
                                        + what + ": every value the host reads is the restored one exactly")
                              + " (mismatches per seed: " + perSeed.joinIntoString (", ") + kinds + ")");
        }

        //======================================================================
        void checkRatesAndBlockSizes (juce::AudioPluginInstance& p)
        {
            const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0 };
            const int blockSizes[] = { 1, 32, 512, 4096 };

            for (auto rate : rates)
            {
                juce::StringArray measured;
                bool ok = true;

                for (auto blockSize : blockSizes)
                {
                    // Released before each prepare, so all twenty combinations of rate and block
                    // size go through the full cycle a host uses when its settings change.
                    p.releaseResources();
                    p.prepareToPlay (rate, blockSize);

                    const auto length = (int) (0.5 * rate);
                    const auto out = render (p, noteAt (69, 0, (int) (0.4 * rate)), length, fixedBlocks (blockSize));
                    const auto level = measure (out);
                    const auto from = (int) (0.1 * rate);
                    // Measured from 0.1 s to 0.35 s, past the start of the note and before its end
                    // at 0.4 s. At 48 kHz that is samples 4800 to 16800 of 24000.
                    const auto pitch = estimatePitch (out.getReadPointer (0, from), (int) (0.25 * rate), rate);
                    // Half a percent of 440 Hz is 2.2 Hz. An oscillator running at the wrong
                    // sample rate misses by far more: 44.1 kHz taken for 48 kHz is about 9
                    // percent.
                    const auto pitchOk = std::abs (pitch - 440.0) <= 0.005 * 440.0;
                    const auto good = level.finite && level.rms > 1.0e-3 && level.peak < 1.0f && pitchOk;

                    // The loop goes on after a bad block size, so the single report line shows the
                    // result for each of them.
                    ok = ok && good;
                    measured.add ("block " + juce::String (blockSize) + ": " + (level.finite ? "" : "NON-FINITE ")
                                  + "peak " + number (level.peak, 3) + " pitch " + number (pitch, 1) + " Hz" + (good ? "" : " (bad)"));
                }

                report.check (ok, "prepare at " + number (rate / 1000.0, 2) + " kHz",
                              "note 69 (440 Hz) at each block size; " + measured.joinIntoString (", "));
            }
        }

        void checkBlockSizeInvariance (juce::AudioPluginInstance& p)
        {
            const auto phrase = testPhrase();

            setLivelyPatch (p);
            flush (p);

            // The voice takes new parameter targets once per render call, also while idle, and
            // its ramps restart at every call by design: a note in the very first block after a
            // state change ramps differently with the block size. Hosts run idle blocks before a
            // note; two of them settle every ramp.
            auto settle = [this, &p] (int blockSize) { render (p, {}, 2 * blockSize, fixedBlocks (blockSize)); };

            // Each case below repeats these three steps: prepare, settle, render. Only the block
            // size differs, so a difference in the output must come from that.
            p.prepareToPlay (48000.0, 512);
            settle (512);
            const auto reference = render (p, phrase, testPhraseLength, fixedBlocks (512));
            const auto level = measure (reference);

            // Varying sizes up to the announced maximum, with empty blocks mixed in; a block ends
            // at each event so that every event starts a block as it does with the fixed sizes.
            auto varying = [&phrase]
            {
                // A std::function must be copyable, so the generator is shared between copies and
                // lives on after this lambda returns. The phrase is held by reference and must
                // outlive the plan, as it does within this method.
                auto random = std::make_shared<juce::Random> (7);
                return BlockPlan ([random, &phrase] (int position)
                {
                    // About one block in six is empty and the rest have 1 to 512 samples.
                    auto size = random->nextInt (6) == 0 ? 0 : 1 + random->nextInt (512);

                    // The phrase is sorted, so the first event beyond the position is the nearest.
                    // At position 12000 with the next event at 12288, a size of 500 is cut to 288,
                    // while a size of 0 stays 0.
                    for (const auto& event : phrase)
                        if (event.sample > position)
                            return juce::jmin (size, event.sample - position);

                    return size;
                });
            };

            struct Case { const char* name; int prepared; BlockPlan plan; };
            // The second value is what the plug-in is told to expect; the plan must not exceed it.
            const Case cases[] = { { "1", 1, fixedBlocks (1) },
                                   { "32", 32, fixedBlocks (32) },
                                   { "4096", 4096, fixedBlocks (4096) },
                                   { "varying 0..512", 512, varying() } };

            juce::StringArray measured;
            // Starts from the reference itself: if that is silent or has bad samples, matching it
            // proves nothing.
            bool ok = level.finite && level.rms > 1.0e-3;

            for (const auto& c : cases)
            {
                p.prepareToPlay (48000.0, c.prepared);
                settle (c.prepared);
                const auto diff = maxDifference (reference, render (p, phrase, testPhraseLength, c.plan));
                ok = ok && diff <= 1.0e-6f;
                measured.add (juce::String (c.name) + ": " + number (diff, 9));
            }

            report.check (ok, "same output at every block size",
                          "largest difference to blocks of 512 (rms " + number (level.rms) + "): " + measured.joinIntoString (", "));

            setDefaults (p);
            flush (p);
        }

        void checkReleaseAndPrepare (juce::AudioPluginInstance& p)
        {
            const auto phrase = testPhrase();

            // The note memory (held keys, the previous note) belongs to the synthesiser and
            // outlives a prepare by design; the same short note before the phrase puts it in the
            // same state every time, so what is compared is the rebuilt voice and oversampler.
            const Phrase priming { { 0, juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127) },
                                   { 2000, juce::MidiMessage::noteOff (1, 40) } };

            p.prepareToPlay (48000.0, 512);
            // The priming note ends at sample 2000, which leaves 22000 samples, nearly half a
            // second, for its tail to fade before the phrase starts.
            render (p, priming, 24000, fixedBlocks (512));
            const auto reference = render (p, phrase, testPhraseLength, fixedBlocks (512));

            // Another rate in between, once with the key released and once with the key still
            // down when the host re-prepares; the late note-off then arrives after the prepare.
            for (const auto keyHeld : { false, true })
            {
                p.releaseResources();
                // Both the rate and the maximum block size change, so buffers and coefficients
                // sized for the old settings would show in the comparison.
                p.prepareToPlay (96000.0, 4096);

                Phrase between { { 0, juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127) } };
                if (! keyHeld)
                    between.push_back ({ 10000, juce::MidiMessage::noteOff (1, 40) });

                render (p, between, 20000, fixedBlocks (4096));
                p.releaseResources();
                // Releasing twice is deliberate: a host may do so, and a second call on released
                // resources must do no harm.
                p.releaseResources();
                p.prepareToPlay (48000.0, 512);

                // The key went down before the re-prepare and is let go after it. Without this
                // note-off it would still be held when the phrase plays, and the note memory would
                // differ from the reference.
                if (keyHeld)
                    render (p, { { 0, juce::MidiMessage::noteOff (1, 40) } }, 512, fixedBlocks (512));

                // The same priming as for the reference, so the previous note is again 40 when the
                // phrase begins.
                render (p, priming, 24000, fixedBlocks (512));
                const auto again = render (p, phrase, testPhraseLength, fixedBlocks (512));
                const auto diff = maxDifference (reference, again);
                const auto level = measure (again);

                // A residue near -60 dB of the phrase's level remains after a prepare at another
                // rate; a voice or oversampler that was not rebuilt would differ by far more.
                report.check (diff <= 1.0e-3f && level.rms > 1.0e-3,
                              juce::String ("releaseResources and prepare (key ") + (keyHeld ? "held" : "released") + ")",
                              "release, prepare at 96 kHz, a note, release twice, prepare again: the phrase renders as "
                              "before, largest difference " + number (diff, 9) + ", rms " + number (level.rms));
            }

            // Leave no key down for the checks that follow.
            render (p, { { 0, juce::MidiMessage::allNotesOff (1) } }, 512, fixedBlocks (512));
            // The all-notes-off before this clears any key that is still held, and the prepare
            // returns the plug-in to the usual rate and block size for the next check.
            p.prepareToPlay (48000.0, 512);
        }

        // What a host that records automation hears from the plug-in: its hosted instance's
        // listeners, told from whatever thread the format's host code uses (VST3: the plug-in's
        // performEdit and beginEdit/endEdit; LV2: the patch:Set messages read after a block).
        struct HostListener final : juce::AudioProcessorListener
        {
            static constexpr int size = 512;
            std::array<std::atomic<int>, size> changes {}, begins {}, ends {};
            std::array<std::atomic<float>, size> told {};

            void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
            {
                if (juce::isPositiveAndBelow (index, size))
                {
                    told[(size_t) index].store (value);
                    ++changes[(size_t) index];
                }
            }

            void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
            {
                if (juce::isPositiveAndBelow (index, size))
                    ++begins[(size_t) index];
            }

            void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
            {
                if (juce::isPositiveAndBelow (index, size))
                    ++ends[(size_t) index];
            }

            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        };

        // A value the plug-in set from MIDI, as the plug-in's state, the host's parameter and the
        // host's listeners have it.
        struct SetByMidi
        {
            int id;
            float expected;
        };

        // Lets the plug-in tell the host (it does so from its message thread, a timer) and the host
        // hear it (with a block, or from its own message loop): turns of 10 ms and a block until
        // the host's parameters and listeners have every expected value, up to 2 s. Returns the
        // turns taken, or -1.
        int waitForHost (juce::AudioPluginInstance& p, const HostListener& listener, const std::vector<SetByMidi>& values,
                         const std::map<int, int>& changesBefore)
        {
            for (int turn = 1; turn <= 200; ++turn)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                flush (p);

                const auto all = std::all_of (values.begin(), values.end(), [&] (const SetByMidi& v)
                {
                    const auto& e = entry (v.id);
                    const auto index = (size_t) positionById[(size_t) v.id];
                    const auto near = [&] (float plain) { return std::abs (plain - v.expected) <= tolerance (e); };
                    return near (getPlain (p, v.id)) && listener.changes[index].load() > changesBefore.at (v.id)
                           && near (map.toPlain (e, listener.told[index].load()));
                });

                if (all)
                    return turn;
            }
            return -1;
        }

        // One line per value: the plug-in's state, the host's parameter and what its listeners
        // were told must all hold the value MIDI set.
        void reportSetByMidi (juce::AudioPluginInstance& p, const HostListener& listener, const std::vector<SetByMidi>& values,
                              int turns, const juce::String& name, const juce::String& what, bool closedGestures = false)
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            const auto xml = findPluginXml (state);

            for (const auto& v : values)
            {
                const auto& e = entry (v.id);
                const auto index = (size_t) positionById[(size_t) v.id];
                const auto own = xml != nullptr ? (float) xml->getDoubleAttribute (juce::String (v.id), -1.0e9) : -1.0e9f;
                const auto heard = getPlain (p, v.id);
                const auto told = map.toPlain (e, listener.told[index].load());
                const auto near = [&] (float plain) { return std::abs (plain - v.expected) <= tolerance (e); };
                const auto unit = juce::String (e.unit).isNotEmpty() ? " " + juce::String (e.unit) : juce::String();
                const auto begins = listener.begins[index].load(), ends = listener.ends[index].load();
                const auto gesturesOk = ! closedGestures || (begins >= 1 && ends == begins);

                report.check (near (own) && near (heard) && near (told) && turns > 0 && gesturesOk,
                              name + (values.size() > 1 ? " (" + e.name + ")" : juce::String()),
                              what + " sets " + e.name + " to " + number (own) + unit + " in the plug-in's state (expected "
                                  + number (v.expected) + "); the host's parameter reads " + number (heard) + unit
                                  + (listener.changes[index].load() > 0
                                         ? " and its listeners were told " + number (told) + unit + " ("
                                               + juce::String (listener.changes[index].load()) + " changes so far), "
                                         : juce::String (" and its listeners were told nothing, "))
                                  + (turns > 0 ? "within " + juce::String (turns * 10) + " ms of message loop and blocks"
                                               : juce::String ("not within 2 s"))
                                  + (closedGestures ? ", inside " + juce::String (begins) + " gesture begins and " + juce::String (ends) + " ends"
                                                    : juce::String()));
            }
        }

        std::map<int, int> changeCounts (const HostListener& listener, const std::vector<SetByMidi>& values)
        {
            std::map<int, int> counts;
            for (const auto& v : values)
                counts[v.id] = listener.changes[(size_t) positionById[(size_t) v.id]].load();
            return counts;
        }

        // A learned controller through the format's own MIDI path (in VST3 the host's controller
        // parameters, turned back into MIDI by the plug-in's wrapper): the player's default MIDI
        // map in the settings file reaches a new instance, and CC 20 moves "Filter | Cutoff"
        // across its range; the host must see each value as a change it could record. Then an
        // RPN 0, which sets the bend ranges by MIDI the same way.
        void checkMidiMap()
        {
            const auto configHome = juce::File::createTempFile ("config");
            configHome.getChildFile ("morvella").createDirectory();
            configHome.getChildFile ("morvella/settings.xml")
                .replaceWithText (R"(<morvellaSettings><midiMap><controller number="20" parameter="34"/></midiMap></morvellaSettings>)");

            const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
            setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);
            auto loaded = host.load (bundle, 48000.0, 512);
            if (previous.isNotEmpty())
                setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
            else
                unsetenv ("XDG_CONFIG_HOME");
            configHome.deleteRecursively();

            if (loaded.instance == nullptr)
            {
                report.check (false, "MIDI map", "second instance: " + loaded.error);
                return;
            }

            auto& p = *loaded.instance;
            HostListener listener;
            p.addListener (&listener);
            p.prepareToPlay (48000.0, 512);

            // JUCE's LV2 client sends every parameter with its first block: that block goes
            // before the controller, or it would tell the host the first value in the plug-in's stead.
            for (int i = 0; i < 5; ++i)
            {
                flush (p);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            }

            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                const auto xml = findPluginXml (state);
                report.check (xml != nullptr && xml->getChildByName ("midiMap") != nullptr, "MIDI map: default map",
                              "a new instance's state holds the settings file's map: "
                                  + (xml != nullptr && xml->getChildByName ("midiMap") != nullptr
                                         ? xml->getChildByName ("midiMap")->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                         : juce::String ("none")));
            }

            const auto cutoff = 34;
            const auto& e = entry (cutoff);
            const auto cutoffIndex = (size_t) positionById[(size_t) cutoff];

            // From the default of 20000 Hz down, to the middle and back up: the value for
            // value / 127 of the range along the parameter's skew.
            for (const auto value : { 0, 64, 127 })
            {
                const auto share = value / 127.0;
                const std::vector<SetByMidi> expected { { cutoff, (float) (e.minimum + (e.maximum - e.minimum) * (share > 0.0 ? std::exp (std::log (share) / e.skew) : 0.0)) } };
                const auto before = changeCounts (listener, expected);

                render (p, { { 0, juce::MidiMessage::controllerEvent (1, 20, value) } }, 2048, fixedBlocks (512));
                const auto turns = waitForHost (p, listener, expected, before);
                reportSetByMidi (p, listener, expected, turns, "MIDI map: CC 20 at " + juce::String (value), "the default map's CC 20");
            }

            // A host records a touch between a gesture's begin and end: the plug-in opens one when
            // a controller starts moving and closes it after about 0.3 s of quiet. JUCE's LV2
            // client and host carry no gestures (LV2 has none for patch parameters).
            for (int i = 0; i < 60; ++i)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                flush (p);
            }

            const auto begins = listener.begins[cutoffIndex].load(), ends = listener.ends[cutoffIndex].load();
            if (map.format == Format::vst3)
                report.check (begins >= 1 && begins <= 3 && ends == begins, "MIDI map: gestures",
                              "the host saw " + juce::String (begins) + " gesture begins and " + juce::String (ends)
                                  + " ends on " + e.name + " over three moves (one per move at most, each closed after the quiet)");
            else
                report.note ("MIDI map: gestures: the host saw " + juce::String (begins) + " begins and " + juce::String (ends)
                             + " ends (JUCE's LV2 client sends none)");

            // An RPN 0 on a member channel of the default lower zone sets "Voicing | MPE Bend
            // Range"; on the master channel, the wheel's "Controller | PB +" and "PB -". One
            // message per block: JUCE's VST3 host turns a block's controllers into one value per
            // controller parameter at the block's start, in controller-number order, so a whole
            // RPN in one block reaches the plug-in as data entry (6) before the selection
            // (101, 100), and no device could then set a range.
            setPlain (p, findId ("Voicing | MPE"), 1.0f);
            flush (p);

            const std::vector<SetByMidi> ranges { { findId ("Voicing | MPE Bend Range"), 24.0f },
                                                  { findId ("Controller | PB +"), 12.0f },
                                                  { findId ("Controller | PB -"), -12.0f } };
            const auto before = changeCounts (listener, ranges);
            Phrase rpn;
            for (const auto& [channel, semitones] : { std::pair { 2, 24 }, std::pair { 1, 12 } })
                for (const auto& [number, data] : { std::pair { 101, 0 }, std::pair { 100, 0 }, std::pair { 6, semitones }, std::pair { 38, 0 } })
                    rpn.push_back ({ (int) rpn.size() * 512, juce::MidiMessage::controllerEvent (channel, number, data) });

            render (p, rpn, (int) rpn.size() * 512, fixedBlocks (512));
            const auto turns = waitForHost (p, listener, ranges, before);
            // The plug-in tells each range in a gesture of its own; JUCE's LV2 carries none.
            reportSetByMidi (p, listener, ranges, turns, "MPE: RPN 0", "RPN 0 on channels 2 and 1", map.format == Format::vst3);

            p.removeListener (&listener);
        }

        void checkParametersReachSound (juce::AudioPluginInstance& p)
        {
            p.prepareToPlay (48000.0, 512);
            const auto length = 24000;
            const auto note = noteAt (69, 0, 20000);

            // The change travels with the first block of the render. Plain -100 dB would be a
            // factor of 0.00001 and leave a tiny signal, but the check asks for a peak of exactly
            // 0, so the lowest setting has to mute from the first sample.
            set (p, "Output | Gain", -100);
            auto out = render (p, note, length, fixedBlocks (512));
            const auto silent = measure (out);
            set (p, "Output | Gain", 0);

            set (p, "Oscillator 1 | Octave", 1);
            // Prepared again so that the note at the new octave starts fresh, with nothing left
            // from the muted render.
            p.prepareToPlay (48000.0, 512);
            out = render (p, note, length, fixedBlocks (512));
            // Takes samples 4800 to 16800, well inside the note, which is held until 20000. One
            // octave up doubles 440 Hz to 880 Hz.
            const auto pitch = estimatePitch (out.getReadPointer (0, 4800), 12000, 48000.0);
            set (p, "Oscillator 1 | Octave", 0);
            flush (p);

            report.check (silent.finite && silent.peak == 0.0f && std::abs (pitch - 880.0) < 0.005 * 880.0,
                          "parameters reach the sound",
                          "\"Output | Gain\" -100 dB gives peak " + number (silent.peak, 9)
                              + "; \"Oscillator 1 | Octave\" +1 gives " + number (pitch, 1) + " Hz (expected 880)");
        }

        void checkLayouts (juce::AudioPluginInstance& p)
        {
            if (map.format == Format::lv2)
            {
                report.note ("layouts: an LV2 plug-in has fixed ports; the bundle declares "
                             + juce::String (p.getTotalNumOutputChannels()) + " audio outputs");
                return;
            }

            auto layoutWith = [&p] (const juce::AudioChannelSet& set)
            {
                auto layout = p.getBusesLayout();
                // Works on a copy of the current layout and changes only the main output, so all
                // other buses stay as they are in each request.
                layout.getChannelSet (false, 0) = set;
                return layout;
            };

            // JUCE expects layout changes while the plug-in is not prepared, hence a release
            // before each request and a prepare after it.
            p.releaseResources();
            const auto monoOk = p.setBusesLayout (layoutWith (juce::AudioChannelSet::mono()));
            p.prepareToPlay (48000.0, 512);
            const auto monoOut = render (p, noteAt (69, 0, 20000), 24000, fixedBlocks (512), 1);
            const auto monoLevel = measure (monoOut);
            // Read now, while the mono layout is in force; by the time of the report the plug-in
            // is back to stereo.
            const auto monoChannels = p.getTotalNumOutputChannels();

            p.releaseResources();
            // Refusal is the wanted result. The stereo request that follows is made in either
            // case, so the later check finds two outputs again.
            const auto quadRefused = ! p.setBusesLayout (layoutWith (juce::AudioChannelSet::quadraphonic()));
            const auto stereoOk = p.setBusesLayout (layoutWith (juce::AudioChannelSet::stereo()));
            p.prepareToPlay (48000.0, 512);

            report.check (monoOk && monoChannels == 1 && monoLevel.rms > 1.0e-3 && monoLevel.finite && quadRefused && stereoOk
                              && p.getTotalNumOutputChannels() == 2,
                          "bus layouts",
                          juce::String ("mono ") + (monoOk ? "accepted" : "REFUSED") + " and renders rms " + number (monoLevel.rms)
                              + ", quadraphonic " + (quadRefused ? "refused" : "ACCEPTED") + ", stereo "
                              + (stereoOk ? "accepted" : "REFUSED"));
        }

        //======================================================================
        void checkEditor (juce::AudioPluginInstance& p, bool withEditor)
        {
            if (! withEditor)
            {
                report.note ("editor: skipped (--no-editor)");
                return;
            }

            // Without a display the editor is still created and destroyed, but it is not put on
            // the desktop. This lets the check run on a machine with no screen.
            const auto hasDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();

            if (hasDisplay)
                installQuietX11ErrorHandler();

            p.prepareToPlay (48000.0, 512);

            // The audio thread keeps playing notes while the editor comes and goes.
            std::atomic<bool> stop { false }, allFinite { true };
            std::atomic<int> blocks { 0 };

            // Calls processBlock from a second thread while this one creates and deletes editors,
            // as in a real host. The two threads share only the three atomics above and the
            // plug-in itself.
            std::thread audio ([&]
            {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;

                while (! stop.load())
                {
                    const auto n = blocks.load();
                    buffer.clear();
                    midi.clear();

                    // A cycle lasts 40 blocks: a note starts at block 0 and is released at block
                    // 30. The pitch climbs a semitone per cycle from 60 to 71, then starts again
                    // at block 480.
                    if (n % 40 == 0)  midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (n / 40) % 12, (juce::uint8) 100), 0);
                    if (n % 40 == 30) midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

                    p.processBlock (buffer, midi);

                    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                        for (int i = 0; i < buffer.getNumSamples(); ++i)
                            if (! std::isfinite (buffer.getSample (ch, i)))
                                allFinite = false;

                    // Only this thread writes the counter, so loading it and storing n + 1 loses
                    // no update.
                    blocks = n + 1;
                    // Keeps the thread from taking a whole core and starving the message loop on a
                    // small machine. Blocks are therefore not delivered at exact audio timing.
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });

            int created = 0, rounds = 6;
            juce::String sizes;

            for (int round = 0; round < rounds; ++round)
            {
                // createEditorIfNeeded hands back the existing editor while there is one. The
                // pointer owns it, and each round has to delete it so that the next creates a new
                // one.
                std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());

                // A missing editor leaves created below rounds, so the check fails without ending
                // the loop. Returning here instead would destroy a thread that is still running,
                // which terminates the program.
                if (editor == nullptr)
                    continue;

                ++created;

                if (hasDisplay)
                {
                    editor->setTopLeftPosition (40, 40);
                    editor->addToDesktop (0);
                    editor->setVisible (true);
                }

                // Window events and timers run only while this thread dispatches messages, so the
                // editor gets a short time to paint and update.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (hasDisplay ? 300 : 50);

                if (round == 0)
                    sizes = juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight());

                editor.reset();
                // Lets messages that were queued while the editor closed be handled before the
                // next one opens.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }

            // The thread has to be finished before its results are read, and before run destroys
            // the plug-in it uses.
            stop = true;
            audio.join();

            // The block count guards against an audio thread that did no work, which would leave
            // allFinite at its initial true.
            report.check (created == rounds && allFinite.load() && blocks.load() > 0,
                          "editor while audio renders",
                          juce::String (created) + " of " + juce::String (rounds) + " editors created and destroyed "
                              + (hasDisplay ? "on the X display" : "without a display") + ", size " + sizes + ", "
                              + juce::String (blocks.load()) + " blocks rendered meanwhile"
                              + (allFinite.load() ? "" : ", NON-FINITE output"));
        }
    };
}

int runValidation (const juce::File& given, bool withEditor)
{
    // A file inside a bundle (the plug-in's .so) stands for its bundle.
    auto bundle = given;
    // For /x/Morvella.lv2/plugin.so the walk goes up one level to /x/Morvella.lv2. The root folder
    // is its own parent, and that is what ends the loop for a path outside any bundle.
    while (! bundle.hasFileExtension (".vst3;.lv2") && bundle.getParentDirectory() != bundle)
        bundle = bundle.getParentDirectory();
    // With no bundle on the way up, the original path is kept, so the load error names what the
    // user typed and not the root folder.
    if (! bundle.hasFileExtension (".vst3;.lv2"))
        bundle = given;

    Host host;
    // Keeps a reference to the host, which is declared first and so destroyed last. The plug-in
    // formats therefore outlive the instances made from them.
    Validator validator (host, bundle);
    return validator.run (withEditor);
}
}

//==============================================================================
int main (int argc, char* argv[])
{
    // JUCE's message manager has to exist before any plug-in or editor is created and until the
    // last is gone, so this stays the first object in main.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    auto option = [&args] (const juce::String& name, const juce::String& fallback)
    {
        // Only the first occurrence counts. An option given as the last argument has no value and
        // falls back to the default.
        const auto index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
    };

    auto positional = [&args] (int which)
    {
        int seen = 0;
        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i].startsWith ("--"))
            {
                // The four flags named here take no value; any other option swallows the next
                // argument. "--bench a.lv2 --seconds 5 b.vst3" thus gives a.lv2 and b.vst3 as
                // paths. A new flag without a value must be added to this list, or the path after
                // it is lost.
                if (args[i] != "--no-editor" && args[i] != "--bench" && args[i] != "--analyse" && args[i] != "--presets")
                    ++i;   // skip the option's value
                continue;
            }

            // Relative paths are resolved against the working directory, and absolute ones pass
            // through getChildFile unchanged. Asking for more paths than were given ends in an
            // empty File, which the code below can test for.
            if (seen++ == which)
                return juce::File::getCurrentWorkingDirectory().getChildFile (args[i]);
        }
        return juce::File();
    };

    // The modes are tried in this order, and the first flag present wins. The default onset of -1
    // switches the onset check off, and an expected frequency of 0 does the same for the pitch.
    if (args.contains ("--analyse"))
        return hostcheck::runAnalyse (positional (0), option ("--expect-hz", "0").getDoubleValue(),
                                      option ("--max-peak", "1.0").getFloatValue(), option ("--from", "0.5").getDoubleValue(),
                                      option ("--onset", "-1").getIntValue(), option ("--onset-tolerance", "0").getIntValue());

    if (args.contains ("--bench"))
        return hostcheck::runBench (positional (0), positional (1), option ("--seconds", "20").getDoubleValue());

    if (args.contains ("--presets"))
        return hostcheck::runPresetCheck (positional (0), positional (1), positional (2));

    // A missing path is a usage error and returns 2, so a calling script can tell it apart from
    // status 1, which means failed checks.
    if (positional (0) == juce::File())
    {
        std::printf ("usage: morvella-hostcheck <Morvella.vst3 | Morvella.lv2> [--no-editor]\n"
                     "       morvella-hostcheck --bench <Morvella.lv2> [<Morvella.vst3>] [--seconds S]\n"
                     "       morvella-hostcheck --analyse <file.wav> [--expect-hz F] [--max-peak P] [--from S]\n"
                     "                          [--onset N --onset-tolerance T]\n"
                     "       morvella-hostcheck --presets <Morvella.lv2 | Morvella.vst3> <presets folder> [<.vstpreset folder>]\n");
        return 2;
    }

    return hostcheck::runValidation (positional (0), ! args.contains ("--no-editor"));
}
