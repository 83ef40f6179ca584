// morvella-render: plays a MIDI file (or a built-in phrase) through Morvella offline and
// writes a WAV. The quickest way to hear a patch or a factory preset without a host.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "plugin/PluginProcessor.h"
#include "presets/FactoryPresets.h"
#include "offline/OfflineRender.h"
#include "Phrases.h"
#include "parameters/SafeXml.h"
#include "presets/PresetLibrary.h"
#include "engine/DiagnosticLog.h"
#include "editor/EditorZoom.h"
#include "EditorSnapshot.h"

#include <iostream>

namespace
{
// Carries the text of any error that ends the run. It is thrown by fail() and caught in main,
// which prints it and returns 1.
struct Failure
{
    juce::String message;
};

// Throwing instead of calling exit() unwinds the stack, so streams, the writer and the processor
// are destroyed on the way out. [[noreturn]] is what lets findPreset end in a call to fail() with
// no return after it.
[[noreturn]] void fail (const juce::String& message) { throw Failure { message }; }

const char* usage = R"(usage: morvella-render [options] [input.mid]

Renders a MIDI file (or, with no file, a short phrase) through Morvella and writes a WAV.

options:
  -o, --output FILE     WAV file to write (default: morvella-render.wav)
  -r, --rate HZ         sample rate (default: 48000)
  -b, --block N         block size in samples (default: 512)
      --float           write 32-bit float samples instead of 24-bit
  -p, --preset NAME     preset to load first: a factory preset, "Category/Name" or the name
                        alone when unique, then the user's presets the same way or by
                        "User/Category/Name"; with no MIDI file it plays the phrase written for it
  -s, --state FILE      saved state to load (after --preset): the plug-in's binary state or its XML
      --set NAME=VALUE  set a parameter by name ("Filter | Cutoff=1000") or ID ("34=1000");
                        repeatable, applied after --preset and --state
      --midi-map CC=NAME
                        let controller number CC of the MIDI file move a parameter (by name or
                        ID) across its range, as MIDI learn does in the window; repeatable,
                        applied after --preset, --state and --set
      --scl FILE        play in the tuning of a scale file (.scl), after --preset, --state, --set
      --kbm FILE        with a keyboard mapping (.kbm); alone, it maps twelve equal steps
      --phrase NAME     built-in phrase to play instead of a MIDI file (--list-presets names them)
      --bpm BPM         host tempo (default: the MIDI file's first tempo, else 120)
      --tail SECONDS    time rendered after the last MIDI event (default: 2)
      --max-seconds SECONDS
                        the longest render allowed (default: 3600); a longer one is refused
                        before anything is written
      --list            list every parameter with its ID, range and default, then exit
      --list-presets    list the factory presets by category, the user's presets (under "User/")
                        and the built-in phrases, then exit
      --write-preset FILE
                        write the state (after --preset, --state, --set) as a preset file and
                        exit; the name and category default to the file's name and folder
      --name NAME, --category NAME
                        name and category for --write-preset
      --tour            render the demo tour: one phrase through each of several presets
      --snapshot FILE.png
                        write a picture of the window as it shows after loading (after --preset,
                        --state, --set) instead of rendering; it needs an X display (on a
                        headless machine run it under xvfb-run)
      --zoom PERCENT    the window's zoom for --snapshot, 75 to 200 (default: 100)
      --seed N          start the noise and the random LFO from seed N, so the render repeats
                        (as the Python module's Synth(seed=N) renders)
      --log             print the engine's diagnostic lines (note and controller events) to stderr
  -h, --help            show this text
)";

using OfflineRender::FixedTempoPlayHead;

struct Options
{
    juce::File output { juce::File::getCurrentWorkingDirectory().getChildFile ("morvella-render.wav") };
    juce::File midiFile, stateFile, presetFile, snapshotFile, scaleFile, mappingFile;
    double zoom = EditorZoom::defaultPercent;   // percent
    double sampleRate = 48000.0;
    int blockSize = 512;
    double bpm = 0.0;          // 0 = from the MIDI file or 120
    double tailSeconds = 2.0;
    double maximumSeconds = OfflineRender::defaultMaximumSeconds;
    juce::StringArray settings, midiMap;
    juce::String preset, phrase, presetName, presetCategory;
    bool list = false, listPresets = false, floatSamples = false, tour = false;
    bool log = false;
    std::optional<juce::int64> seed;
};

// Accepts text only when all of it is one finite number: "1e3" gives 1000, while "48k" is refused
// because strtod stops at the k. strtod also reads "inf" and "nan", which is why isfinite is
// tested too.
double parseNumber (const juce::String& text, const juce::String& what)
{
    // Must stay a named local: start and end point into its buffer until the last test below.
    const auto trimmed = text.trim();
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (start, &end);

    if (trimmed.isEmpty() || end == start || *end != 0 || ! std::isfinite (value))
        fail (what + " is not a number: \"" + text + "\"");

    return value;
}

// Resolves a path against the working directory (an absolute path stays as it is) and fails at
// parse time if the file is missing, is a folder or cannot be opened. The stream is only a probe
// and closes on return.
juce::File existingFile (const juce::String& path, const juce::String& what)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

    if (! file.existsAsFile())
        fail (what + " not found: " + path);

    juce::FileInputStream in (file);
    if (! in.openedOk())
        fail (what + " cannot be read: " + path);

    return file;
}

Options parseArguments (const juce::ArgumentList& args)
{
    Options o;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto arg = args[i].text;

        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                fail ("option " + arg + " needs a value");
            return args[++i].text;
        };

