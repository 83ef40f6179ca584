#include "parameters/Parameters.h"

#include <cmath>
#include "parameters/ParameterCatalogue.h"

int Parameters::parameterNumber (const juce::RangedAudioParameter& parameter)
{
    // "17" in most formats, "p017" in LV2 builds.
    return parameter.getParameterID().trimCharactersAtStart ("abcdefghijklmnopqrstuvwxyz").getIntValue();
}

juce::String Parameters::stateKey (const juce::RangedAudioParameter& parameter)
{
    return juce::String (parameterNumber (parameter));
}

void Parameters::addAsFolder (juce::AudioProcessor& processor, const std::vector<juce::RangedAudioParameter*>& members)
{
    jassert (! members.empty());
    const auto first = parameterNumber (*members.front());

    int index = 0;
    while (index < ParameterCatalogue::numGroups - 1 && ParameterCatalogue::group (index).lastId < first)
        ++index;

    const auto& group = ParameterCatalogue::group (index);
    jassert (first == group.firstId && parameterNumber (*members.back()) == group.lastId
             && (int) members.size() == group.lastId - group.firstId + 1);

    auto folder = std::make_unique<juce::AudioProcessorParameterGroup> (group.id, group.name, " | ");

    for (auto* parameter : members)
        folder->addChild (std::unique_ptr<juce::AudioProcessorParameter> (parameter));

    processor.addParameterGroup (std::move (folder));
}

namespace
{
    // The typed parameter classes hide the normalised accessors; the base class offers them.
    const juce::AudioProcessorParameter& asBase (const juce::RangedAudioParameter* p) { return *p; }
}

namespace
{
    // The normalised value whose plain value is exactly `legal`. The range's own round trip
    // (plain to normalised and back) misses about one float value in two hundred by a rounding
    // step; one of the normalised values next to it hits it. Falls back to the round trip.
    float exactNormalised (const juce::NormalisableRange<float>& range, float legal)
    {
        const auto first = range.convertTo0to1 (legal);
        auto above = first, below = first;

        for (int step = 0; step < 8; ++step)
        {
            if (range.convertFrom0to1 (above) == legal) return above;
            if (range.convertFrom0to1 (below) == legal) return below;
            above = std::nextafter (above, 2.0f);
            below = std::nextafter (below, -1.0f);
        }

        return first;
    }
}

void Parameters::setPlainValue (juce::RangedAudioParameter& parameter, float plain, Tell tell)
{
    const auto& range = parameter.getNormalisableRange();
    const auto legal = range.snapToLegalValue (plain);
    auto& host = static_cast<juce::AudioProcessorParameter&> (parameter);
    auto changed = false;

    if (auto* real = dynamic_cast<juce::AudioParameterFloat*> (&parameter))
    {
        // A float keeps a value it already holds, whether or not its step would snap it, and
        // otherwise gets the restored value exactly, never a rounding step beside it.
        if (real->get() != plain && real->get() != legal)
        {
            const auto normalised = exactNormalised (range, legal);
            changed = real->get() != range.convertFrom0to1 (normalised);
            if (changed)
                host.setValue (normalised);
        }
    }
    else
    {
        // A switch keeps whatever normalised value a host gave it (0.3 counts as off), so it is
        // compared in normalised terms; a choice or an integer reports its snapped value.
        const auto normalised = range.convertTo0to1 (legal);
        changed = host.getValue() != normalised;
        if (changed)
            host.setValue (normalised);
    }

    // What the parameter reports now, which for a float is the normalised form of its value.
    if (changed || tell == Tell::always)
        host.sendValueChangedMessageToListeners (host.getValue());
}

void Parameters::write (juce::XmlElement& xml, juce::AudioParameterFloat* p)
{
    xml.setAttribute (stateKey (*p), (double) p->get());
}

void Parameters::write (juce::XmlElement& xml, juce::AudioParameterBool* p)
{
    xml.setAttribute (stateKey (*p), asBase (p).getValue() >= 0.5f ? 1 : 0);
}

void Parameters::write (juce::XmlElement& xml, juce::AudioParameterChoice* p)
{
    xml.setAttribute (stateKey (*p), p->getIndex());
}

