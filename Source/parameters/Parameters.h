#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

// A group of parameters of one module. The groups only point at the parameters; the
// processor owns them. Each group also knows how it is saved into and read from the
// "morvellaParameters" element of the saved state.
class Parameters
{
public:
    virtual ~Parameters() = default;
    virtual void addToProcessor (juce::AudioProcessor& processor) = 0;
    virtual void writeToXml (juce::XmlElement& xml) = 0;
    virtual void readFromXml (const juce::XmlElement& xml) = 0;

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
    // Hands the members to the processor as one folder of the catalogue's group table: the
    // processor's parameter list keeps the same order, IDs and state.
    static void addAsFolder (juce::AudioProcessor&, const std::vector<juce::RangedAudioParameter*>& members);

    static void write (juce::XmlElement&, juce::AudioParameterFloat*);
    static void write (juce::XmlElement&, juce::AudioParameterBool*);
    static void write (juce::XmlElement&, juce::AudioParameterChoice*);
    static void write (juce::XmlElement&, juce::AudioParameterInt*);

    static void read (const juce::XmlElement&, juce::AudioParameterFloat*);
    static void read (const juce::XmlElement&, juce::AudioParameterBool*);
    static void read (const juce::XmlElement&, juce::AudioParameterChoice*);
    static void read (const juce::XmlElement&, juce::AudioParameterInt*);
};

// The three operations are the same walk over the members for every group; each group
// only lists its members, in ID order, in forEach().
template <typename Group>
class ParameterGroup : public Parameters
{
public:
    void addToProcessor (juce::AudioProcessor& processor) override
    {
        std::vector<juce::RangedAudioParameter*> members;
        self().forEach ([&members] (auto* p) { members.push_back (p); });
        addAsFolder (processor, members);
    }

    void writeToXml (juce::XmlElement& xml) override
    {
        self().forEach ([&xml] (auto* p) { write (xml, p); });
    }

    void readFromXml (const juce::XmlElement& xml) override
    {
        self().forEachInReadOrder ([&xml] (auto* p) { read (xml, p); });
    }

    // Most groups read in member order.
    template <typename Fn>
    void forEachInReadOrder (Fn&& fn) { self().forEach (fn); }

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
    VoicingParameters (FloatParam* transpose, BoolParam* legato);
    template <typename Fn> void forEach (Fn&& fn) { fn (transpose); fn (legato); }

    FloatParam* transpose;
    BoolParam* legato;
};

// "Voicing | Note Priority": a Voicing control, kept in a folder of its own after the
// other groups so that the host's parameter index stays the ID minus one.
class NotePriorityParameters : public ParameterGroup<NotePriorityParameters>
{
public:
    explicit NotePriorityParameters (ChoiceParam* notePriority_) : notePriority (notePriority_) {}
    template <typename Fn> void forEach (Fn&& fn) { fn (notePriority); }

    ChoiceParam* notePriority;
};

class GlideParameters : public ParameterGroup<GlideParameters>
{
public:
    GlideParameters (ChoiceParam* mode, FloatParam* time, BoolParam* oscillator1, BoolParam* oscillator2, BoolParam* oscillator3);
    template <typename Fn> void forEach (Fn&& fn) { fn (mode); fn (time); fn (oscillator1); fn (oscillator2); fn (oscillator3); }

    ChoiceParam* mode;
    FloatParam* time;
    BoolParam* oscillator1;
    BoolParam* oscillator2;
    BoolParam* oscillator3;
};

// Oscillators 1 and 2 have the same controls; two classes keep the names the rest of the
// code uses.
template <typename Group>
class ShapedOscillatorParameters : public ParameterGroup<Group>
{
public:
    ShapedOscillatorParameters (BoolParam* power_, IntParam* octave_, FloatParam* transpose_, FloatParam* phase_,
                                ChoiceParam* waveform_, ChoiceParam* waveshaper_, FloatParam* shape_, FloatParam* level_)
        : power (power_), octave (octave_), transpose (transpose_), phase (phase_),
          waveform (waveform_), waveshaper (waveshaper_), shape (shape_), level (level_) {}

