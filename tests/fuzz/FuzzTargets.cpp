#include "FuzzTargets.h"

#include "presets/FactoryPresets.h"
#include "editor/UserSettings.h"
#include "midi/MidiLearn.h"
#include "parameters/ParameterCatalogue.h"
#include "plugin/PluginProcessor.h"
#include "engine/blocks/Lfo.h"
#include "tuning/Tuning.h"
#include "engine/Voice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace fuzz
{
namespace
{
    // Kept as a copy until the next setFailureContext, so the checks need not be handed the
    // input's identity.
    std::string failureContext;

    // Does not return, so a caller may use a pointer right after the null check that calls this.
    [[noreturn]] void fail (const juce::String& what)
    {
        std::printf ("FUZZ FAILURE: %s\n  input: %s\n", what.toRawUTF8(), failureContext.c_str());
        // abort() need not flush stdio buffers, so without this the message could be lost when
        // stdout goes to a pipe or a file.
        std::fflush (stdout);
        std::abort();
    }

    // Reads the input front to back; past its end every read gives 0.
    class Bytes
    {
    public:
        // Keeps the pointer without copying, so the caller's bytes must outlive the reader.
        Bytes (const std::uint8_t* d, std::size_t n) : data (d), size (n) {}

        bool empty() const { return position >= size; }
        std::size_t remaining() const { return empty() ? 0 : size - position; }
        std::uint8_t next() { return empty() ? 0 : data[position++]; }
        // Uses up two bytes and gives 0 to limit - 1. A limit of 0 or less gives 0 and uses up
        // none, which also avoids a division by zero. Two bytes hold at most 65535, so a limit
        // above 65536 is not fully reached.
        int nextInt (int limit) { return limit <= 0 ? 0 : (int) ((next() << 8 | next()) % limit); }
        // Does not advance the position; pair it with remaining(), with no next() in between.
        const std::uint8_t* rest() const { return data + juce::jmin (position, size); }

    private:
        const std::uint8_t* data;
        std::size_t size, position = 0;
    };

    // A host that reports a tempo, a position without tempo, or none at all.
    class FuzzPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! hasPosition)
                return {};

            PositionInfo info;
            if (bpm)
                info.setBpm (*bpm);
            return info;
        }

        bool hasPosition = true;
        // Empty until the MIDI target sets it, so a tempo is missing at first.
        std::optional<double> bpm;
    };

    void checkParameters (MorvellaAudioProcessor& processor, const char* when)
    {
        for (auto* p : processor.getParameters())
        {
            const auto normalised = p->getValue();
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

            if (ranged == nullptr)
                fail (juce::String (when) + ": a parameter that is not a ranged parameter");

            const auto plain = ranged->convertFrom0to1 (normalised);
            const auto& range = ranged->getNormalisableRange();

            // NaN makes each of these comparisons false, so the isfinite tests are what catch it.
            if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f || ! std::isfinite (plain)
                || plain < range.start || plain > range.end)
                fail (juce::String (when) + ": parameter \"" + p->getName (100) + "\" holds " + juce::String (plain)
                      + " (normalised " + juce::String (normalised) + ")");
        }

        // get() reads the stored plain value itself, without the trip through 0..1 above. A first
        // parameter of another type skips the test.
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (processor.getParameters()[0]))
            if (! std::isfinite (f->get()))
                fail (juce::String (when) + ": \"Voicing | Transpose\" is not finite");
    }

    // The output as the host gets it, and the engine's own: a non-finite sample that the output
    // guard silenced is still the engine's fault.
    void checkAudio (const MorvellaAudioProcessor& processor, const juce::AudioBuffer<float>& buffer, const char* when)
    {
        if (processor.getNonFiniteSamples() != 0)
            fail (juce::String (when) + ": the engine made " + juce::String (processor.getNonFiniteSamples())
                  + " samples that were not finite");

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto x = buffer.getSample (ch, i);

                // Strictly greater, because a sample clipped to the ceiling itself is legal.
                if (! std::isfinite (x) || std::abs (x) > runawayLevel)
                    fail (juce::String (when) + ": sample " + juce::String (x) + " at channel " + juce::String (ch)
                          + ", index " + juce::String (i));
            }
    }

    // Plays a couple of notes through whatever state the processor is in.
    void playNotes (MorvellaAudioProcessor& processor, const char* when)
    {
        // 12 blocks of 256 samples at 48 kHz are 3072 samples, or 64 ms. The first note starts at
        // sample 3, the second at 4 * 256 + 100 = 1124, and the release comes at 8 * 256 = 2048,
        // which leaves 1024 samples to hear it.
        processor.prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int block = 0; block < 12; ++block)
        {
            buffer.clear();
            // Without this the previous block's events could be played again.
            midi.clear();

            if (block == 0) midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 3);
            if (block == 4) midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 1), 100);
            if (block == 8) midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);

            processor.processBlock (buffer, midi);
            checkAudio (processor, buffer, when);
        }
    }

    // Attribute values that a damaged or hand-edited project may hold.
    const char* const nastyValues[] = { "nan", "NaN", "inf", "-inf", "1e39", "-1e39", "1e308", "-1e308", "",
                                        "abc", "0x10", "2.9", "-1.7", "99999999999", "-99999999999", " 5 ",
                                        "1e-45", "-0", "0.5", "1", "0", "127", "128", "-129", "3.4028236e38",
                                        "12.5e", "--1", "1,5" };

    // One byte picks the kind of value. With the input used up, kind and index are both 0, which
    // gives the list's first entry, "nan".
    juce::String valueFrom (Bytes& in)
    {
        const auto kind = in.next() % 4;

        if (kind == 0)
            return nastyValues[in.next() % (sizeof (nastyValues) / sizeof (nastyValues[0]))];

        if (kind == 1)
            return juce::String ((int) (juce::int8) in.next());

        // Three decimals, from -128 * 0.37 = -47.360 up to 127 * 0.37 = 46.990.
        if (kind == 2)
            return juce::String (((int) in.next() - 128) * 0.37, 3);

        // Zero to five printable ASCII characters, codes 32 to 126. These include quotes, < and &,
        // which the XML writer has to escape.
        juce::String text;
        for (int n = in.next() % 6; --n >= 0;)
            text << juce::String::charToString ((juce::juce_wchar) (32 + in.next() % 95));
        return text;
    }

    // The length written is the real one, so the framework gets past the header and on to the
    // text, however damaged that is.
    juce::MemoryBlock blobAround (const void* text, std::size_t size)
    {
        // The framework's binary XML form: magic, length, text, a zero byte.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) size);
        out.write (text, size);
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // Built on the first call and kept for the rest of the process, so later inputs do not pay for
    // another processor. The parsed XML is dereferenced unchecked, which requires the default
    // state to be in the binary XML form.
    juce::String defaultStateText()
    {
        static const juce::String text = []
        {
            MorvellaAudioProcessor processor;
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())
                ->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        }();
        return text;
    }
}