        if (arg == "-o" || arg == "--output")      o.output = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "-r" || arg == "--rate")   o.sampleRate = parseNumber (value(), "sample rate");
        else if (arg == "-b" || arg == "--block")  o.blockSize = (int) parseNumber (value(), "block size");
        else if (arg == "-s" || arg == "--state")  o.stateFile = existingFile (value(), "state file");
        else if (arg == "--set")                   o.settings.add (value());
        else if (arg == "--midi-map")              o.midiMap.add (value());
        else if (arg == "--scl")                   o.scaleFile = existingFile (value(), "scale file");
        else if (arg == "--kbm")                   o.mappingFile = existingFile (value(), "keyboard mapping file");
        else if (arg == "--bpm")                   o.bpm = parseNumber (value(), "tempo");
        else if (arg == "--tail")                  o.tailSeconds = parseNumber (value(), "tail");
        else if (arg == "--max-seconds")           o.maximumSeconds = parseNumber (value(), "maximum length");
        else if (arg == "--list")                  o.list = true;
        else if (arg == "-p" || arg == "--preset") o.preset = value();
        else if (arg == "--list-presets")          o.listPresets = true;
        else if (arg == "--phrase")                o.phrase = value();
        else if (arg == "--float")                 o.floatSamples = true;
        else if (arg == "--tour")                  o.tour = true;
        else if (arg == "--write-preset")          o.presetFile = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--name")                  o.presetName = value();
        else if (arg == "--category")              o.presetCategory = value();
        else if (arg == "--log")                   o.log = true;
        else if (arg == "--seed")                  o.seed = (juce::int64) parseNumber (value(), "seed");
        else if (arg == "--snapshot")              o.snapshotFile = juce::File::getCurrentWorkingDirectory().getChildFile (value());
        else if (arg == "--zoom")                  o.zoom = parseNumber (value(), "zoom");
        else if (arg.startsWith ("-"))             fail ("unknown option: " + arg);
        else if (o.midiFile != juce::File())       fail ("only one MIDI file can be rendered at a time");
        else                                       o.midiFile = existingFile (arg, "MIDI file");
    }

    if (o.sampleRate < 8000.0 || o.sampleRate > 384000.0)
        fail ("sample rate must be between 8000 and 384000 Hz");
    if (o.blockSize < 1 || o.blockSize > 65536)
        fail ("block size must be between 1 and 65536");
    if (o.bpm < 0.0 || o.bpm > 999.0)
        fail ("tempo must be between 1 and 999 BPM");
    if (o.tailSeconds < 0.0 || o.tailSeconds > 600.0)
        fail ("tail must be between 0 and 600 seconds");
    if (o.maximumSeconds <= 0.0)
        fail ("maximum length must be above 0 seconds");
    if (o.zoom < EditorZoom::minimumPercent || o.zoom > EditorZoom::maximumPercent)
        fail ("zoom must be between " + juce::String (EditorZoom::minimumPercent) + " and "
              + juce::String (EditorZoom::maximumPercent) + " percent");
    if (o.phrase.isNotEmpty() && ! Phrases::names().contains (o.phrase))
        fail ("unknown phrase: \"" + o.phrase + "\" (one of: " + Phrases::names().joinIntoString (", ") + ")");
    if (o.phrase.isNotEmpty() && o.midiFile != juce::File())
        fail ("give either a MIDI file or --phrase, not both");

    // Never write over something we were asked to read.
    for (const auto& input : { o.midiFile, o.stateFile, o.snapshotFile, o.scaleFile, o.mappingFile })
        if (input != juce::File() && input == o.output)
            fail ("output file would overwrite the input " + input.getFullPathName());

    return o;
}

