// _morvella: the compiled half of the Python package. It holds one MorvellaAudioProcessor per
// Engine and renders through the same offline loop as morvella-render; names, checks and
// friendly errors live in the package's Python half (morvella/__init__.py).

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "presets/FactoryPresets.h"
#include "offline/OfflineRender.h"
#include "parameters/ParameterCatalogue.h"
#include "plugin/PluginProcessor.h"
#include "parameters/SafeXml.h"
#include "presets/PresetLibrary.h"
#include "engine/DiagnosticLog.h"

#include <mutex>
#include <stdexcept>

namespace py = pybind11;

namespace
{
// One note as Python hands it over: start and length are in seconds from the beginning of the
// render, and velocity is narrowed to a byte when the note becomes MIDI.
struct Note
{
    int number, velocity;
    double start, length;
};

class Engine
{
public:
    Engine (double sampleRate, int blockSize, std::int64_t seed)
        : settings { sampleRate, blockSize }, randomSeed (seed)
    {
        // Written as a negated range so that NaN is refused too: both comparisons are false for
        // it, and the negation makes the test true.
        if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0))
            throw py::value_error ("sample_rate must be between 8000 and 384000 Hz, got " + std::to_string (sampleRate));
        if (blockSize < 1 || blockSize > 65536)
            throw py::value_error ("block_size must be between 1 and 65536, got " + std::to_string (blockSize));

