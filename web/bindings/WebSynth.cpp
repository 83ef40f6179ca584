// The handful of calls the web page drives the engine through: the plug-in's own processor
// (voice, synthesiser, oversampler, parameters, factory presets), created, prepared, played with
// MIDI and rendered a block at a time, and the offline renderer's phrases for the page's
// renders that equal morvella-render's.
#include <emscripten.h>

#include "plugin/PluginProcessor.h"
#include "offline/OfflineRender.h"
#include "parameters/Parameters.h"
#include "presets/FactoryPresets.h"
#include "Phrases.h"

#include <memory>
#include <optional>
#include <vector>

namespace
{
    // morvella-render's defaults for a preset played through its phrase.
    constexpr double renderTailSeconds = 2.0;
    constexpr double renderBpm = 120.0;
    constexpr int renderBlockSize = 512;

    // An audio worklet asks for 128 samples at a time; the page's live path renders no more.
    constexpr int liveBlockSize = 128;

    struct Synth
    {
        MorvellaAudioProcessor processor;
        OfflineRender::FixedTempoPlayHead playHead { renderBpm };
        juce::AudioBuffer<float> liveBuffer { 2, liveBlockSize };
        juce::MidiBuffer pendingMidi;
        juce::Array<juce::RangedAudioParameter*> parameters;
        std::vector<juce::RangedAudioParameter*> byId;
        juce::String parameterJson, presetJson;
        juce::String learnResult;   // why the last assignment failed, or empty

        // The phrase being rendered (morvellaRender), and its player.
        juce::MidiMessageSequence phrase;
        std::unique_ptr<OfflineRender::Player> player;
        const juce::AudioBuffer<float>* phraseBlock = nullptr;
    };

    // A browser keeps only so many WebAssembly memories alive in a page (each reserves a large
    // address range, and an offline context's worklet is not freed once it has rendered), so one
    // offline context renders a batch of presets, each on an instrument of its own in a slot of
    // this one module. morvella_select switches between them without allocating.
    constexpr int maximumSlots = 64;
    std::vector<std::unique_ptr<Synth>> slots (maximumSlots);
    int currentSlot = 0;
    Synth* synth = nullptr;

    juce::String playablePhrase (const juce::String& phrase)
    {
        // As morvella-render: a preset naming a phrase this build lacks plays the demo.
        return Phrases::names().contains (phrase) ? phrase : juce::String ("demo");
    }

    juce::var describe (juce::RangedAudioParameter& p)
    {
        auto* object = new juce::DynamicObject();
        const auto& range = p.getNormalisableRange();
        const auto id = Parameters::parameterNumber (p);
        object->setProperty ("id", id);
        object->setProperty ("name", p.getName (1024));
        object->setProperty ("minimum", range.start);
        object->setProperty ("maximum", range.end);
        object->setProperty ("interval", range.interval);
        object->setProperty ("skew", range.skew);
        object->setProperty ("default", range.convertFrom0to1 (p.getDefaultValue()));
        object->setProperty ("defaultNormalised", p.getDefaultValue());
        object->setProperty ("unit", juce::String (ParameterCatalogue::entry (id).unit));

        juce::String kind = "float";
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
        {
            kind = "choice";
            juce::Array<juce::var> names;
            for (const auto& c : choice->choices)
                names.add (c);
            object->setProperty ("choices", names);
        }
        else if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
            kind = "boolean";
        else if (dynamic_cast<juce::AudioParameterInt*> (&p) != nullptr)
            kind = "integer";
        object->setProperty ("kind", kind);
        return object;
    }

    juce::RangedAudioParameter* parameterAt (int index)
    {
        return synth != nullptr && juce::isPositiveAndBelow (index, synth->parameters.size()) ? synth->parameters[index] : nullptr;
    }

    const FactoryPresets::Preset* presetAt (int index)
    {
        const auto& all = FactoryPresets::all();
        return juce::isPositiveAndBelow (index, (int) all.size()) ? &all[(size_t) index] : nullptr;
    }
}