// Looks a parameter up by ID or by full name. An ID match returns at once, even if a name matched
// earlier in the list; names are collected to the end so that a shared one is reported with its
// IDs instead of picking the first.
juce::RangedAudioParameter* findParameter (MorvellaAudioProcessor& processor, const juce::String& key)
{
    juce::Array<juce::RangedAudioParameter*> byName;

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (Parameters::stateKey (*ranged) == key)
            return ranged;
        // 1024 is the longest name getName may return, large enough that names are compared and
        // printed uncut.
        if (ranged->getName (1024) == key)
            byName.add (ranged);
    }

    if (byName.size() > 1)
    {
        juce::StringArray ids;
        for (auto* p : byName)
            ids.add (Parameters::stateKey (*p));
        fail ("parameter name \"" + key + "\" is ambiguous, use one of the IDs " + ids.joinIntoString (", "));
    }

    if (byName.isEmpty())
        fail ("unknown parameter: \"" + key + "\" (--list shows them all)");

    return byName.getFirst();
}

void applySetting (MorvellaAudioProcessor& processor, const juce::String& setting)
{
    const auto equals = setting.lastIndexOfChar ('=');
    if (equals <= 0)
        fail ("--set needs NAME=VALUE, got \"" + setting + "\"");

    auto* parameter = findParameter (processor, setting.substring (0, equals).trim());
    const auto valueText = setting.substring (equals + 1).trim();

    // A choice may also be given by its text, such as "LP 12dB".
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        const auto index = choice->choices.indexOf (valueText);
        if (index >= 0)
        {
            Parameters::setPlainValue (*choice, (float) index);
            return;
        }
    }

    const auto value = (float) parseNumber (valueText, "value of \"" + parameter->getName (1024) + "\"");
    Parameters::setPlainValue (*parameter, value);
}

void applyMidiMapping (MorvellaAudioProcessor& processor, const juce::String& assignment)
{
    const auto equals = assignment.indexOfChar ('=');
    const auto number = assignment.substring (0, juce::jmax (0, equals)).trim();
    if (equals <= 0 || number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 3)
        fail ("--midi-map needs CC=NAME with a controller number from 1 to 119, got \"" + assignment + "\"");

    auto* parameter = findParameter (processor, assignment.substring (equals + 1).trim());
    const auto result = processor.getMidiLearn().assign (number.getIntValue(), Parameters::parameterNumber (*parameter));
    if (result.failed())
        fail ("--midi-map " + assignment + ": " + result.getErrorMessage());
}

// The state file as the blob the plug-in restores. Every failure names the file and stops the
// run; a file the XML check refuses gives its reason.
juce::MemoryBlock readStateFile (const juce::File& file)
{
    if (const auto size = SafeXml::checkSize (file.getSize()); size.failed())
        fail ("state file cannot be read: " + file.getFullPathName() + ": " + size.getErrorMessage());

    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        fail ("state file cannot be read: " + file.getFullPathName());

    // The binary state starts with JUCE's magic number; anything else is taken as its XML text.
    if (data.getSize() > 8 && juce::ByteOrder::littleEndianInt (data.getData()) == 0x21324356)
    {
        juce::String error;
        if (SafeXml::fromBinary (data.getData(), (int) data.getSize(), error) == nullptr)
            fail ("state file cannot be read: " + file.getFullPathName() + ": " + error);
        return data;
    }

    const auto text = data.toString();
    if (const auto checked = SafeXml::check (text); checked.failed())
        fail ("state file cannot be read: " + file.getFullPathName() + ": " + checked.getErrorMessage());

    const auto xml = SafeXml::parse (text);
    if (xml == nullptr)
        fail ("state file is neither a saved state nor its XML: " + file.getFullPathName());

    // A preset file (one not yet built into the tools) carries the state as its child.
    const auto* state = xml->hasTagName ("morvellaPreset") ? xml->getChildByName ("morvellaParameters") : xml.get();
    if (state == nullptr)
        fail ("preset file holds no state: " + file.getFullPathName());

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*state, blob);
    return blob;
}