// Call it before a target: fail prints whatever text was set last.
void setFailureContext (const std::string& description)
{
    failureContext = description;
}

//==============================================================================
void stateTarget (const std::uint8_t* data, std::size_t size)
{
    Bytes in (data, size);
    MorvellaAudioProcessor processor;
    const auto mode = in.next() % 4;

    if (mode == 0)
    {
        // Everything after the mode byte goes in unwrapped, so the header and its length field are
        // arbitrary too.
        processor.setStateInformation (in.rest(), (int) in.remaining());
    }
    else if (mode == 1)
    {
        const auto blob = blobAround (in.rest(), in.remaining());
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }
    else if (mode == 2)
    {
        juce::XmlElement xml (in.next() % 2 == 0 ? "morvellaParameters" : "somethingElse");

        while (! in.empty())
        {
            // 0 to 144 become numeric names; 146 and 148 give the left component, 145, 147 and 149
            // the right one. A name drawn twice keeps only its last value.
            const auto which = in.nextInt (150);
            const auto name = which < 145 ? juce::String (which)
                                          : juce::String (which % 2 == 0 ? "currentLeftSideComponent" : "currentRightSideComponent");
            xml.setAttribute (name, valueFrom (in));
        }

        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (xml, blob);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }
    else
    {
        // Byte edits of a real saved state reach the parser's and the readers' corner cases.
        auto text = defaultStateText().toStdString();

        while (! in.empty() && ! text.empty())
        {
            // Each edit takes four bytes: two for the position, one for the operation, one for the
            // character. The loop stops once the text is empty, so the position is always inside
            // it.
            const auto at = (std::size_t) in.nextInt ((int) text.size());
            const auto op = in.next() % 3;
            const auto c = (char) in.next();

            // The erase length is 1 to 8, from the low three bits of c: 0x0b gives 1 + 3 = 4.
            // std::string cuts it off at the end of the text.
            if (op == 0)      text[at] = c;
            else if (op == 1) text.insert (text.begin() + (long) at, c);
            else              text.erase (at, 1 + (std::size_t) (c & 7));
        }

        // Wrapped after the edits, so that the header's length matches the edited text.
        const auto blob = blobAround (text.data(), text.size());
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    // Runs whether or not the state was accepted: the parameters must be in range either way.
    checkParameters (processor, "after restoring the state");

    // The restored state must save and restore again.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    checkParameters (processor, "after saving and restoring the restored state");

    playNotes (processor, "playing the restored state");
}

namespace
{
    // Moves every mapped controller to values from the input and checks what it reached.
    void playMidiMap (MorvellaAudioProcessor& processor, const MidiLearn::Map& map, const std::uint8_t* data, std::size_t size)
    {
        for (const auto& [controller, id] : map)
            if (! MidiLearn::refusal (controller).isEmpty() || id < 1 || id > processor.getParameters().size())
                fail ("a MIDI map entry " + juce::String (controller) + " -> " + juce::String (id) + " was read");

        if (map.empty())
            return;

        processor.setRateAndBufferSizeDetails (48000.0, 64);
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        Bytes in (data, size);

        for (int round = 0; round < 3; ++round)
        {
            juce::MidiBuffer midi;
            for (const auto& [controller, id] : map)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, round == 0 ? 0 : round == 1 ? 127 : in.next() % 128), 0);
            processor.processBlock (buffer, midi);
        }
        checkParameters (processor, "after moving the mapped controllers");
        processor.getMidiLearn().flush();
    }
}