extern "C"
{
// A fresh instrument at the factory defaults ("Init"). A seed of 0 or more makes the noise and
// the random LFO repeat (morvella-render --seed); a negative one leaves them random, as
// morvella-render without --seed.
EMSCRIPTEN_KEEPALIVE int morvella_create (double seed)
{
    auto& slot = slots[(size_t) currentSlot];
    slot.reset();
    slot = std::make_unique<Synth>();
    synth = slot.get();
    auto& s = *synth;

    if (seed >= 0.0)
        s.processor.setRandomSeed ((juce::int64) seed);

    s.processor.setPlayHead (&s.playHead);
    s.pendingMidi.ensureSize (4096);

    juce::Array<juce::var> described;
    for (auto* p : s.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            s.parameters.add (ranged);
            const auto id = (size_t) Parameters::parameterNumber (*ranged);
            if (s.byId.size() <= id)
                s.byId.resize (id + 1, nullptr);
            s.byId[id] = ranged;
            described.add (describe (*ranged));
        }
    s.parameterJson = juce::JSON::toString (described, true);

    juce::Array<juce::var> presets;
    for (const auto& preset : FactoryPresets::all())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", preset.name);
        object->setProperty ("category", preset.category);
        object->setProperty ("phrase", playablePhrase (preset.phrase));
        presets.add (object);
    }
    s.presetJson = juce::JSON::toString (presets, true);
    return s.parameters.size();
}

// Makes the instrument in this slot (0 up to 63) the one the other calls drive; morvella_create
// makes a fresh one there. Returns 0 for a slot out of range.
EMSCRIPTEN_KEEPALIVE int morvella_select (int slot)
{
    if (slot < 0 || slot >= maximumSlots)
        return 0;
    currentSlot = slot;
    synth = slots[(size_t) slot].get();
    return 1;
}

// JSON: every parameter in host order (id, name, kind, range, default, choices).
EMSCRIPTEN_KEEPALIVE const char* morvella_parameters_json() { return synth->parameterJson.toRawUTF8(); }

// JSON: the factory presets by category, then name (id = index), with the phrase each plays.
EMSCRIPTEN_KEEPALIVE const char* morvella_presets_json() { return synth->presetJson.toRawUTF8(); }

EMSCRIPTEN_KEEPALIVE float morvella_get_normalised (int index)
{
    auto* p = parameterAt (index);
    return p != nullptr ? p->getValue() : 0.0f;
}

// As a host moving a control.
EMSCRIPTEN_KEEPALIVE void morvella_set_normalised (int index, float value)
{
    if (auto* p = parameterAt (index))
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
}

// By parameter ID and plain value, as morvella-render --set does. False for an unknown ID.
EMSCRIPTEN_KEEPALIVE int morvella_set_plain (int id, float value)
{
    if (synth == nullptr || ! juce::isPositiveAndBelow (id, (int) synth->byId.size()) || synth->byId[(size_t) id] == nullptr)
        return 0;
    Parameters::setPlainValue (*synth->byId[(size_t) id], value);
    return 1;
}

EMSCRIPTEN_KEEPALIVE int morvella_load_preset (int index)
{
    const auto* preset = presetAt (index);
    if (synth == nullptr || preset == nullptr)
        return 0;
    FactoryPresets::applyTo (synth->processor, *preset);
    return 1;
}

// Prepares for live playing at the worklet's rate: a fresh voice, as after loading a patch.
EMSCRIPTEN_KEEPALIVE void morvella_prepare (double sampleRate)
{
    OfflineRender::prepare (synth->processor, { sampleRate, liveBlockSize });
    synth->playHead.samplePosition = 0;
}

EMSCRIPTEN_KEEPALIVE void morvella_set_tempo (double bpm)
{
    if (std::isfinite (bpm) && bpm > 0.0)
        synth->playHead.bpm = bpm;
}

// A short MIDI message for the next block (a full queue drops it).
EMSCRIPTEN_KEEPALIVE void morvella_midi (int status, int data1, int data2)
{
    if (status < 0x80 || status >= 0xf0)
        return;   // running status and system messages do not reach a synth from the page
    const juce::uint8 bytes[3] = { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
    const auto length = juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0]);
    if (synth->pendingMidi.data.size() + length + 8 < 4096)
        synth->pendingMidi.addEvent (bytes, length, 0);
}