// Read and checked once per run, before anything is written.
const juce::MemoryBlock& stateBlob (const juce::File& file)
{
    static const auto blob = readStateFile (file);
    return blob;
}

void loadState (MorvellaAudioProcessor& processor, const juce::File& file)
{
    const auto& blob = stateBlob (file);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// Returns the file's events and passes its first tempo out through firstTempo, which render uses
// when --bpm is not given.
juce::MidiMessageSequence loadMidi (const juce::File& file, double& firstTempo)
{
    juce::MidiMessageSequence all;
    if (! OfflineRender::readMidiFile (file, all, firstTempo))
        fail ("not a readable MIDI file: " + file.getFullPathName());
    return all;
}

// The phrase a preset file was written for; empty for any other state file.
juce::String phraseOfPresetFile (const juce::File& file)
{
    if (file == juce::File())
        return {};
    const auto xml = SafeXml::parse (file);
    return xml != nullptr && xml->hasTagName ("morvellaPreset") ? xml->getStringAttribute ("phrase") : juce::String();
}

// The presets, with the user's folder read once per run.
const PresetLibrary::Listing& presets()
{
    static const auto listing = PresetLibrary().list();
    return listing;
}

const PresetLibrary::Preset& findPreset (const juce::String& key)
{
    juce::String error;
    if (const auto* preset = PresetLibrary::find (presets(), key, error))
        return *preset;
    fail (error);
}

// Maps an unknown or empty phrase name to "demo", so a preset is still heard.
juce::String playablePhrase (const juce::String& phrase)
{
    // A preset copied in by hand may name a phrase this build does not have.
    return Phrases::names().contains (phrase) ? phrase : juce::String ("demo");
}

void listPresets()
{
    const auto& listing = presets();
    const auto firstUser = listing.presets.begin() + (long) listing.numFactory;

    for (const auto& category : FactoryPresets::categories())
    {
        std::cout << category << "\n";
        for (auto preset = listing.presets.begin(); preset != firstUser; ++preset)
            if (preset->category == category)
                std::cout << "  " << preset->path() << "\t(phrase: " << preset->phrase << ")\n";
    }

    juce::String lastCategory;
    for (auto preset = firstUser; preset != listing.presets.end(); ++preset)
    {
        if (preset->category != lastCategory || lastCategory.isEmpty())
            std::cout << "User/" << preset->category << "\n";
        lastCategory = preset->category;
        std::cout << "  " << preset->key() << "\t(phrase: " << playablePhrase (preset->phrase) << ")\n";
    }

    for (const auto& line : listing.unreadable)
        std::cerr << "morvella-render: skipped a user preset: " << line << "\n";

    std::cout << "phrases: " << Phrases::names().joinIntoString (", ") << "\n";
}

// Prints one tab-separated line per parameter. getDefaultValue is normalised to 0..1, so it is
// converted back to the units of the printed range, which --set takes as well.
void listParameters (MorvellaAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = ranged->getNormalisableRange();
        std::cout << Parameters::stateKey (*ranged) << "\t" << ranged->getName (1024) << "\t"
                  << range.start << " .. " << range.end << "\tdefault "
                  << range.convertFrom0to1 (ranged->getDefaultValue()) << "\n";
    }
}

void writePresetFile (MorvellaAudioProcessor& processor, const Options& o)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto state = SafeXml::fromBinary (blob.getData(), (int) blob.getSize());

    const auto name = o.presetName.isNotEmpty() ? o.presetName : o.presetFile.getFileNameWithoutExtension();
    const auto category = o.presetCategory.isNotEmpty() ? o.presetCategory : o.presetFile.getParentDirectory().getFileName();
    auto phrase = o.phrase.isNotEmpty() ? o.phrase : phraseOfPresetFile (o.stateFile);
    if (phrase.isEmpty())
        phrase = o.preset.isNotEmpty() ? findPreset (o.preset).phrase : "demo";

    o.presetFile.getParentDirectory().createDirectory();
    if (state == nullptr || ! o.presetFile.replaceWithText (FactoryPresets::toFileText (name, category, phrase, *state)))
        fail ("cannot write " + o.presetFile.getFullPathName());

    std::cerr << "wrote preset " << category << "/" << name << " to " << o.presetFile.getFullPathName() << "\n";
}