//==============================================================================
void presetTarget (const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    const auto preset = FactoryPresets::parse (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size), error);

    if (! preset.has_value())
    {
        if (error.isEmpty())
            fail ("a refused preset file gives no reason");
        return;
    }

    MorvellaAudioProcessor processor;
    FactoryPresets::applyTo (processor, *preset);
    checkParameters (processor, "after loading the preset");

    // A player's preset may bring a MIDI map: whatever of it was read is a map the processor takes.
    const auto* mapElement = preset->state.getChildByName (MidiLearn::tag);
    const auto map = mapElement != nullptr ? MidiLearn::fromXml (*mapElement, processor.getParameters().size()) : MidiLearn::Map {};
    if (processor.getMidiLearn().getMap() != map)
        fail ("the preset's MIDI map did not load as it reads");
    playMidiMap (processor, map, data, size);
}

//==============================================================================
void settingsTarget (const std::uint8_t* data, std::size_t size)
{
    Bytes in (data, size);
    const auto mode = in.next() % 3;
    const auto numParameters = ParameterCatalogue::numParameters;
    juce::String text;

    if (mode == 2)
    {
        // A settings document assembled from values the readers must weigh.
        static const char* const numbers[] = { "0", "1", "7", "31", "32", "64", "74", "100", "119", "120", "127", "128",
                                                "143", "146", "147", "-1", " 5 ", "007", "1e2", "0x10", "7.5", "", "x",
                                                "99999999999", "75", "200", "201", "150" };
        auto pick = [&in] { return juce::String (numbers[in.next() % std::size (numbers)]); };
        text << "<morvellaSettings zoom=\"" << pick() << "\">";
        for (int maps = in.next() % 3; --maps >= 0;)
        {
            text << "<midiMap>";
            for (int entries = in.next() % 140; --entries >= 0 && ! in.empty();)
                text << "<" << (in.next() % 8 == 0 ? "other" : "controller") << " number=\"" << pick()
                     << "\" parameter=\"" << pick() << "\"/>";
            text << "</midiMap>";
        }
        text << "</morvellaSettings>";
    }
    else
    {
        text = juce::String::fromUTF8 (reinterpret_cast<const char*> (in.rest()), (int) in.remaining());
    }

    UserSettings::Defaults defaults;
    if (mode == 1)
    {
        // Through the file, as a new instance reads it (the size check first).
        static const juce::File file = juce::File::createTempFile (".xml");
        file.replaceWithData (in.rest(), in.remaining());
        defaults = { UserSettings::readDefaultZoom (file), UserSettings::readDefaultMidiMap (numParameters, file) };
    }
    else
    {
        defaults = UserSettings::parse (text, numParameters);
    }

    if (defaults.zoom < 75 || defaults.zoom > 200)
        fail ("the settings gave a zoom of " + juce::String (defaults.zoom) + " %");

    MorvellaAudioProcessor processor;
    if (const auto taken = processor.getMidiLearn().setMap (defaults.midiMap); taken.failed())
        fail ("the settings' MIDI map was read but refused: " + taken.getErrorMessage());
    playMidiMap (processor, defaults.midiMap, data, size);
}

