#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <type_traits>
#include "parameters/ParameterCatalogue.h"

// A group of parameters of one module: typed, non-owning pointers that the voice and the
// panels read. The parameters themselves are made from the catalogue's table and owned by
// the processor; a group is bound to them by ID.
class Parameters
{
public:
    virtual ~Parameters() = default;

    // Points the members, in member order, at the parameters with the IDs of `group` (the
    // host's list holds the parameter with ID n at index n - 1).
    virtual void bind (const juce::Array<juce::AudioProcessorParameter*>& parameters,
                       const ParameterCatalogue::Group& group) = 0;

    // Creates every parameter of the catalogue, in ID order, as the class of its kind, and
    // hands them to the processor in the catalogue's folders, so that the host's index is
    // the ID minus one. LV2 builds give them IDs that start with a letter ("p001".."p143"),
    // every other format "1".."143".
    static void createAll (juce::AudioProcessor& processor);

    // The attributes of the saved state's "morvellaParameters" element: one per parameter,
    // written in ID order and read in the catalogue's read order, by the rules of its kind.
    static void writeState (const juce::AudioProcessor& processor, juce::XmlElement& xml);
    static void readState (juce::AudioProcessor& processor, const juce::XmlElement& xml);

    // The saved state always names a parameter by its number ("1" to "143"), whatever
    // ID the plug-in format was given (LV2 builds prefix a letter).
    static juce::String stateKey (const juce::RangedAudioParameter& parameter);
    static int parameterNumber (const juce::RangedAudioParameter& parameter);

    // Sets a parameter to a plain value the way every restore does (saved state, preset,
    // program, the reset to defaults, scripts): clamped and snapped as the parameter holds it,
    // a float exactly. Unless the parameter already holds that value and reads back exactly its
    // normalised form, it is set and the host told. The typed assignments compare plain values
    // only, so a switch that a host had put at 0.3 stayed there when off was restored.
    // Tell::always also tells the host a value that did not change here: the host's own copy
    // can differ from it, since JUCE's LV2 wrapper snaps a value from the host (0.3 on a
    // switch is held as off) and never sends the snapped value back.
    enum class Tell { whenChanged, always };
    static void setPlainValue (juce::RangedAudioParameter& parameter, float plain, Tell tell = Tell::whenChanged);

protected:
    // The parameter with this ID as the class its group expects, or null (and an assertion)
    // when the catalogue gave it another kind.
    template <typename Param>
    static Param* find (const juce::Array<juce::AudioProcessorParameter*>& parameters, int id)
    {
        auto* p = dynamic_cast<Param*> (parameters[id - 1]);
        jassert (p != nullptr && parameterNumber (*p) == id);
        return p;
    }
};

// Binding is the same walk over the members for every group; each group only lists its
// members, in ID order, in forEach().
template <typename Group>
class ParameterGroup : public Parameters
{
public:
    void bind (const juce::Array<juce::AudioProcessorParameter*>& parameters,
               const ParameterCatalogue::Group& group) override
    {
        auto id = group.firstId;
        self().forEach ([&] (auto*& member) { member = find<std::remove_reference_t<decltype (*member)>> (parameters, id++); });
        jassert (id == group.lastId + 1);
        juce::ignoreUnused (group);
    }

private:
    Group& self() { return static_cast<Group&> (*this); }
};

using FloatParam  = juce::AudioParameterFloat;
using BoolParam   = juce::AudioParameterBool;
using ChoiceParam = juce::AudioParameterChoice;
using IntParam    = juce::AudioParameterInt;

class VoicingParameters : public ParameterGroup<VoicingParameters>
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (transpose); fn (legato); }

    FloatParam* transpose = nullptr;
    BoolParam* legato = nullptr;
};

// The Voicing controls that came after the 142 hosts first knew ("Voicing | Note Priority"
// and on), kept in a folder of their own after the other groups so that the host's parameter
// index stays the ID minus one.
class AppendedVoicingParameters : public ParameterGroup<AppendedVoicingParameters>
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (notePriority); fn (engine); fn (mpe); fn (mpeBendRange); }

    ChoiceParam* notePriority = nullptr;
    ChoiceParam* engine = nullptr;        // "Classic" (the oscillators and envelopes as they always were) or "Clean"
    BoolParam* mpe = nullptr;
    IntParam* mpeBendRange = nullptr;     // semitones of a member channel's full bend
};

