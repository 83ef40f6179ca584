// The MIDI map: a learned controller moves its parameter across the whole range, in the sound and
// in what the host is told; the map survives the state, the player's presets and the settings
// file; the numbers that mean something else are refused and change nothing.

#include <gtest/gtest.h>

#include "ProcessorFixtures.h"

#include "editor/UserSettings.h"
#include "midi/MidiLearn.h"
#include "parameters/ParameterCatalogue.h"
#include "parameters/SafeXml.h"
#include "plugin/PluginProcessor.h"
#include "presets/PresetLibrary.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::RangedAudioParameter& parameter (MorvellaAudioProcessor& processor, int id)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[id - 1]);
}

float plain (MorvellaAudioProcessor& processor, int id)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

void prepare (MorvellaAudioProcessor& processor)
{
    processor.setRandomSeed (1);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
}

// One block with the given events at its first sample; returns the block's first channel.
std::vector<float> play (MorvellaAudioProcessor& processor, std::initializer_list<juce::MidiMessage> events)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (const auto& e : events)
        midi.addEvent (e, 0);
    processor.processBlock (buffer, midi);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + block };
}

juce::MidiMessage cc (int number, int value) { return juce::MidiMessage::controllerEvent (1, number, value); }

// Spectral centroid of a stretch of samples (Hann window, 8192-point FFT), in Hz.
double centroid (const std::vector<float>& samples)
{
    constexpr int order = 13, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);
    for (int i = 0; i < size && i < (int) samples.size(); ++i)
        data[(size_t) i] = samples[(size_t) i] * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) size));
    fft.performFrequencyOnlyForwardTransform (data.data());

    double weighted = 0.0, total = 0.0;
    for (int bin = 1; bin < size / 2; ++bin)
    {
        weighted += data[(size_t) bin] * (bin * rate / size);
        total += data[(size_t) bin];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

struct ParameterWatcher : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.emplace_back (index + 1, value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.push_back (index + 1); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.push_back (index + 1); }

    std::vector<std::pair<int, float>> changes;
    std::vector<int> begun, ended;
};

// The catalogue's own figures, not the parameter objects': what value / 127 of the range means.
float expectedPlain (int id, int value)
{
    const auto& e = ParameterCatalogue::entry (id);
    const auto share = (double) value / 127.0;
    using Kind = ParameterCatalogue::Kind;

    switch (e.kind)
    {
        case Kind::boolean: return value >= 64 ? 1.0f : 0.0f;
        case Kind::choice:
        case Kind::integer: return (float) (e.minimum + std::round (share * (e.maximum - e.minimum)));
        case Kind::floatSimple: return (float) (e.minimum + share * (e.maximum - e.minimum));
        case Kind::floatShaped: return (float) (e.minimum + (e.maximum - e.minimum) * (share > 0.0 ? std::exp (std::log (share) / e.skew) : 0.0));
    }
    return 0.0f;
}
}

//==============================================================================
TEST (MidiLearn, ALearnedControllerSetsEveryKindOfParameterAcrossItsRange)
{
    struct Case { const char* kind; int id; };
    const Case cases[] = {
        { "switch (Oscillator 4 | Power)", 30 }, { "choice (Filter | Type)", 33 }, { "integer (Oscillator 3 | Octave)", 25 },
        { "float (Filter | Drive)", 36 }, { "skewed float (Filter | Cutoff)", 34 }, { "the last parameter", ParameterCatalogue::numParameters },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        MorvellaAudioProcessor processor;
        prepare (processor);
        ASSERT_TRUE (processor.getMidiLearn().assign (20, c.id).wasOk());

        for (const auto value : { 0, 1, 63, 64, 100, 126, 127 })
        {
            SCOPED_TRACE (value);
            play (processor, { cc (20, value) });
            const auto& e = ParameterCatalogue::entry (c.id);
            // Plain floats move in steps of 0.01 (the framework's parameter of a range without a skew).
            const auto step = e.kind == ParameterCatalogue::Kind::floatSimple ? 0.005 : 0.0;
            EXPECT_NEAR (plain (processor, c.id), expectedPlain (c.id, value), juce::jmax (step, 1.0e-4 * (e.maximum - e.minimum)));
        }
    }
}