//==============================================================================
void tuningTarget (const std::uint8_t* data, std::size_t size)
{
    Bytes in (data, size);
    const auto mode = in.next() % 4;
    juce::String scl, kbm;

    auto textOf = [] (const std::uint8_t* bytes, std::size_t n) { return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) n); };

    if (mode == 0)
    {
        scl = textOf (in.rest(), in.remaining());
    }
    else if (mode == 1)
    {
        kbm = textOf (in.rest(), in.remaining());
    }
    else if (mode == 2)
    {
        // The limit is worked out before nextInt takes its two bytes, so the split can exceed what
        // is left. With 10 bytes left it is 0 to 10, but then only 8 remain; a split of 9 is cut
        // to 8 by the jmin below, and the mapping stays empty.
        const auto split = (std::size_t) in.nextInt ((int) juce::jmin<std::size_t> (in.remaining() + 1, 65535));
        scl = textOf (in.rest(), juce::jmin (split, in.remaining()));
        kbm = textOf (in.rest() + juce::jmin (split, in.remaining()), in.remaining() - juce::jmin (split, in.remaining()));
    }
    else
    {
        // Lines built from pieces the parser must weigh: counts, cents, ratios, map entries.
        static const char* const pieces[] = { "!", " ", "\n", "\r\n", "0", "1", "2", "3", "7", "9", "12", "127", "128", "-",
                                              ".", "/", "x", "e", "99999999999999999999", "1200.0", "3/2", "0/1", "1/0",
                                              "261.6256", "100000.0", "-100000.0", "\t", "1000000", "16384" };
        // The scale is built first, so a short input may leave nothing for the mapping, whose line
        // count then reads as 0. A piece can itself be a line break, so one pass may yield several
        // lines.
        for (auto* target : { &scl, &kbm })
        {
            const auto lines = in.next() % 40;
            for (int i = 0; i < lines && ! in.empty(); ++i)
            {
                const auto length = in.next() % 6;
                for (int j = 0; j < length; ++j)
                    *target << pieces[in.next() % std::size (pieces)];
                *target << "\n";
            }
        }
    }

    // A file that is not given leaves its half of the tuning at these standard values.
    tuning::Scale scale = tuning::standardScale();
    tuning::KeyboardMapping mapping = tuning::standardMapping();
    auto accepted = true;

    auto checkRefusal = [] (const juce::Result& r, const char* name)
    {
        if (r.failed() && ! r.getErrorMessage().startsWith (name))
            fail ("a refused file's message does not name it: " + r.getErrorMessage());
    };

    if (scl.isNotEmpty())
    {
        const auto r = tuning::parseScale (scl, "f.scl", scale);
        checkRefusal (r, "f.scl");
        accepted = r.wasOk();
    }

    if (kbm.isNotEmpty())
    {
        const auto r = tuning::parseKeyboardMapping (kbm, "f.kbm", mapping);
        checkRefusal (r, "f.kbm");
        accepted = accepted && r.wasOk();
    }

    tuning::Table table;
    // makeTable may still refuse two texts that each parsed; that is a legal outcome and skips the
    // key check.
    if (accepted && tuning::makeTable (scale, mapping, "f.kbm", table).wasOk())
    {
        // Unmapped keys are skipped. The range test is negated as a whole, so a NaN frequency, for
        // which both comparisons are false, ends in fail.
        for (size_t key = 0; key < 128; ++key)
            if (table.mapped[key] && ! (table.frequency[key] >= tuning::lowestFrequency && table.frequency[key] <= tuning::highestFrequency
                                        && std::isfinite (table.pitch[key])))
                fail ("key " + juce::String ((int) key) + " was tuned to " + juce::String (table.frequency[key]) + " Hz");
    }

    // Through the processor: a refused tuning changes nothing, an accepted one plays.
    MorvellaAudioProcessor processor;
    const auto r = processor.setTuning (scl, kbm, "f.scl", "f.kbm");
    // The legal pairs are refused with the standard tuning and accepted with another one. An
    // accepted file must count as non-standard even if it spells out the standard scale. With both
    // texts empty the comparison is skipped.
    if (r.failed() != processor.isStandardTuning() && (scl.isNotEmpty() || kbm.isNotEmpty()))
        fail ("the processor's tuning does not follow the result: " + r.getErrorMessage());

    playNotes (processor, "playing the tuning");
}