class GlideParameters : public ParameterGroup<GlideParameters>
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (mode); fn (time); fn (oscillator1); fn (oscillator2); fn (oscillator3); }

    ChoiceParam* mode = nullptr;
    FloatParam* time = nullptr;
    BoolParam* oscillator1 = nullptr;
    BoolParam* oscillator2 = nullptr;
    BoolParam* oscillator3 = nullptr;
};

// Oscillators 1 and 2 have the same controls; two classes keep the names the rest of the
// code uses.
template <typename Group>
class ShapedOscillatorParameters : public ParameterGroup<Group>
{
public:
    template <typename Fn> void forEach (Fn&& fn)
    {
        fn (power); fn (octave); fn (transpose); fn (phase); fn (waveform); fn (waveshaper); fn (shape); fn (level);
    }

    BoolParam* power = nullptr;
    IntParam* octave = nullptr;
    FloatParam* transpose = nullptr;
    FloatParam* phase = nullptr;
    ChoiceParam* waveform = nullptr;
    ChoiceParam* waveshaper = nullptr;
    FloatParam* shape = nullptr;
    FloatParam* level = nullptr;
};

class Oscillator1Parameters : public ShapedOscillatorParameters<Oscillator1Parameters> {};

class Oscillator2Parameters : public ShapedOscillatorParameters<Oscillator2Parameters> {};

class Oscillator3Parameters : public ParameterGroup<Oscillator3Parameters>
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (power); fn (octave); fn (transpose); fn (phase); fn (waveform); fn (level); }

    BoolParam* power = nullptr;
    IntParam* octave = nullptr;
    FloatParam* transpose = nullptr;
    FloatParam* phase = nullptr;
    ChoiceParam* waveform = nullptr;
    FloatParam* level = nullptr;
};

class Oscillator4Parameters : public ParameterGroup<Oscillator4Parameters>
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (power); fn (level); }

    BoolParam* power = nullptr;
    FloatParam* level = nullptr;
};

class FilterParameters : public ParameterGroup<FilterParameters>
{
public:
    template <typename Fn> void forEach (Fn&& fn)
    {
        fn (power); fn (type); fn (cutoff); fn (resonance); fn (drive); fn (keyfollow); fn (mix);
        fn (oscillator1); fn (oscillator2); fn (oscillator3); fn (oscillator4); fn (backward);
    }

    BoolParam* power = nullptr;
    ChoiceParam* type = nullptr;
    FloatParam* cutoff = nullptr;
    FloatParam* resonance = nullptr;
    FloatParam* drive = nullptr;
    BoolParam* keyfollow = nullptr;
    FloatParam* mix = nullptr;
    BoolParam* oscillator1 = nullptr;
    BoolParam* oscillator2 = nullptr;
    BoolParam* oscillator3 = nullptr;
    BoolParam* oscillator4 = nullptr;
    BoolParam* backward = nullptr;
};

class OutputParameters : public ParameterGroup<OutputParameters>
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (gain); }

    FloatParam* gain = nullptr;
};

// The seven controls of both envelopes.
struct EnvelopeControls
{
    template <typename Fn> void forEachEnvelopeControl (Fn&& fn)
    {
        fn (power); fn (sensitivity); fn (attack); fn (decay); fn (sustain); fn (release); fn (level);
    }

    BoolParam* power = nullptr;
    FloatParam* sensitivity = nullptr;
    FloatParam* attack = nullptr;
    FloatParam* decay = nullptr;
    FloatParam* sustain = nullptr;
    FloatParam* release = nullptr;
    FloatParam* level = nullptr;
};

// Destination block of form P (Envelope 2, Velocity, Controller 1), in ID order.
struct DestinationsP
{
    template <typename Fn> void forEachDestination (Fn&& fn)
    {
        fn (oscillatorsTranspose); fn (oscillator1Transpose); fn (oscillator2Transpose); fn (oscillator3Transpose);
        fn (oscillatorsShape); fn (oscillator1Shape); fn (oscillator2Shape);
        fn (filterCutoff); fn (lfoFrequency); fn (lfoLevel);
    }