    template <typename Fn> void forEach (Fn&& fn)
    {
        fn (power); fn (octave); fn (transpose); fn (phase); fn (waveform); fn (waveshaper); fn (shape); fn (level);
    }

    BoolParam* power;
    IntParam* octave;
    FloatParam* transpose;
    FloatParam* phase;
    ChoiceParam* waveform;
    ChoiceParam* waveshaper;
    FloatParam* shape;
    FloatParam* level;
};

class Oscillator1Parameters : public ShapedOscillatorParameters<Oscillator1Parameters>
{
public:
    using ShapedOscillatorParameters::ShapedOscillatorParameters;
};

class Oscillator2Parameters : public ShapedOscillatorParameters<Oscillator2Parameters>
{
public:
    using ShapedOscillatorParameters::ShapedOscillatorParameters;
};

class Oscillator3Parameters : public ParameterGroup<Oscillator3Parameters>
{
public:
    Oscillator3Parameters (BoolParam* power, IntParam* octave, FloatParam* transpose, FloatParam* phase,
                           ChoiceParam* waveform, FloatParam* level);
    template <typename Fn> void forEach (Fn&& fn) { fn (power); fn (octave); fn (transpose); fn (phase); fn (waveform); fn (level); }

    BoolParam* power;
    IntParam* octave;
    FloatParam* transpose;
    FloatParam* phase;
    ChoiceParam* waveform;
    FloatParam* level;
};

class Oscillator4Parameters : public ParameterGroup<Oscillator4Parameters>
{
public:
    Oscillator4Parameters (BoolParam* power, FloatParam* level);
    template <typename Fn> void forEach (Fn&& fn) { fn (power); fn (level); }

    BoolParam* power;
    FloatParam* level;
};

class FilterParameters : public ParameterGroup<FilterParameters>
{
public:
    FilterParameters (BoolParam* power, ChoiceParam* type, FloatParam* cutoff, FloatParam* resonance,
                      FloatParam* drive, BoolParam* keyfollow, FloatParam* mix, BoolParam* oscillator1,
                      BoolParam* oscillator2, BoolParam* oscillator3, BoolParam* oscillator4, BoolParam* backward);
    template <typename Fn> void forEach (Fn&& fn)
    {
        fn (power); fn (type); fn (cutoff); fn (resonance); fn (drive); fn (keyfollow); fn (mix);
        fn (oscillator1); fn (oscillator2); fn (oscillator3); fn (oscillator4); fn (backward);
    }

    BoolParam* power;
    ChoiceParam* type;
    FloatParam* cutoff;
    FloatParam* resonance;
    FloatParam* drive;
    BoolParam* keyfollow;
    FloatParam* mix;
    BoolParam* oscillator1;
    BoolParam* oscillator2;
    BoolParam* oscillator3;
    BoolParam* oscillator4;
    BoolParam* backward;
};

class OutputParameters : public ParameterGroup<OutputParameters>
{
public:
    explicit OutputParameters (FloatParam* gain);
    template <typename Fn> void forEach (Fn&& fn) { fn (gain); }

    FloatParam* gain;
};

// The seven controls of both envelopes.
struct EnvelopeControls
{
    template <typename Fn> void forEachEnvelopeControl (Fn&& fn)
    {
        fn (power); fn (sensitivity); fn (attack); fn (decay); fn (sustain); fn (release); fn (level);
    }

    BoolParam* power;
    FloatParam* sensitivity;
    FloatParam* attack;
    FloatParam* decay;
    FloatParam* sustain;
    FloatParam* release;
    FloatParam* level;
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

    FloatParam* oscillatorsTranspose;
    BoolParam* oscillator1Transpose;
    BoolParam* oscillator2Transpose;
    BoolParam* oscillator3Transpose;
    FloatParam* oscillatorsShape;
    BoolParam* oscillator1Shape;
    BoolParam* oscillator2Shape;
    FloatParam* filterCutoff;
    FloatParam* lfoFrequency;
    FloatParam* lfoLevel;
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