// Renders up to 128 samples with the MIDI received since the last call; morvella_output points
// at them. Allocates nothing.
EMSCRIPTEN_KEEPALIVE void morvella_render (int numSamples)
{
    auto& s = *synth;
    s.liveBuffer.setSize (2, juce::jlimit (0, liveBlockSize, numSamples), false, false, true);
    s.processor.processBlock (s.liveBuffer, s.pendingMidi);
    s.pendingMidi.clear();
    s.playHead.samplePosition += s.liveBuffer.getNumSamples();
}

EMSCRIPTEN_KEEPALIVE const float* morvella_output (int channel)
{
    return synth->liveBuffer.getReadPointer (juce::jlimit (0, 1, channel));
}

// Seconds of morvella-render --preset for this preset: its phrase and the tail.
EMSCRIPTEN_KEEPALIVE double morvella_phrase_seconds (int index)
{
    const auto* preset = presetAt (index);
    return preset != nullptr ? Phrases::get (playablePhrase (preset->phrase)).getEndTime() + renderTailSeconds : 0.0;
}

// Starts the render morvella-render --preset makes of the loaded preset (load it and set any
// parameters first): its phrase at 120 BPM, then the tail, in blocks of 512. Returns its length.
EMSCRIPTEN_KEEPALIVE double morvella_phrase_start (int index, double sampleRate)
{
    const auto* preset = presetAt (index);
    if (synth == nullptr || preset == nullptr)
        return 0.0;

    auto& s = *synth;
    s.phrase = Phrases::get (playablePhrase (preset->phrase));
    s.playHead.bpm = renderBpm;
    const OfflineRender::Settings settings { sampleRate, renderBlockSize };
    OfflineRender::prepare (s.processor, settings);
    s.player = std::make_unique<OfflineRender::Player> (s.processor, s.playHead, s.phrase,
                                                        s.phrase.getEndTime() + renderTailSeconds, settings);
    return (double) s.player->getTotalSamples();
}

// The phrase's next block; its length, or 0 once the render is complete.
EMSCRIPTEN_KEEPALIVE int morvella_phrase_next()
{
    if (synth == nullptr)
        return 0;
    auto& s = *synth;
    if (s.player == nullptr || s.player->isFinished())
        return 0;
    s.phraseBlock = &s.player->next();
    return s.phraseBlock->getNumSamples();
}

EMSCRIPTEN_KEEPALIVE const float* morvella_phrase_output (int channel)
{
    return synth->phraseBlock != nullptr ? synth->phraseBlock->getReadPointer (juce::jlimit (0, 1, channel)) : nullptr;
}

// The player's MIDI map, through the processor's own MidiLearn (its refused numbers and its
// rules). The page learns a controller on its side and sends the map to the worklet, whose
// engine applies learned controllers in processBlock as the plug-in's does. Not for the audio
// thread: these may allocate.

// Gives the controller to the parameter (by ID); empty, or why not (a refused number, an
// unknown ID), in which case nothing changed.
EMSCRIPTEN_KEEPALIVE const char* morvella_learn_assign (int controller, int parameterId)
{
    synth->learnResult = synth->processor.getMidiLearn().assign (controller, parameterId).getErrorMessage();
    return synth->learnResult.toRawUTF8();
}

EMSCRIPTEN_KEEPALIVE void morvella_learn_forget (int controller) { synth->processor.getMidiLearn().forget (controller); }

EMSCRIPTEN_KEEPALIVE void morvella_learn_clear() { synth->processor.getMidiLearn().clear(); }

EMSCRIPTEN_KEEPALIVE int morvella_learn_controller_of (int parameterId) { return synth->processor.getMidiLearn().controllerOf (parameterId); }

// A MIDI message through the map alone, as processBlock passes it on: the page's own copy of
// the instrument follows the worklet's this way, to show what a learned controller moved.
EMSCRIPTEN_KEEPALIVE void morvella_learn_handle (int status, int data1, int data2)
{
    const juce::uint8 bytes[3] = { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
    synth->processor.getMidiLearn().handle (bytes, 3);
}

EMSCRIPTEN_KEEPALIVE double morvella_non_finite_samples()
{
    return synth != nullptr ? (double) synth->processor.getNonFiniteSamples() : 0.0;
}
}
