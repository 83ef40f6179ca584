#include "parameters/ParameterCatalogue.h"

#include <iterator>
#include <utility>

namespace ParameterCatalogue
{
namespace
{
    Entry simple (int id, const char* name, float lo, float hi, float def, const char* unit = "") { return { id, name, Kind::floatSimple, lo, hi, def, 1.0f, noList, unit }; }
    Entry shaped (int id, const char* name, float lo, float hi, float skew, float def, const char* unit = "") { return { id, name, Kind::floatShaped, lo, hi, def, skew, noList, unit }; }
    Entry integer (int id, const char* name, int lo, int hi, int def, const char* unit = "") { return { id, name, Kind::integer, (float) lo, (float) hi, (float) def, 1.0f, noList, unit }; }
    Entry boolean (int id, const char* name, bool def) { return { id, name, Kind::boolean, 0.0f, 1.0f, def ? 1.0f : 0.0f, 1.0f, noList }; }
    Entry choice (int id, const char* name, int list, int def) { return { id, name, Kind::choice, 0.0f, (float) (choices (list).size() - 1), (float) def, 1.0f, list }; }

    // A destination block: form P or Q, its source name and its first ID.
    void addDestinations (std::vector<Entry>& out, bool formQ, const juce::String& source, int firstId)
    {
        struct Row { const char* text; bool isAmount; float maximum; };
        static const Row formP[] = {
            { "Oscillators Transpose", true, 24 }, { "Oscillator 1 Transpose", false, 0 }, { "Oscillator 2 Transpose", false, 0 },
            { "Oscillator 3 Transpose", false, 0 }, { "Oscillators Shape", true, 100 }, { "Oscillator 1 Shape", false, 0 },
            { "Oscillator 2 Shape", false, 0 }, { "Filter Cutoff", true, 100 }, { "LFO Frequency", true, 100 }, { "LFO Level", true, 100 } };
        static const Row formQ_[] = {
            { "Oscillators Transpose", true, 24 }, { "Oscillator 1 Transpose", false, 0 }, { "Oscillator 2 Transpose", false, 0 },
            { "Oscillator 3 Transpose", false, 0 }, { "Oscillators Phase", true, 100 }, { "Oscillator 1 Phase", false, 0 },
            { "Oscillator 2 Phase", false, 0 }, { "Oscillator 3 Phase", false, 0 }, { "Filter Cutoff", true, 100 },
            { "Envelopes Level", true, 100 }, { "Envelope 1 Level", false, 0 }, { "Envelope 2 Level", false, 0 } };

        const auto* rows = formQ ? formQ_ : formP;
        const int count = formQ ? 12 : 10;

        for (int i = 0; i < count; ++i)
        {
            const int id = firstId + i;
            auto name = source + " > " + rows[i].text;

            // These names have shipped as they are; hosts and projects know the parameters by them.
            if (id >= 123 && id <= 125) name = name.replace ("Controller 1", "Controller 2");
            if (id == 138) name = "P" + name;

            // The transpose amount counts semitones, the others a share of their destination.
            if (rows[i].isAmount)
                out.push_back ({ id, name, Kind::floatSimple, 0.0f, rows[i].maximum, 0.0f, 1.0f, noList, i == 0 ? "semitones" : "%" });
            else
                out.push_back ({ id, name, Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, noList });
        }
    }