// Plays one sequence through a prepared processor into the writer and returns its peak.
float renderSequence (MorvellaAudioProcessor& processor, FixedTempoPlayHead& playHead,
                      const juce::MidiMessageSequence& sequence, double seconds,
                      const Options& o, juce::AudioFormatWriter& writer)
{
    // Starts at -1 so that the first block already differs from it and prints its line, usually
    // 0%.
    int lastReported = -1;
    const bool reportProgress = seconds > 10.0;
    float peak = 0.0f;

    // The callback runs for each rendered block. It writes the block and updates the peak, so the
    // whole render is never held in memory.
    OfflineRender::play (processor, playHead, sequence, seconds, { o.sampleRate, o.blockSize },
                         [&] (const juce::AudioBuffer<float>& buffer, juce::int64 position, juce::int64 totalSamples)
    {
        const auto numSamples = buffer.getNumSamples();
        writer.writeFromAudioSampleBuffer (buffer, 0, numSamples);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            peak = std::max (peak, buffer.getMagnitude (channel, 0, numSamples));

        // The product is 64-bit, which it has to be: 600 s at 384000 Hz is 230,400,000 samples,
        // and a hundred times that does not fit an int. Dividing the percentage by ten then gives
        // one progress line per tenth, so 10% to 19% print once.
        const int percent = (int) (100 * (position + numSamples) / totalSamples);
        if (reportProgress && percent / 10 != lastReported)
        {
            lastReported = percent / 10;
            std::cerr << "rendering: " << percent << "%\n";
        }
    });

    return peak;
}

// The demo tour: one preset from each corner of the library, each through its own phrase.
const char* const tourPresets[] = { "Bass/Acid Squelch Bass", "Lead/Singing Glide Lead", "Sequence/Gated Saw Pulse",
                                    "Pad/Pressure Swell", "Pluck/Glass Pluck", "Keys/Soft Electric Keys",
                                    "Sync and FM/Sync Sweep Lead", "Effects/Laser Zap" };