    FloatParam* oscillatorsTranspose = nullptr;
    BoolParam* oscillator1Transpose = nullptr;
    BoolParam* oscillator2Transpose = nullptr;
    BoolParam* oscillator3Transpose = nullptr;
    FloatParam* oscillatorsShape = nullptr;
    BoolParam* oscillator1Shape = nullptr;
    BoolParam* oscillator2Shape = nullptr;
    FloatParam* filterCutoff = nullptr;
    FloatParam* lfoFrequency = nullptr;
    FloatParam* lfoLevel = nullptr;
};

// Destination block of form Q (LFO, Aftertouch, Controller 2), in ID order.
struct DestinationsQ
{
    template <typename Fn> void forEachDestination (Fn&& fn)
    {
        fn (oscillatorsTranspose); fn (oscillator1Transpose); fn (oscillator2Transpose); fn (oscillator3Transpose);
        fn (oscillatorsPhase); fn (oscillator1Phase); fn (oscillator2Phase); fn (oscillator3Phase);
        fn (filterCutoff); fn (envelopesLevel); fn (envelope1Level); fn (envelope2Level);
    }

    FloatParam* oscillatorsTranspose = nullptr;
    BoolParam* oscillator1Transpose = nullptr;
    BoolParam* oscillator2Transpose = nullptr;
    BoolParam* oscillator3Transpose = nullptr;
    FloatParam* oscillatorsPhase = nullptr;
    BoolParam* oscillator1Phase = nullptr;
    BoolParam* oscillator2Phase = nullptr;
    BoolParam* oscillator3Phase = nullptr;
    FloatParam* filterCutoff = nullptr;
    FloatParam* envelopesLevel = nullptr;
    BoolParam* envelope1Level = nullptr;
    BoolParam* envelope2Level = nullptr;
};

class Envelope1Parameters : public ParameterGroup<Envelope1Parameters>, public EnvelopeControls
{
public:
    template <typename Fn> void forEach (Fn&& fn) { forEachEnvelopeControl (fn); }
};

class Envelope2Parameters : public ParameterGroup<Envelope2Parameters>, public EnvelopeControls, public DestinationsP
{
public:
    template <typename Fn> void forEach (Fn&& fn) { forEachEnvelopeControl (fn); forEachDestination (fn); }
};

struct LFOControls
{
    BoolParam* power = nullptr;
    ChoiceParam* waveform = nullptr;
    FloatParam* pulsewidth = nullptr;
    FloatParam* frequency = nullptr;
    FloatParam* fadeIn = nullptr;
    FloatParam* level = nullptr;
    BoolParam* synchronize = nullptr;
    BoolParam* reset = nullptr;
    FloatParam* resetPoint = nullptr;
    ChoiceParam* amplitudeType = nullptr;
};

class LFOParameters : public ParameterGroup<LFOParameters>, public LFOControls, public DestinationsQ
{
public:
    template <typename Fn> void forEach (Fn&& fn)
    {
        fn (power); fn (waveform); fn (pulsewidth); fn (frequency); fn (fadeIn); fn (level);
        fn (synchronize); fn (reset); fn (resetPoint); fn (amplitudeType);
        forEachDestination (fn);
    }
};

class PitchwheelParameters : public ParameterGroup<PitchwheelParameters>
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (pbPlus); fn (pbMinus); }

    FloatParam* pbPlus = nullptr;
    FloatParam* pbMinus = nullptr;
};

class VelocityParameters : public ParameterGroup<VelocityParameters>, public DestinationsP
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (power); forEachDestination (fn); }

    BoolParam* power = nullptr;
};

class AftertouchParameters : public ParameterGroup<AftertouchParameters>, public DestinationsQ
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (power); forEachDestination (fn); }

    BoolParam* power = nullptr;
};

class Controller1Parameters : public ParameterGroup<Controller1Parameters>, public DestinationsP
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (ccNumber); fn (power); forEachDestination (fn); }

    IntParam* ccNumber = nullptr;
    BoolParam* power = nullptr;
};

class Controller2Parameters : public ParameterGroup<Controller2Parameters>, public DestinationsQ
{
public:
    template <typename Fn> void forEach (Fn&& fn) { fn (ccNumber); fn (power); forEachDestination (fn); }

    IntParam* ccNumber = nullptr;
    BoolParam* power = nullptr;
};