    std::vector<Entry> makeCatalogue()
    {
        std::vector<Entry> c;
        c.reserve (numParameters);

        c.push_back (simple (1, "Voicing | Transpose", -12, 12, 0, "semitones"));
        c.push_back (boolean (2, "Voicing | Legato", false));
        c.push_back (choice (3, "Glide | Mode", glideModes, 0));
        c.push_back (shaped (4, "Glide | Time", 0, 5000, 0.3f, 0, "ms"));
        c.push_back (boolean (5, "Glide | Oscillator 1", true));
        c.push_back (boolean (6, "Glide | Oscillator 2", true));
        c.push_back (boolean (7, "Glide | Oscillator 3", true));

        for (int osc = 1; osc <= 2; ++osc)
        {
            const int base = osc == 1 ? 8 : 16;
            const juce::String m = "Oscillator " + juce::String (osc) + " | ";
            c.push_back (boolean (base, (m + "Power").toRawUTF8(), osc == 1));
            c.push_back (integer (base + 1, (m + "Octave").toRawUTF8(), -2, 2, 0, "octaves"));
            c.push_back (simple (base + 2, (m + "Transpose").toRawUTF8(), -12, 12, 0, "semitones"));
            c.push_back (simple (base + 3, (m + "Phase").toRawUTF8(), 0, 1, 0));
            c.push_back (choice (base + 4, (m + "Waveform").toRawUTF8(), oscillatorWaveforms, 2));
            c.push_back (choice (base + 5, (m + "Waveshaper").toRawUTF8(), osc == 1 ? oscillator1Waveshapers : oscillator2Waveshapers, 0));
            c.push_back (simple (base + 6, (m + "Shape").toRawUTF8(), 0, 1, 0.5f));
            c.push_back (simple (base + 7, (m + "Level").toRawUTF8(), 0, 1, 0.5f));
        }

        c.push_back (boolean (24, "Oscillator 3 | Power", false));
        c.push_back (integer (25, "Oscillator 3 | Octave", -2, 2, 0, "octaves"));
        c.push_back (simple (26, "Oscillator 3 | Transpose", -12, 12, 0, "semitones"));
        c.push_back (simple (27, "Oscillator 3 | Phase", 0, 1, 0));
        c.push_back (choice (28, "Oscillator 3 | Waveform", oscillatorWaveforms, 1));
        c.push_back (simple (29, "Oscillator 3 | Level", 0, 1, 0.5f));
        c.push_back (boolean (30, "Oscillator 4 | Power", false));
        c.push_back (simple (31, "Oscillator 4 | Level", 0, 1, 0.5f));

        c.push_back (boolean (32, "Filter | Power", true));
        c.push_back (choice (33, "Filter | Type", filterTypes, 0));
        c.push_back (shaped (34, "Filter | Cutoff", 20, 20000, 0.199f, 20000, "Hz"));
        c.push_back (simple (35, "Filter | Resonance", 0, 1, 0));
        c.push_back (simple (36, "Filter | Drive", 0, 24, 0, "dB"));
        c.push_back (boolean (37, "Filter | Keyfollow", true));
        c.push_back (simple (38, "Filter | Mix", 0, 1, 1));
        c.push_back (boolean (39, "Filter | Oscillator 1", true));
        c.push_back (boolean (40, "Filter | Oscillator 2", true));
        c.push_back (boolean (41, "Filter | Oscillator 3", true));
        c.push_back (boolean (42, "Filter | Oscillator 4", true));
        c.push_back (boolean (43, "Filter | Backward", false));

        c.push_back (shaped (44, "Output | Gain", -100, 12, 6.00054f, 0, "dB"));

        for (int env = 1; env <= 2; ++env)
        {
            const int base = env == 1 ? 45 : 52;
            const juce::String m = "Envelope " + juce::String (env) + " | ";
            c.push_back (boolean (base, (m + "Power").toRawUTF8(), env == 1));
            c.push_back (simple (base + 1, (m + "Sensitivity").toRawUTF8(), 0, 1, 0.5f));
            c.push_back (shaped (base + 2, (m + "Attack").toRawUTF8(), 0, 10000, 0.3f, 0, "ms"));
            c.push_back (shaped (base + 3, (m + "Decay").toRawUTF8(), 0, 10000, 0.3f, 0, "ms"));
            c.push_back (simple (base + 4, (m + "Sustain").toRawUTF8(), 0, 1, 1));
            c.push_back (shaped (base + 5, (m + "Release").toRawUTF8(), 0, 10000, 0.3f, 0, "ms"));
            c.push_back (simple (base + 6, (m + "Level").toRawUTF8(), 0, 1, 1));
        }
        addDestinations (c, false, "Envelope 2", 59);

        c.push_back (boolean (69, "LFO | Power", false));
        c.push_back (choice (70, "LFO | Waveform", lfoWaveforms, 1));
        c.push_back (simple (71, "LFO | Pulsewidth", 0, 1, 0.5f));
        // No unit: Hz and ms with "LFO | Synchronize" off, a note value with it on.
        c.push_back (shaped (72, "LFO | Frequency", 0.01f, 100, 0.3003f, 51.73f));
        c.push_back (shaped (73, "LFO | Fade In", 0, 10000, 0.3f, 0));
        c.push_back (simple (74, "LFO | Level", 0, 1, 0.5f));
        c.push_back (boolean (75, "LFO | Synchronize", true));
        c.push_back (boolean (76, "LFO | Reset", false));
        c.push_back (simple (77, "LFO | Reset Point", 0, 1, 0));
        c.push_back (choice (78, "LFO | Amplitude Type", lfoAmplitudeTypes, 0));
        addDestinations (c, true, "LFO", 79);

        c.push_back (simple (91, "Controller | PB +", -64, 64, 2, "semitones"));
        c.push_back (simple (92, "Controller | PB -", -64, 64, -2, "semitones"));

        c.push_back (boolean (93, "Velocity | Power", false));
        addDestinations (c, false, "Velocity", 94);

        c.push_back (boolean (104, "Aftertouch | Power", false));
        addDestinations (c, true, "Aftertouch", 105);

        c.push_back (integer (117, "Controller 1 | CC#", 0, 127, 0));
        c.push_back (boolean (118, "Controller 1 | Power", false));
        addDestinations (c, false, "Controller 1", 119);

        c.push_back (integer (129, "Controller 2 | CC#", 0, 127, 0));
        c.push_back (boolean (130, "Controller 2 | Power", false));
        addDestinations (c, true, "Controller 2", 131);

        c.push_back (choice (143, "Voicing | Note Priority", notePriorities, 0));
        c.push_back (choice (144, "Voicing | Engine", engines, 0));
        c.push_back (boolean (145, "Voicing | MPE", false));
        c.push_back (integer (146, "Voicing | MPE Bend Range", 1, 96, 48, "semitones"));

        jassert ((int) c.size() == numParameters);
        for (int i = 0; i < (int) c.size(); ++i)
            jassert (c[(size_t) i].id == i + 1);

        return c;
    }
}

const Entry& entry (int id)
{
    static const std::vector<Entry> catalogue = makeCatalogue();
    jassert (id >= 1 && id <= numParameters);
    return catalogue[(size_t) juce::jlimit (1, numParameters, id) - 1];
}

const std::vector<int>& stateReadOrder()
{
    static const std::vector<int> order = []
    {
        std::vector<int> ids;
        for (int id = 1; id <= numParameters; ++id)
            ids.push_back (id);

        std::swap (ids[129 - 1], ids[130 - 1]);
        return ids;
    }();

    return order;
}

namespace
{
    // Each list is as long as the engine's enum of it; the names' order is the enumerators'
    // (a test holds each enumerator to its name).
    constexpr const char* oscillatorWaveformNames[] = { "Sine", "Triangle", "Sawtooth", "Square" };
    constexpr const char* lfoWaveformNames[] = { "Sine", "Triangle", "Ramp Up", "Ramp Down", "Square", "Random" };
    constexpr const char* oscillator1WaveshaperNames[] = { "-", "Basic", "Synchronize", "Pulsewidth", "2 : PM", "3 : PM", "2 : RM", "3 : RM" };
    constexpr const char* oscillator2WaveshaperNames[] = { "-", "Basic", "Synchronize", "Pulsewidth", "1 : PM", "3 : PM", "1 : RM", "3 : RM" };
    constexpr const char* filterTypeNames[] = { "LP 24dB", "LP 12dB", "BP 12dB", "HP 12dB" };
    constexpr const char* glideModeNames[] = { "Always", "Legato" };
    constexpr const char* lfoAmplitudeTypeNames[] = { "-1 to 1", "0 to 1" };
    constexpr const char* notePriorityNames[] = { "Last", "Low", "High", "First" };
    constexpr const char* engineNames[] = { "Classic", "Clean" };