TEST (MidiLearn, TheCutoffsControllerTurnsTheSoundFromDarkToBrightAsAutomationWould)
{
    // A saw through the low-pass filter, the cutoff's controller at 0 for half a second and
    // then at 127. The second half must be much brighter, and sample for sample what the host
    // gets by setting the cutoff itself at the same block.
    auto render = [] (bool throughController)
    {
        MorvellaAudioProcessor processor;
        Parameters::setPlainValue (parameter (processor, 37), 0.0f);   // no key follow
        prepare (processor);
        if (throughController)
            processor.getMidiLearn().assign (74, 34);

        std::vector<float> dark, bright;
        for (int b = 0; b < 94; ++b)
        {
            std::vector<juce::MidiMessage> events;
            if (b == 0)
            {
                events.push_back (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100));
                if (throughController) events.push_back (cc (74, 0));
                else Parameters::setPlainValue (parameter (processor, 34), 20.0f);
            }
            if (b == 47)
            {
                if (throughController) events.push_back (cc (74, 127));
                else Parameters::setPlainValue (parameter (processor, 34), 20000.0f);
            }

            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            for (const auto& e : events)
                midi.addEvent (e, 0);
            processor.processBlock (buffer, midi);
            auto& half = b < 47 ? dark : bright;
            half.insert (half.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return std::pair { dark, bright };
    };

    const auto [dark, bright] = render (true);
    const auto [automatedDark, automatedBright] = render (false);

    const auto before = centroid ({ dark.begin() + 4096, dark.end() });
    const auto after = centroid ({ bright.begin() + 4096, bright.end() });
    EXPECT_GT (after, 4.0 * before) << "centroid before " << before << " Hz, after " << after << " Hz";
    EXPECT_EQ (dark, automatedDark);
    EXPECT_EQ (bright, automatedBright);
}

TEST (MidiLearn, TheHostIsToldFromTheMessageThreadInOneGesturePerMove)
{
    MorvellaAudioProcessor processor;
    prepare (processor);
    ParameterWatcher watcher;
    processor.addListener (&watcher);
    auto& learn = processor.getMidiLearn();
    learn.assign (21, 35);

    play (processor, { cc (21, 127) });
    EXPECT_TRUE (watcher.changes.empty()) << "the audio thread itself tells nobody";

    learn.flush();
    ASSERT_EQ (watcher.changes.size(), 1u);
    EXPECT_EQ (watcher.changes[0].first, 35);
    EXPECT_FLOAT_EQ (watcher.changes[0].second, 1.0f);
    EXPECT_EQ (watcher.begun, std::vector<int> { 35 });

    play (processor, { cc (21, 0) });
    learn.flush();
    EXPECT_EQ (watcher.changes.size(), 2u);
    EXPECT_EQ (watcher.begun.size(), 1u) << "the move goes on in the same gesture";

    for (int quiet = 0; quiet < 20; ++quiet)
        learn.flush();
    EXPECT_EQ (watcher.ended, std::vector<int> { 35 });

    // A value the controller repeats is no change.
    play (processor, { cc (21, 0) });
    learn.flush();
    EXPECT_EQ (watcher.changes.size(), 2u);
    processor.removeListener (&watcher);
}

TEST (MidiLearn, LearningTakesTheNextControllerAndMovesANumberAlreadyInUse)
{
    MorvellaAudioProcessor processor;
    prepare (processor);
    auto& learn = processor.getMidiLearn();

    learn.startLearning (34);
    EXPECT_EQ (learn.getLearningParameter(), 34);
    play (processor, { cc (64, 127), cc (0, 3) });   // the pedal and a bank change are not taken
    learn.flush();
    EXPECT_EQ (learn.getLearningParameter(), 34);
    EXPECT_EQ (learn.refusedWhileLearning(), 0);
    EXPECT_TRUE (learn.getMap().empty());

    play (processor, { cc (22, 10) });
    learn.flush();
    EXPECT_EQ (learn.getLearningParameter(), 0);
    EXPECT_EQ (learn.getMap(), (MidiLearn::Map { { 22, 34 } }));

    // The same number for another parameter leaves the first one; a parameter keeps one number.
    learn.startLearning (35);
    play (processor, { cc (22, 10) });
    learn.flush();
    EXPECT_EQ (learn.getMap(), (MidiLearn::Map { { 22, 35 } }));
    EXPECT_EQ (learn.controllerOf (34), -1);

    ASSERT_TRUE (learn.assign (23, 35).wasOk());
    EXPECT_EQ (learn.getMap(), (MidiLearn::Map { { 23, 35 } }));

    // Escape (or the menu) cancels: the next controller changes nothing.
    learn.startLearning (36);
    learn.cancelLearning();
    play (processor, { cc (24, 10) });
    learn.flush();
    EXPECT_EQ (learn.getMap(), (MidiLearn::Map { { 23, 35 } }));

    learn.forget (23);
    EXPECT_TRUE (learn.getMap().empty());
}

TEST (MidiLearn, RefusedNumbersSayWhyAndLeaveTheMapUntouched)
{
    struct Case { int number; const char* why; };
    const Case cases[] = {
        { 0, "bank select" }, { 32, "bank select" }, { 6, "data entry" }, { 38, "data entry" },
        { 96, "RPN" }, { 97, "RPN" }, { 98, "RPN" }, { 99, "RPN" }, { 100, "RPN" }, { 101, "RPN" },
        { 64, "sustain pedal" }, { 120, "channel mode" }, { 121, "channel mode" }, { 123, "channel mode" }, { 127, "channel mode" },
        { -1, "controller numbers run" }, { 128, "controller numbers run" },
    };

    MorvellaAudioProcessor processor;
    auto& learn = processor.getMidiLearn();
    const MidiLearn::Map before { { 1, 34 }, { 7, 44 } };
    ASSERT_TRUE (learn.setMap (before).wasOk());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.number);
        const auto assigned = learn.assign (c.number, 36);
        EXPECT_TRUE (assigned.failed());
        EXPECT_TRUE (assigned.getErrorMessage().contains (c.why)) << assigned.getErrorMessage();

        auto withRefused = before;
        withRefused[c.number] = 36;
        EXPECT_TRUE (learn.setMap (withRefused).failed());
        EXPECT_EQ (learn.getMap(), before);
    }

    for (int learnable : { 1, 2, 5, 7, 31, 33, 63, 65, 95, 102, 119 })
        EXPECT_TRUE (MidiLearn::refusal (learnable).isEmpty()) << learnable;

    EXPECT_TRUE (learn.assign (2, ParameterCatalogue::numParameters + 1).failed());
    EXPECT_TRUE (learn.setMap ({ { 2, 34 }, { 3, 34 } }).failed()) << "one parameter under two numbers";
    EXPECT_EQ (learn.getMap(), before);
}