        // Runs once the settings have passed their checks. No other method seeds the processor, so
        // seed() keeps reporting the value in use.
        processor.setRandomSeed ((juce::int64) seed);
    }

    // These three read without the lock, because the settings and the seed are written in the
    // constructor and nowhere else.
    double sampleRate() const { return settings.sampleRate; }
    int blockSize() const { return settings.blockSize; }
    std::int64_t seed() const { return randomSeed; }

    // The processor stores a parameter as 0..1; it is converted to the plain unit here, so Python
    // never meets the normalised value through this call.
    float get (int id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    void set (int id, float value)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        Parameters::setPlainValue (parameter (id), value);
    }

    // Element i belongs to parameter ID i + 1, the same layout setPatch expects, so the array can
    // be passed straight back.
    py::array_t<float> getPatch()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto& all = processor.getParameters();
        py::array_t<float> values (all.size());
        auto v = values.mutable_unchecked<1>();
        for (int i = 0; i < all.size(); ++i)
        {
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
            v (i) = p->convertFrom0to1 (p->getValue());
        }
        return values;
    }

    void setPatch (const py::array_t<float, py::array::c_style | py::array::forcecast>& values)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto& all = processor.getParameters();
        if (values.ndim() != 1 || values.shape (0) != all.size())
            throw py::value_error ("a patch holds " + std::to_string (all.size()) + " values");
        auto v = values.unchecked<1>();
        for (int i = 0; i < all.size(); ++i)
        {
            Parameters::setPlainValue (*dynamic_cast<juce::RangedAudioParameter*> (all[i]), v (i));
        }
    }

    py::bytes getState()
    {
        juce::MemoryBlock blob;
        {
            // The lock covers just the processor's own work. The Python bytes are built from the
            // local blob afterwards, when other threads may already use the engine.
            const std::lock_guard<std::mutex> lock (mutex);
            processor.getStateInformation (blob);
        }
        return py::bytes (static_cast<const char*> (blob.getData()), blob.getSize());
    }

    // Checked whole before anything changes: the same rule as a preset file (every parameter
    // present, a number, in range), so a bad blob never leaves a half-restored patch.
    void setState (const py::bytes& data)
    {
        const auto text = static_cast<std::string> (data);
        juce::String why;
        const auto xml = SafeXml::fromBinary (text.data(), (int) text.size(), why);
        if (xml == nullptr)
            throw py::value_error ("not a Morvella state: " + why.toStdString());
        if (! xml->hasTagName ("morvellaParameters"))
            throw py::value_error ("not a Morvella state: <" + xml->getTagName().toStdString() + "> instead of <morvellaParameters>");

        juce::String error;
        if (! FactoryPresets::parse (FactoryPresets::toFileText ("state", "state", "demo", *xml), error))
            throw py::value_error ("not a usable Morvella state: " + error.toStdString());

        const std::lock_guard<std::mutex> lock (mutex);
        processor.setStateInformation (text.data(), (int) text.size());
    }

    // Both texts empty is standard tuning; a text that does not parse changes nothing.
    void setTuning (const std::string& scale, const std::string& mapping, const std::string& scaleName, const std::string& mappingName)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // The texts are passed with their byte lengths and decoded as UTF-8, so names and comments
        // outside ASCII survive. The processor reports a refusal through the Result, which becomes
        // a ValueError below.
        const auto result = processor.setTuning (juce::String::fromUTF8 (scale.data(), (int) scale.size()),
                                                 juce::String::fromUTF8 (mapping.data(), (int) mapping.size()),
                                                 scaleName, mappingName);
        if (result.failed())
            throw py::value_error (result.getErrorMessage().toStdString());
    }

    std::string tuningDescription()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return processor.getTuningDescription().toStdString();
    }

    void loadPreset (const std::string& key)
    {
        juce::String error;
        const auto preset = PresetLibrary().find (key, error);
        if (! preset)
            throw py::key_error (error.toStdString());

        const std::lock_guard<std::mutex> lock (mutex);
        // The MIDI map stays through a preset that brings none, as in the window.
        const auto map = processor.getMidiLearn().getMap();
        FactoryPresets::applyTo (processor, *preset);
        if (preset->state.getChildByName (MidiLearn::tag) == nullptr)
            processor.getMidiLearn().setMap (map);
    }

    std::map<int, int> getMidiMap()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return processor.getMidiLearn().getMap();
    }

    // All or nothing: a refused number or a parameter named twice changes nothing.
    void setMidiMap (const std::map<int, int>& map)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const auto result = processor.getMidiLearn().setMap (map); result.failed())
            throw py::value_error (result.getErrorMessage().toStdString());
    }

    py::array_t<float> renderNotes (const std::vector<Note>& notes, double seconds, double bpm)
    {
        juce::MidiMessageSequence sequence;
        for (const auto& n : notes)
        {
            // The second argument is added to the message's time stamp, which is 0 for a new
            // message, so it becomes the event time in seconds. A note with start 0.5 and length
            // 0.25 is switched on at 0.5 and off at 0.75. Everything is sent on channel 1.
            sequence.addEvent (juce::MidiMessage::noteOn (1, n.number, (juce::uint8) n.velocity), n.start);
            sequence.addEvent (juce::MidiMessage::noteOff (1, n.number), n.start + n.length);
        }
        // Puts the events in time order across notes: with one note from 0 to 1 and another from
        // 0.5 to 2, the second note-on comes before the first note-off.
        sequence.sort();
        return render (sequence, seconds, bpm);
    }

    py::array_t<float> renderMidi (const std::string& path, double tail, double bpm, bool secondsGiven, double seconds,
                                   double maximumSeconds)
    {
        juce::MidiMessageSequence sequence;
        double fileTempo = 0.0;
        if (! OfflineRender::readMidiFile (juce::File (path), sequence, fileTempo))
            throw py::value_error ("not a readable MIDI file: " + path);

        const auto length = secondsGiven ? seconds : sequence.getEndTime() + tail;
        if (const auto problem = OfflineRender::lengthProblem (length, sequence.getEndTime(), maximumSeconds, "max_seconds=");
            problem.isNotEmpty())
            throw py::value_error (juce::File (path).getFileName().toStdString() + ": " + problem.toStdString());

        return render (sequence, length, bpm > 0.0 ? bpm : (fileTempo > 0.0 ? fileTempo : 120.0));
    }

