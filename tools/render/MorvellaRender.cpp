// morvella-render: plays a MIDI file (or a built-in demo phrase) through Morvella offline and
// writes a 24-bit WAV. The quickest way to hear a patch without a host.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "PluginProcessor.h"
#include "engine/DiagnosticLog.h"

#include <iostream>

namespace
{
struct Failure
{
    juce::String message;
};

[[noreturn]] void fail (const juce::String& message) { throw Failure { message }; }

const char* usage = R"(usage: morvella-render [options] [input.mid]

Renders a MIDI file (or, with no file, a short demo phrase) through Morvella and writes a WAV.

options:
  -o, --output FILE     WAV file to write (default: morvella-render.wav)
  -r, --rate HZ         sample rate (default: 48000)
  -b, --block N         block size in samples (default: 512)
  -s, --state FILE      saved state to load first: the plug-in's binary state or its XML
      --set NAME=VALUE  set a parameter by name ("Filter | Cutoff=1000") or ID ("34=1000");
                        repeatable, applied after --state
      --bpm BPM         host tempo (default: the MIDI file's first tempo, else 120)
      --tail SECONDS    time rendered after the last MIDI event (default: 2)
      --list            list every parameter with its ID, range and default, then exit
      --log             print the engine's diagnostic lines (note and controller events) to stderr
  -h, --help            show this text
)";

// Host tempo for the offline render: the LFO follows it in tempo-synchronised mode.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (double bpmToUse) : bpm (bpmToUse) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeInSamples (samplePosition);
        info.setIsPlaying (true);
        return info;
    }

    double bpm;
    juce::int64 samplePosition = 0;
};

struct Options
{
    juce::File output { juce::File::getCurrentWorkingDirectory().getChildFile ("morvella-render.wav") };
    juce::File midiFile, stateFile;
    double sampleRate = 48000.0;
    int blockSize = 512;
    double bpm = 0.0;          // 0 = from the MIDI file or 120
    double tailSeconds = 2.0;
    juce::StringArray settings;
    bool list = false;
    bool log = false;
};

double parseNumber (const juce::String& text, const juce::String& what)
{
    const auto trimmed = text.trim();
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const double value = std::strtod (start, &end);

    if (trimmed.isEmpty() || end == start || *end != 0 || ! std::isfinite (value))
        fail (what + " is not a number: \"" + text + "\"");

    return value;
}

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
        else if (arg == "--bpm")                   o.bpm = parseNumber (value(), "tempo");
        else if (arg == "--tail")                  o.tailSeconds = parseNumber (value(), "tail");
        else if (arg == "--list")                  o.list = true;
        else if (arg == "--log")                   o.log = true;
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

    // Never write over something we were asked to read.
    for (const auto& input : { o.midiFile, o.stateFile })
        if (input != juce::File() && input == o.output)
            fail ("output file would overwrite the input " + input.getFullPathName());

    return o;
}

juce::RangedAudioParameter* findParameter (MorvellaAudioProcessor& processor, const juce::String& key)
{
    juce::Array<juce::RangedAudioParameter*> byName;

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (Parameters::stateKey (*ranged) == key)
            return ranged;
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
            *choice = index;
            return;
        }
    }

    const auto value = (float) parseNumber (valueText, "value of \"" + parameter->getName (1024) + "\"");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void loadState (MorvellaAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        fail ("state file cannot be read: " + file.getFullPathName());

    // The binary state starts with JUCE's magic number; anything else is taken as its XML text.
    if (data.getSize() > 8 && juce::ByteOrder::littleEndianInt (data.getData()) == 0x21324356)
    {
        processor.setStateInformation (data.getData(), (int) data.getSize());
        return;
    }

    const auto xml = juce::parseXML (data.toString());
    if (xml == nullptr)
        fail ("state file is neither a saved state nor its XML: " + file.getFullPathName());

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// A short phrase that shows legato, the note memory and a pitch bend.
juce::MidiMessageSequence demoPhrase()
{
    juce::MidiMessageSequence seq;
    const double beat = 0.5;

    auto note = [&seq] (int number, double start, double length, float velocity)
    {
        seq.addEvent (juce::MidiMessage::noteOn (1, number, velocity), start);
        seq.addEvent (juce::MidiMessage::noteOff (1, number), start + length);
    };

    const int line[] = { 45, 52, 57, 60, 64, 60, 57, 52, 43, 50, 55, 59, 62, 59, 55, 50 };
    for (int i = 0; i < 16; ++i)
        note (line[i], i * beat * 0.5, beat * 0.45, i % 4 == 0 ? 1.0f : 0.7f);

    // Overlapping keys: the last one is released first and the held one returns.
    note (45, 8 * beat, 4 * beat, 0.9f);
    note (57, 9 * beat, 1 * beat, 0.8f);
    for (int i = 0; i <= 16; ++i)
        seq.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + i * 256 > 16383 ? 16383 : 8192 + i * 256), 10 * beat + i * 0.03);
    seq.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 12 * beat);

    seq.updateMatchedPairs();
    seq.sort();
    return seq;
}