TEST (MidiLearn, TheAssignableControllersKeepWorkingBesideALearnedNumber)
{
    // "Controller 1 | CC#" at 20, on, transposing the three oscillators by up to 12 semitones;
    // CC 20 also learned to "Oscillator 3 | Level" (silent here: oscillator 3 is off). The
    // controller must move both: the learned parameter, and the sound exactly as without learning.
    auto render = [] (bool learned, int value)
    {
        MorvellaAudioProcessor processor;
        for (const auto& [id, v] : { std::pair { 117, 20.0f }, { 118, 1.0f }, { 119, 12.0f }, { 120, 1.0f }, { 121, 1.0f }, { 122, 1.0f } })
            Parameters::setPlainValue (parameter (processor, id), v);
        prepare (processor);
        if (learned)
            processor.getMidiLearn().assign (20, 29);
        play (processor, { juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), cc (20, value) });
        auto sound = play (processor, {});
        return std::pair { sound, plain (processor, 29) };
    };

    const auto [learnedSound, learnedLevel] = render (true, 127);
    const auto [plainSound, plainLevel] = render (false, 127);
    const auto [restingSound, restingLevel] = render (false, 0);

    EXPECT_EQ (learnedLevel, 1.0f);
    EXPECT_EQ (plainLevel, 0.5f);
    EXPECT_EQ (learnedSound, plainSound);
    EXPECT_NE (plainSound, restingSound) << "the controller source itself moved the pitch";
}

//==============================================================================
TEST (MidiLearn, TheStateCarriesTheMapAsAChildAndOldStatesLoadWithNone)
{
    MorvellaAudioProcessor source;
    juce::MemoryBlock withoutMap;
    source.getStateInformation (withoutMap);

    const MidiLearn::Map map { { 1, 34 }, { 74, 35 }, { 119, ParameterCatalogue::numParameters } };
    ASSERT_TRUE (source.getMidiLearn().setMap (map).wasOk());
    juce::MemoryBlock withMap;
    source.getStateInformation (withMap);

    const auto xml = SafeXml::fromBinary (withMap.getData(), (int) withMap.getSize());
    const auto oldXml = SafeXml::fromBinary (withoutMap.getData(), (int) withoutMap.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "morvellaParameters");
    ASSERT_NE (xml->getChildByName ("midiMap"), nullptr);
    EXPECT_EQ (xml->getChildByName ("midiMap")->getNumChildElements(), 3);
    EXPECT_EQ (oldXml->getChildByName ("midiMap"), nullptr);

    // The attributes, the state's format, are what they were.
    ASSERT_EQ (xml->getNumAttributes(), oldXml->getNumAttributes());
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        EXPECT_EQ (xml->getAttributeValue (i), oldXml->getAttributeValue (i)) << xml->getAttributeName (i);

    MorvellaAudioProcessor restored;
    restored.setStateInformation (withMap.getData(), (int) withMap.getSize());
    EXPECT_EQ (restored.getMidiLearn().getMap(), map);

    restored.setStateInformation (withoutMap.getData(), (int) withoutMap.getSize());
    EXPECT_TRUE (restored.getMidiLearn().getMap().empty());
}