private:
    MorvellaAudioProcessor processor;
    OfflineRender::Settings settings;
    std::int64_t randomSeed;
    // Guards the processor and prepared. Each public method that touches the processor takes it
    // itself, and the private helpers rely on the caller holding it; it is not recursive, so a
    // helper must not lock again.
    std::mutex mutex;
    // Becomes true with the first render and stays so; forgetPlayedNotes uses it to tell whether
    // there can be notes to forget.
    bool prepared = false;

    // IDs count from 1 and the processor's list from 0, so ID 1 is element 0 and the last valid ID
    // equals the list's size. Call it with the mutex held.
    juce::RangedAudioParameter& parameter (int id)
    {
        const auto& all = processor.getParameters();
        if (id < 1 || id > all.size())
            throw py::key_error ("no parameter with ID " + std::to_string (id));
        return *dynamic_cast<juce::RangedAudioParameter*> (all[id - 1]);
    }

    // A render owes nothing to the one before. Prepare gives a fresh voice, but the
    // synthesiser's memory of keys, controllers, the wheel and the pedals outlives it (a host
    // keeps playing across a prepare), so that is emptied first: through MIDI, as a player would
    // (the keys released, the wheel centred, the pedals up), then the note memory's counters.
    void forgetPlayedNotes()
    {
        // Before the first render the processor has not been prepared here, so no block may be
        // sent through it, and there is nothing played to clear.
        if (! prepared)
            return;

        auto& synth = processor.getSynthesiser();
        juce::MidiBuffer resets;
        // The note-offs are only collected here. The held list is not changed by this loop, since
        // the synthesiser sees them when the block is processed below.
        for (int i = synth.getNumHeldNotes(); --i >= 0;)
            resets.addEvent (juce::MidiMessage::noteOff (synth.getHeldNote (i).channel, synth.getHeldNote (i).noteNumber), 0);
        // The wheel and pedals are reset on all sixteen MIDI channels, because a MIDI file may
        // have used any of them: four events per channel, 64 in all. 8192 is the middle of the
        // 14-bit wheel range 0..16383, and 64, 66 and 67 are the sustain, sostenuto and soft pedal
        // controllers.
        for (int channel = 1; channel <= 16; ++channel)
        {
            resets.addEvent (juce::MidiMessage::pitchWheel (channel, 8192), 0);
            for (const auto pedal : { 64, 66, 67 })
                resets.addEvent (juce::MidiMessage::controllerEvent (channel, pedal, 0), 0);
        }

        // Two channels but no samples: the block exists to deliver the MIDI and yields no audio
        // that would have to be thrown away.
        juce::AudioBuffer<float> nothing (2, 0);
        processor.processBlock (nothing, resets);

        // Cleared after the block and not before, so that anything the reset events themselves
        // leave in these fields is wiped as well.
        synth.numberOfPressedKeys = 0;
        synth.previousNote = 0;
        synth.currentControllerNumber = {};
        synth.currentControllerValue = {};
    }

    // Shared by renderNotes and renderMidi. The array is created while Python's lock is held, then
    // filled through raw pointers without it, so other Python threads can run during a long
    // render.
    py::array_t<float> render (const juce::MidiMessageSequence& sequence, double seconds, double bpm)
    {
        const auto total = OfflineRender::lengthInSamples (seconds, settings.sampleRate);
        // Two rows in C order: each channel is one contiguous run of samples, which lets the
        // callback copy a block with a plain pointer and offset.
        py::array_t<float> audio ({ (py::ssize_t) 2, (py::ssize_t) total });
        float* left = audio.mutable_data (0, 0);
        float* right = audio.mutable_data (1, 0);

        {
            // Released before the mutex is requested, and, as locals are destroyed in reverse,
            // taken back after the mutex is freed. In the other order a thread holding Python's
            // lock and waiting in get() for the mutex would block this one for good.
            py::gil_scoped_release release;
            const std::lock_guard<std::mutex> lock (mutex);

            OfflineRender::FixedTempoPlayHead playHead (bpm);
            // Has to come before prepare: the resets go through the processor as the previous
            // render left it, and prepare then starts the voice afresh.
            forgetPlayedNotes();
            OfflineRender::prepare (processor, settings);
            prepared = true;
            OfflineRender::play (processor, playHead, sequence, seconds, settings,
                                 [&] (const juce::AudioBuffer<float>& buffer, juce::int64 position, juce::int64)
                                 {
                                     const auto n = (size_t) buffer.getNumSamples();
                                     // position is the block's first sample in the whole render,
                                     // so with blocks of 256 the second lands at offset 256. The
                                     // count comes from the buffer, not from the block size
                                     // setting, so a shorter block copies only what it holds.
                                     std::copy_n (buffer.getReadPointer (0), n, left + position);
                                     std::copy_n (buffer.getReadPointer (1), n, right + position);
                                 });
            // The play head is a local of this scope, and the processor outlives it; without this
            // it would keep a pointer to a destroyed object.
            processor.setPlayHead (nullptr);
        }

        return audio;
    }
};