juce::MidiMessageSequence loadMidi (const juce::File& file, double& firstTempo)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;

    if (! in.openedOk() || ! midi.readFrom (in))
        fail ("not a readable MIDI file: " + file.getFullPathName());

    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);
    if (tempos.getNumEvents() > 0)
        firstTempo = 60.0 / tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote();

    midi.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence all;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        all.addSequence (*midi.getTrack (t), 0.0);
    all.sort();
    return all;
}

int render (const Options& o)
{
    MorvellaAudioProcessor processor;

    if (o.list)
    {
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto& range = ranged->getNormalisableRange();
            std::cout << Parameters::stateKey (*ranged) << "\t" << ranged->getName (1024) << "\t"
                      << range.start << " .. " << range.end << "\tdefault "
                      << range.convertFrom0to1 (ranged->getDefaultValue()) << "\n";
        }
        return 0;
    }

    if (o.stateFile != juce::File())
        loadState (processor, o.stateFile);

    for (const auto& setting : o.settings)
        applySetting (processor, setting);

    double fileTempo = 0.0;
    const auto sequence = o.midiFile != juce::File() ? loadMidi (o.midiFile, fileTempo) : demoPhrase();
    const double bpm = o.bpm > 0.0 ? o.bpm : (fileTempo > 0.0 ? fileTempo : 120.0);

    FixedTempoPlayHead playHead (bpm);
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (o.sampleRate, o.blockSize);
    processor.prepareToPlay (o.sampleRate, o.blockSize);

    const double endTime = sequence.getEndTime() + o.tailSeconds;
    const auto totalSamples = (juce::int64) std::ceil (endTime * o.sampleRate);

    o.output.getParentDirectory().createDirectory();
    const auto temporary = o.output.getSiblingFile (o.output.getFileName() + ".part");
    temporary.deleteFile();

    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (! stream->openedOk())
            fail ("cannot write " + o.output.getFullPathName());

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), o.sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            fail ("cannot write a WAV file at " + juce::String (o.sampleRate) + " Hz");
        stream.release();
    }

    juce::AudioBuffer<float> buffer (2, o.blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;
    int lastReported = -1;
    const bool reportProgress = endTime > 10.0;

    for (juce::int64 position = 0; position < totalSamples; position += o.blockSize)
    {
        const int numSamples = (int) std::min<juce::int64> (o.blockSize, totalSamples - position);
        buffer.setSize (2, numSamples, false, false, true);
        midi.clear();

        const double blockEnd = (double) (position + numSamples) / o.sampleRate;
        while (nextEvent < sequence.getNumEvents()
               && sequence.getEventPointer (nextEvent)->message.getTimeStamp() < blockEnd)
        {
            const auto& message = sequence.getEventPointer (nextEvent++)->message;
            if (message.isMetaEvent())
                continue;
            const auto offset = (int) (message.getTimeStamp() * o.sampleRate) - (int) position;
            midi.addEvent (message, juce::jlimit (0, numSamples - 1, offset));
        }

        playHead.samplePosition = position;
        processor.processBlock (buffer, midi);
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);

        const int percent = (int) (100 * (position + numSamples) / totalSamples);
        if (reportProgress && percent / 10 != lastReported)
        {
            lastReported = percent / 10;
            std::cerr << "rendering: " << percent << "%\n";
        }
    }

    writer.reset();

    if (! temporary.moveFileTo (o.output))
        fail ("cannot write " + o.output.getFullPathName());

    std::cerr << "wrote " << o.output.getFullPathName() << " (" << (double) totalSamples / o.sampleRate
              << " s, " << o.sampleRate << " Hz, 24-bit stereo)\n";
    return 0;
}
}

int main (int argc, char* argv[])
{
    juce::ArgumentList args (argc, argv);

    if (args.containsOption ("-h|--help"))
    {
        std::cout << usage;
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        const auto options = parseArguments (args);
        DiagnosticLog::getInstance().setEnabled (options.log);
        return render (options);
    }
    catch (const Failure& failure)
    {
        std::cerr << "morvella-render: " << failure.message << "\n";
        return 1;
    }
}