    static_assert (std::size (oscillatorWaveformNames) == engine::choice::numOscillatorWaveforms);
    static_assert (std::size (lfoWaveformNames) == engine::choice::numLfoWaveforms);
    static_assert (std::size (oscillator1WaveshaperNames) == engine::choice::numWaveshapers);
    static_assert (std::size (oscillator2WaveshaperNames) == engine::choice::numWaveshapers);
    static_assert (std::size (filterTypeNames) == engine::choice::numFilterTypes);
    static_assert (std::size (glideModeNames) == engine::choice::numGlideModes);
    static_assert (std::size (lfoAmplitudeTypeNames) == engine::choice::numLfoAmplitudeTypes);
    static_assert (std::size (notePriorityNames) == engine::choice::numNotePriorities);
    static_assert (std::size (engineNames) == engine::choice::numEngines);

    template <size_t n>
    juce::StringArray listOf (const char* const (&names)[n]) { return juce::StringArray (names, (int) n); }
}

juce::StringArray choices (int list)
{
    switch (list)
    {
        case oscillatorWaveforms:    return listOf (oscillatorWaveformNames);
        case lfoWaveforms:           return listOf (lfoWaveformNames);
        case oscillator1Waveshapers: return listOf (oscillator1WaveshaperNames);
        case oscillator2Waveshapers: return listOf (oscillator2WaveshaperNames);
        case filterTypes:            return listOf (filterTypeNames);
        case glideModes:             return listOf (glideModeNames);
        case lfoAmplitudeTypes:      return listOf (lfoAmplitudeTypeNames);
        case notePriorities:         return listOf (notePriorityNames);
        case engines:                return listOf (engineNames);
        default:                     return {};
    }
}

const Group& group (int index)
{
    static const Group groups[numGroups] = {
        { "01_voicing",     "Voicing",       1,   2 },
        { "02_glide",       "Glide",         3,   7 },
        { "03_oscillator1", "Oscillator 1",  8,  15 },
        { "04_oscillator2", "Oscillator 2", 16,  23 },
        { "05_oscillator3", "Oscillator 3", 24,  29 },
        { "06_oscillator4", "Oscillator 4", 30,  31 },
        { "07_filter",      "Filter",       32,  43 },
        { "08_output",      "Output",       44,  44 },
        { "09_envelope1",   "Envelope 1",   45,  51 },
        { "10_envelope2",   "Envelope 2",   52,  68 },
        { "11_lfo",         "LFO",          69,  90 },
        { "12_pitchwheel",  "Pitchwheel",   91,  92 },
        { "13_velocity",    "Velocity",     93, 103 },
        { "14_aftertouch",  "Aftertouch",  104, 116 },
        { "15_controller1", "Controller 1", 117, 128 },
        { "16_controller2", "Controller 2", 129, 142 },
        // Parameters appended after 143 join this last folder, so that no earlier one moves.
        { "17_voicing",     "Voicing",      143, numParameters },
    };

    jassert (index >= 0 && index < numGroups);
    return groups[juce::jlimit (0, numGroups - 1, index)];
}
}