TEST (MidiLearn, DamagedMapEntriesAreSkippedAndTheRestIsRead)
{
    const auto xml = juce::parseXML (R"(<midiMap>
        <controller number="1" parameter="34"/>
        <controller number="64" parameter="35"/>
        <controller number="2" parameter="9999"/>
        <controller number="3" parameter="-4"/>
        <controller number="x" parameter="36"/>
        <controller number="1" parameter="37"/>
        <controller number="4" parameter="34"/>
        <controller number=" 5 " parameter="38"/>
        <other number="6" parameter="39"/>
        <controller number="7.5" parameter="40"/>
        <controller parameter="41"/>
    </midiMap>)");
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (MidiLearn::fromXml (*xml, ParameterCatalogue::numParameters), (MidiLearn::Map { { 1, 34 }, { 5, 38 } }));
}

TEST (MidiLearn, ThePlayersPresetsCarryTheMapAndFactoryPresetsKeepTheOneInUse)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("morvella-midi-map", {});
    PresetLibrary library (folder);

    MorvellaAudioProcessor processor;
    const MidiLearn::Map map { { 16, 34 }, { 17, 30 } };
    processor.getMidiLearn().setMap (map);
    ASSERT_TRUE (library.save (processor, "Mine", "Mapped", false).wasOk());

    const auto text = folder.getChildFile ("Mine/Mapped.xml").loadFileAsString();
    EXPECT_TRUE (text.contains ("<midiMap>")) << text;

    for (const auto& preset : PresetLibrary::factory())
        EXPECT_EQ (preset.state.getChildByName (MidiLearn::tag), nullptr) << preset.key();

    // A factory preset is a sound only: the map in use stays.
    MorvellaAudioProcessor other;
    other.getMidiLearn().setMap ({ { 18, 36 } });
    other.loadPreset (PresetLibrary::factory().front());
    EXPECT_EQ (other.getMidiLearn().getMap(), (MidiLearn::Map { { 18, 36 } }));

    // The player's own preset brings its map.
    juce::String error;
    const auto mapped = library.find ("User/Mine/Mapped", error);
    ASSERT_TRUE (mapped.has_value()) << error;
    other.loadPreset (*mapped);
    EXPECT_EQ (other.getMidiLearn().getMap(), map);

    folder.deleteRecursively();
}

TEST (MidiLearn, TheDefaultMapLivesInTheSettingsFileBesideTheZoom)
{
    juce::TemporaryFile configHome { "config" };
    configHome.getFile().createDirectory();
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    setenv ("XDG_CONFIG_HOME", configHome.getFile().getFullPathName().toRawUTF8(), 1);

    ASSERT_TRUE (UserSettings::writeDefaultZoom (150));
    const MidiLearn::Map map { { 1, 34 }, { 11, 44 } };
    ASSERT_TRUE (UserSettings::writeDefaultMidiMap (map));
    EXPECT_EQ (UserSettings::readDefaultZoom(), 150);
    EXPECT_EQ (UserSettings::readDefaultMidiMap (ParameterCatalogue::numParameters), map);

    {
        // A plug-in instance starts with it; a tool's or a test's processor does not.
        ScopedWrapperType asPlugIn (juce::AudioProcessor::wrapperType_VST3);
        MorvellaAudioProcessor plugIn;
        EXPECT_EQ (plugIn.getMidiLearn().getMap(), map);
    }
    MorvellaAudioProcessor tool;
    EXPECT_TRUE (tool.getMidiLearn().getMap().empty());

    ASSERT_TRUE (UserSettings::writeDefaultMidiMap ({}));
    EXPECT_TRUE (UserSettings::readDefaultMidiMap (ParameterCatalogue::numParameters).empty());
    EXPECT_EQ (UserSettings::readDefaultZoom(), 150);

    const auto defaults = UserSettings::parse (R"(<morvellaSettings zoom="125"><midiMap><controller number="2" parameter="36"/></midiMap></morvellaSettings>)",
                                               ParameterCatalogue::numParameters);
    EXPECT_EQ (defaults.zoom, 125);
    EXPECT_EQ (defaults.midiMap, (MidiLearn::Map { { 2, 36 } }));

    setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
    configHome.getFile().deleteRecursively();
}