py::list parameterTable()
{
    py::list table;

    for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
    {
        const auto& e = ParameterCatalogue::entry (id);
        // The shaped float gets its own name since its skew matters to the reader; any kind not
        // tested for here is reported as a plain float.
        const char* kind = e.kind == ParameterCatalogue::Kind::choice    ? "choice"
                         : e.kind == ParameterCatalogue::Kind::boolean   ? "boolean"
                         : e.kind == ParameterCatalogue::Kind::integer   ? "integer"
                         : e.kind == ParameterCatalogue::Kind::floatShaped ? "shaped" : "float";
        // Stays empty for everything but a choice, so each row has the same number of fields.
        py::list choices;
        if (e.kind == ParameterCatalogue::Kind::choice)
            for (const auto& c : ParameterCatalogue::choices (e.choiceList))
                choices.append (c.toStdString());

        // Python receives the row by position, so this order is part of the interface and has to
        // agree with the docstring of parameter_table.
        table.append (py::make_tuple (e.id, e.name.toStdString(), e.minimum, e.maximum, e.defaultValue,
                                      py::tuple (choices), std::string (e.unit), kind, e.skew));
    }

    return table;
}

// A patch's plain values to the host's 0..1 (the plug-in's own ranges with their skew) and back.
py::array_t<float> convertPatch (const py::array_t<float, py::array::c_style | py::array::forcecast>& values, bool toNormalised)
{
    // Built on the first call and kept for the life of the process, so later calls pay nothing for
    // it and no destructor runs at exit.
    static MorvellaAudioProcessor* processor = new MorvellaAudioProcessor();   // its ranges only; never rendered
    const auto& all = processor->getParameters();
    if (values.ndim() != 1 || values.shape (0) != all.size())
        throw py::value_error ("a patch holds " + std::to_string (all.size()) + " values");

    auto in = values.unchecked<1>();
    py::array_t<float> out (all.size());
    auto o = out.mutable_unchecked<1>();
    for (int i = 0; i < all.size(); ++i)
    {
        const auto& range = dynamic_cast<juce::RangedAudioParameter*> (all[i])->getNormalisableRange();
        // Towards 0..1 the value is limited to the range but not snapped to a step. On the way
        // back the input is limited to 0..1 first, so 1.2 gives the range's end, and the result is
        // snapped to a value the parameter can hold.
        o (i) = toNormalised ? range.convertTo0to1 (juce::jlimit (range.start, range.end, in (i)))
                             : range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, in (i))));
    }
    return out;
}

py::list presetKeys()
{
    py::list keys;
    for (const auto& preset : PresetLibrary().list().presets)
        keys.append (preset.key().toStdString());
    return keys;
}
}