int render (const Options& o)
{
    MorvellaAudioProcessor processor;
    if (o.seed.has_value())
        processor.setRandomSeed (*o.seed);

    if (o.list)
    {
        listParameters (processor);
        return 0;
    }

    if (o.listPresets)
    {
        listPresets();
        return 0;
    }

    if (o.stateFile != juce::File())
        stateBlob (o.stateFile);

    // Each part of the render: a state to load and the notes to play through it.
    struct Part
    {
        const PresetLibrary::Preset* preset = nullptr;
        juce::MidiMessageSequence sequence;
    };
    std::vector<Part> parts;
    double fileTempo = 0.0;

    if (o.tour)
    {
        for (const auto* key : tourPresets)
        {
            const auto& preset = findPreset (key);
            parts.push_back ({ &preset, Phrases::get (playablePhrase (preset.phrase)) });
        }
    }
    else
    {
        const auto* preset = o.preset.isNotEmpty() ? &findPreset (o.preset) : nullptr;
        auto phrase = o.phrase.isNotEmpty() ? o.phrase : phraseOfPresetFile (o.stateFile);
        if (phrase.isEmpty())
            phrase = preset != nullptr ? playablePhrase (preset->phrase) : juce::String ("demo");
        parts.push_back ({ preset, o.midiFile != juce::File() ? loadMidi (o.midiFile, fileTempo) : Phrases::get (phrase) });
    }

    const double bpm = o.bpm > 0.0 ? o.bpm : (fileTempo > 0.0 ? fileTempo : 120.0);
    FixedTempoPlayHead playHead (bpm);
    processor.setPlayHead (&playHead);

    auto loadPart = [&] (const Part& part)
    {
        if (part.preset != nullptr)
            FactoryPresets::applyTo (processor, *part.preset);
        if (o.stateFile != juce::File())
            loadState (processor, o.stateFile);
        for (const auto& setting : o.settings)
            applySetting (processor, setting);
        for (const auto& assignment : o.midiMap)
            applyMidiMapping (processor, assignment);

        // Last: a preset or a state would otherwise bring its own tuning.
        if (o.scaleFile != juce::File() || o.mappingFile != juce::File())
        {
            auto text = [] (const juce::File& f) { return f == juce::File() ? juce::String() : f.loadFileAsString(); };
            const auto r = processor.setTuning (text (o.scaleFile), text (o.mappingFile),
                                                o.scaleFile.getFileName(), o.mappingFile.getFileName());
            if (r.failed())
                fail (r.getErrorMessage());
        }
    };

    if (o.presetFile != juce::File())
    {
        loadPart (parts.front());
        writePresetFile (processor, o);
        return 0;
    }

    if (o.snapshotFile != juce::File())
    {
        // Loaded as the window's own preset menu does, so the preset bar shows the name.
        if (parts.front().preset != nullptr)
            processor.loadPreset (*parts.front().preset);
        loadPart ({ nullptr, {} });

        if (const auto written = writeEditorSnapshot (processor, o.snapshotFile, juce::roundToInt (o.zoom)); written.failed())
            fail (written.getErrorMessage());

        std::cerr << "wrote " << o.snapshotFile.getFullPathName() << " (" << juce::roundToInt (o.zoom) << " %)\n";
        return 0;
    }

    // Decided before anything is written: a damaged file's stray event must not fill the disk.
    {
        double total = 0.0, lastEvent = 0.0;
        for (const auto& part : parts)
        {
            total += part.sequence.getEndTime() + o.tailSeconds;
            lastEvent = std::max (lastEvent, part.sequence.getEndTime());
        }
        if (const auto problem = OfflineRender::lengthProblem (total, lastEvent, o.maximumSeconds, "--max-seconds");
            problem.isNotEmpty())
            fail ((o.midiFile != juce::File() ? o.midiFile.getFileName() + ": " : juce::String()) + problem);
    }

    o.output.getParentDirectory().createDirectory();
    const auto temporary = o.output.getSiblingFile (o.output.getFileName() + ".part");
    temporary.deleteFile();

    // A render that fails part way (a bad --set is only found when its part loads) leaves no
    // temporary file behind; after the move there is nothing left to remove. Declared before the
    // writer, so the writer has closed the file when this runs.
    struct RemovedAtExit
    {
        juce::File file;
        ~RemovedAtExit() { file.deleteFile(); }
    } removeTemporary { temporary };

    const int bits = o.floatSamples ? 32 : 24;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (! stream->openedOk())
            fail ("cannot write " + o.output.getFullPathName());

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), o.sampleRate, 2, bits, {}, 0));
        if (writer == nullptr)
            fail ("cannot write a WAV file at " + juce::String (o.sampleRate) + " Hz");
        stream.release();
    }

    float peak = 0.0f;
    double seconds = 0.0;

    for (const auto& part : parts)
    {
        // Every part starts from a fresh voice, as after loading a patch in a host.
        loadPart (part);
        OfflineRender::prepare (processor, { o.sampleRate, o.blockSize });

        const double partSeconds = part.sequence.getEndTime() + o.tailSeconds;
        if (part.preset != nullptr && parts.size() > 1)
            std::cerr << "playing " << part.preset->path() << "\n";

        peak = std::max (peak, renderSequence (processor, playHead, part.sequence, partSeconds, o, *writer));
        seconds += std::ceil (partSeconds * o.sampleRate) / o.sampleRate;
    }

    writer.reset();

    if (! temporary.moveFileTo (o.output))
        fail ("cannot write " + o.output.getFullPathName());

    std::cerr << "wrote " << o.output.getFullPathName() << " (" << seconds << " s, " << o.sampleRate
              << " Hz, " << (o.floatSamples ? "32-bit float" : "24-bit") << " stereo)\n";

    const auto peakDb = juce::Decibels::gainToDecibels (peak, -200.0f);
    std::cerr << "peak: " << juce::String (peakDb, 2) << " dBFS (" << juce::String (peak, 4) << ")\n";

    if (peak > 1.0f && ! o.floatSamples)
        std::cerr << "warning: the render peaks above 0 dBFS, so the 24-bit WAV is clipped there; "
                     "lower \"Output | Gain\" or use --float\n";
    return 0;
}
}

int main (int argc, char* argv[])
{
    juce::ArgumentList args (argc, argv);

    // Answered before JUCE is initialised and before any other argument is checked, so help
    // appears even beside a bad option.
    if (args.containsOption ("-h|--help"))
    {
        std::cout << usage;
        return 0;
    }

    // Sets up JUCE's message manager, which the snapshot's dispatch loop runs on. It is declared
    // outside the try block so that it outlives the processor, also when a Failure unwinds through
    // render.
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        const auto options = parseArguments (args);
        // Switched before render constructs the processor, so lines logged from its construction
        // onwards are covered too.
        DiagnosticLog::getInstance().setEnabled (options.log);
        return render (options);
    }
    catch (const Failure& failure)
    {
        std::cerr << "morvella-render: " << failure.message << "\n";
        return 1;
    }
}