    FloatParam* oscillatorsTranspose;
    BoolParam* oscillator1Transpose;
    BoolParam* oscillator2Transpose;
    BoolParam* oscillator3Transpose;
    FloatParam* oscillatorsPhase;
    BoolParam* oscillator1Phase;
    BoolParam* oscillator2Phase;
    BoolParam* oscillator3Phase;
    FloatParam* filterCutoff;
    FloatParam* envelopesLevel;
    BoolParam* envelope1Level;
    BoolParam* envelope2Level;
};

class Envelope1Parameters : public ParameterGroup<Envelope1Parameters>, public EnvelopeControls
{
public:
    explicit Envelope1Parameters (EnvelopeControls controls) : EnvelopeControls (controls) {}
    template <typename Fn> void forEach (Fn&& fn) { forEachEnvelopeControl (fn); }
};

class Envelope2Parameters : public ParameterGroup<Envelope2Parameters>, public EnvelopeControls, public DestinationsP
{
public:
    Envelope2Parameters (EnvelopeControls controls, DestinationsP destinations)
        : EnvelopeControls (controls), DestinationsP (destinations) {}
    template <typename Fn> void forEach (Fn&& fn) { forEachEnvelopeControl (fn); forEachDestination (fn); }
};

struct LFOControls
{
    BoolParam* power;
    ChoiceParam* waveform;
    FloatParam* pulsewidth;
    FloatParam* frequency;
    FloatParam* fadeIn;
    FloatParam* level;
    BoolParam* synchronize;
    BoolParam* reset;
    FloatParam* resetPoint;
    ChoiceParam* amplitudeType;
};

class LFOParameters : public ParameterGroup<LFOParameters>, public LFOControls, public DestinationsQ
{
public:
    LFOParameters (LFOControls controls, DestinationsQ destinations)
        : LFOControls (controls), DestinationsQ (destinations) {}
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
    PitchwheelParameters (FloatParam* pbPlus, FloatParam* pbMinus);
    template <typename Fn> void forEach (Fn&& fn) { fn (pbPlus); fn (pbMinus); }

    FloatParam* pbPlus;
    FloatParam* pbMinus;
};

class VelocityParameters : public ParameterGroup<VelocityParameters>, public DestinationsP
{
public:
    VelocityParameters (BoolParam* power_, DestinationsP destinations) : DestinationsP (destinations), power (power_) {}
    template <typename Fn> void forEach (Fn&& fn) { fn (power); forEachDestination (fn); }

    BoolParam* power;
};

class AftertouchParameters : public ParameterGroup<AftertouchParameters>, public DestinationsQ
{
public:
    AftertouchParameters (BoolParam* power_, DestinationsQ destinations) : DestinationsQ (destinations), power (power_) {}
    template <typename Fn> void forEach (Fn&& fn) { fn (power); forEachDestination (fn); }

    BoolParam* power;
};

class Controller1Parameters : public ParameterGroup<Controller1Parameters>, public DestinationsP
{
public:
    Controller1Parameters (IntParam* ccNumber_, BoolParam* power_, DestinationsP destinations)
        : DestinationsP (destinations), ccNumber (ccNumber_), power (power_) {}
    template <typename Fn> void forEach (Fn&& fn) { fn (ccNumber); fn (power); forEachDestination (fn); }

    IntParam* ccNumber;
    BoolParam* power;
};

class Controller2Parameters : public ParameterGroup<Controller2Parameters>, public DestinationsQ
{
public:
    Controller2Parameters (IntParam* ccNumber_, BoolParam* power_, DestinationsQ destinations)
        : DestinationsQ (destinations), ccNumber (ccNumber_), power (power_) {}
    template <typename Fn> void forEach (Fn&& fn) { fn (ccNumber); fn (power); forEachDestination (fn); }

    // Saved projects have always been read with this group's power switch first.
    template <typename Fn> void forEachInReadOrder (Fn&& fn) { fn (power); fn (ccNumber); forEachDestination (fn); }

    IntParam* ccNumber;
    BoolParam* power;
};