PYBIND11_MODULE (_morvella, m)
{
    m.doc() = "Morvella's processor for Python: the compiled half of the morvella package.";

    // The engine's per-event lines are for hosts' logs; a Python program asks for audio.
    DiagnosticLog::getInstance().setEnabled (false);
    m.attr ("version") = JucePlugin_VersionString;

    py::class_<Engine> (m, "Engine", "One MorvellaAudioProcessor with its render settings.")
        .def (py::init<double, int, std::int64_t>(), py::arg ("sample_rate"), py::arg ("block_size"), py::arg ("seed"))
        .def_property_readonly ("sample_rate", &Engine::sampleRate, "The render rate in Hz.")
        .def_property_readonly ("block_size", &Engine::blockSize, "The samples per processBlock call.")
        .def_property_readonly ("seed", &Engine::seed, "The seed of the voice's noise and random LFO.")
        .def ("get", &Engine::get, py::arg ("id"), "A parameter's plain value by ID.")
        .def ("set", &Engine::set, py::arg ("id"), py::arg ("value"), "Sets a parameter's plain value by ID, as a host would.")
        .def ("get_patch", &Engine::getPatch, "Every parameter's plain value, in ID order.")
        .def ("set_patch", &Engine::setPatch, py::arg ("values"), "Sets every parameter's plain value, in ID order.")
        .def ("get_state", &Engine::getState, "The plug-in's saved state.")
        .def ("set_state", &Engine::setState, py::arg ("data"), "Restores a saved state; ValueError (and no change) when it is not one.")
        .def ("set_tuning", &Engine::setTuning, py::arg ("scale"), py::arg ("mapping"), py::arg ("scale_name"), py::arg ("mapping_name"),
              "Plays in the tuning of a scale file's and a keyboard mapping's texts; both empty is standard tuning.")
        .def ("tuning_description", &Engine::tuningDescription, "What the tuning in use is.")
        .def ("get_midi_map", &Engine::getMidiMap, "The MIDI map: controller number to parameter ID.")
        .def ("set_midi_map", &Engine::setMidiMap, py::arg ("map"),
              "Replaces the MIDI map (controller number to parameter ID); ValueError, and no change, on a refused number.")
        .def ("load_preset", &Engine::loadPreset, py::arg ("key"), "Loads a factory or user preset by key or unique name.")
        .def ("render_notes", [] (Engine& e, const std::vector<std::tuple<int, int, double, double>>& notes, double seconds, double bpm)
              {
                  std::vector<Note> list;
                  for (const auto& [number, velocity, start, length] : notes)
                      list.push_back ({ number, velocity, start, length });
                  return e.renderNotes (list, seconds, bpm);
              },
              py::arg ("notes"), py::arg ("seconds"), py::arg ("bpm"),
              "Renders (note, velocity, start, length) tuples for `seconds`; float32 array (2, n).")
        .def ("render_midi", &Engine::renderMidi, py::arg ("path"), py::arg ("tail"), py::arg ("bpm"),
              py::arg ("seconds_given"), py::arg ("seconds"), py::arg ("max_seconds"),
              "Renders a MIDI file, as morvella-render does; float32 array (2, n).");

    m.def ("parameter_table", &parameterTable,
           "The catalogue: (id, name, minimum, maximum, default, choices, unit, kind, skew) per parameter.");
    m.def ("normalise_patch", [] (const py::array_t<float>& v) { return convertPatch (v, true); },
           py::arg ("plain"), "A patch's plain values (ID order) to the host's 0..1.");
    m.def ("denormalise_patch", [] (const py::array_t<float>& v) { return convertPatch (v, false); },
           py::arg ("normalised"), "A patch's 0..1 values (ID order) to plain ones, snapped to legal values.");
    m.def ("preset_keys", &presetKeys, "Every factory preset's key, then the user's presets (under User/).");
}