//==============================================================================
void midiTarget (const std::uint8_t* data, std::size_t size)
{
    Bytes in (data, size);
    // Declared before the processor and so destroyed after it, since the processor keeps a plain
    // pointer to it.
    FuzzPlayHead playHead;
    MorvellaAudioProcessor processor;

    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const auto randomSeed = (juce::int64) in.nextInt (65536);   // nextInt reads two bytes
    // Maps a byte to -1..1: 0 / 127.5 - 1 = -1 and 255 / 127.5 - 1 = 1.
    const auto sharedRandomValue = (float) in.next() / 127.5f - 1.0f;

    const auto rate = rates[in.next() % 5];
    const auto maxBlock = 1 + in.nextInt (1024);
    const auto useMono = in.next() % 8 == 0;

    if (useMono)
    {
        auto layout = processor.getBusesLayout();
        layout.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
        processor.setBusesLayout (layout);
    }

    if (in.next() % 4 != 0)
        processor.setPlayHead (&playHead);

    processor.prepareToPlay (rate, maxBlock);

    // The noise, the random LFO and the random value that all voices share come from the input,
    // so that a failure repeats when its input is run alone.
    dynamic_cast<Voice&> (*processor.getSynthesiser().getVoice (0)).getRandom().setSeed (randomSeed);
    // Static, so it lives on between inputs in one process.
    Lfo::randomValue.store (sharedRandomValue);

    // Asked of the processor rather than derived from useMono, so the buffer fits even if the mono
    // layout was refused.
    const auto channels = processor.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer (channels, maxBlock);
    juce::MidiBuffer midi;
    const auto& parameters = processor.getParameters();
    // Size of the block being filled; -1 means not chosen yet.
    int pendingBlock = -1;

    auto renderBlock = [&] (int numSamples)
    {
        // The last argument lets smaller blocks reuse the memory allocated for maxBlock.
        buffer.setSize (channels, numSamples, false, false, true);
        buffer.clear();
        processor.processBlock (buffer, midi);
        checkAudio (processor, buffer, "rendering the MIDI stream");
        midi.clear();
    };

    int blocks = 0;

    // The cap of 400 blocks limits the running time of a long input.
    while (! in.empty() && blocks < 400)
    {
        const auto op = in.next() % 10;

        // Chosen before the block's first event, so that positions can be kept inside it. A size
        // of 0 is allowed and puts its events at position 0.
        if (pendingBlock < 0)
            pendingBlock = in.nextInt (maxBlock + 1);

        const auto position = pendingBlock > 0 ? in.nextInt (pendingBlock) : 0;

        switch (op)
        {
            case 0: case 1: case 2:
            {
                // Well-formed channel messages of every kind, on any channel.
                const auto status = 0x80 | (in.next() & 0x7f);
                // The masks keep the data bytes in 0..127. The status spans 0x80 to 0xff, so
                // system messages turn up as well.
                midi.addEvent (juce::MidiMessage (status, in.next() & 0x7f, in.next() & 0x7f), position);
                break;
            }
            case 3:
            {
                // Malformed: data bytes with the top bit set, as a careless host may pass on.
                const auto status = 0x80 | (in.next() & 0x7f);
                midi.addEvent (juce::MidiMessage (status, in.next(), in.next()), position);
                break;
            }
            case 4:
            {
                const std::uint8_t bytes[] = { in.next(), in.next(), in.next(), in.next() };
                // The claimed length of 1 to 4 is independent of the first byte, so a message may
                // be cut short or start with a data byte.
                midi.addEvent (bytes, 1 + in.next() % 4, position);
                break;
            }
            case 5: case 6:
            {
                // Automation as a host sends it: a normalised value in 0..1.
                const auto index = in.nextInt (parameters.size());
                const auto raw = in.next();
                // 0 to 253 spread evenly over 0..1, while 254 and 255 hit exactly 0.5 and 1. The
                // change has no sample position and is in place when the next block is rendered.
                const auto value = raw == 255 ? 1.0f : raw == 254 ? 0.5f : (float) raw / 253.0f;
                parameters[index]->setValue (value);
                break;
            }
            case 7:
            {
                const double tempos[] = { 120.0, 1.0, 20.0, 60.5, 300.0, 999.0, 0.0, 1.0e-3 };
                const auto choice = in.next();
                playHead.hasPosition = choice % 7 != 0;
                // One byte drives three choices: 6 gives a position (6 % 7 != 0) and a tempo (6 %
                // 5 != 0), namely tempos[6] = 0.0. None of it matters when no play head was
                // attached.
                playHead.bpm = choice % 5 == 0 ? std::nullopt : std::optional<double> (tempos[choice % 8]);
                break;
            }
            default:
                renderBlock (pendingBlock);
                pendingBlock = -1;
                ++blocks;
                break;
        }
    }

    checkParameters (processor, "after the MIDI stream");

    // Release everything and let the tail ring out; it must stay finite.
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    // Events still queued when the loop ended go out with the first of these blocks; their
    // positions fit because a pending size never exceeds maxBlock.
    for (int i = 0; i < 8; ++i)
        renderBlock (maxBlock);
}
}