void Parameters::write (juce::XmlElement& xml, juce::AudioParameterInt* p)
{
    // Integers have always been saved as reals ("-2.0"); older projects rely on reading them back.
    xml.setAttribute (stateKey (*p), (double) p->get());
}

void Parameters::read (const juce::XmlElement& xml, juce::AudioParameterFloat* p)
{
    const auto fallback = p->convertFrom0to1 (asBase (p).getDefaultValue());
    const auto value = xml.getDoubleAttribute (stateKey (*p), (double) fallback);

    // "nan" parses as NaN, which the range clamp lets through into the sound; a damaged value
    // reads as missing. Infinities are clamped like any value out of range.
    setPlainValue (*p, std::isnan (value) ? fallback : (float) value, Tell::always);
}

void Parameters::read (const juce::XmlElement& xml, juce::AudioParameterBool* p)
{
    // The two controller power switches read as on when a project has no value for them,
    // although they start off in a new instance.
    const auto number = parameterNumber (*p);
    const auto fallback = (number == 118 || number == 130) ? 1 : (asBase (p).getDefaultValue() >= 0.5f ? 1 : 0);
    setPlainValue (*p, xml.getIntAttribute (stateKey (*p), fallback) != 0 ? 1.0f : 0.0f, Tell::always);
}

void Parameters::read (const juce::XmlElement& xml, juce::AudioParameterChoice* p)
{
    const auto fallback = juce::roundToInt (p->convertFrom0to1 (asBase (p).getDefaultValue()));
    setPlainValue (*p, (float) xml.getIntAttribute (stateKey (*p), fallback), Tell::always);
}

void Parameters::read (const juce::XmlElement& xml, juce::AudioParameterInt* p)
{
    const auto value = (float) xml.getDoubleAttribute (stateKey (*p), 0.0);

    // Truncated toward zero; clamping first keeps NaN and huge values from an undefined
    // float-to-int conversion (the parameter clamps to its range anyway).
    const auto& range = p->getNormalisableRange();
    setPlainValue (*p, (float) (std::isnan (value) ? 0 : (int) juce::jlimit (range.start - 1.0f, range.end + 1.0f, value)), Tell::always);
}

VoicingParameters::VoicingParameters (FloatParam* transpose_, BoolParam* legato_)
    : transpose (transpose_), legato (legato_) {}

GlideParameters::GlideParameters (ChoiceParam* mode_, FloatParam* time_, BoolParam* oscillator1_,
                                  BoolParam* oscillator2_, BoolParam* oscillator3_)
    : mode (mode_), time (time_), oscillator1 (oscillator1_), oscillator2 (oscillator2_), oscillator3 (oscillator3_) {}

Oscillator3Parameters::Oscillator3Parameters (BoolParam* power_, IntParam* octave_, FloatParam* transpose_,
                                              FloatParam* phase_, ChoiceParam* waveform_, FloatParam* level_)
    : power (power_), octave (octave_), transpose (transpose_), phase (phase_), waveform (waveform_), level (level_) {}

Oscillator4Parameters::Oscillator4Parameters (BoolParam* power_, FloatParam* level_)
    : power (power_), level (level_) {}

FilterParameters::FilterParameters (BoolParam* power_, ChoiceParam* type_, FloatParam* cutoff_, FloatParam* resonance_,
                                    FloatParam* drive_, BoolParam* keyfollow_, FloatParam* mix_, BoolParam* oscillator1_,
                                    BoolParam* oscillator2_, BoolParam* oscillator3_, BoolParam* oscillator4_,
                                    BoolParam* backward_)
    : power (power_), type (type_), cutoff (cutoff_), resonance (resonance_), drive (drive_), keyfollow (keyfollow_),
      mix (mix_), oscillator1 (oscillator1_), oscillator2 (oscillator2_), oscillator3 (oscillator3_),
      oscillator4 (oscillator4_), backward (backward_) {}

OutputParameters::OutputParameters (FloatParam* gain_) : gain (gain_) {}

PitchwheelParameters::PitchwheelParameters (FloatParam* pbPlus_, FloatParam* pbMinus_)
    : pbPlus (pbPlus_), pbMinus (pbMinus_) {}
