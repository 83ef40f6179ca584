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

namespace
{
    void write (juce::XmlElement& xml, juce::AudioParameterFloat* p)
    {
        xml.setAttribute (Parameters::stateKey (*p), (double) p->get());
    }

    void write (juce::XmlElement& xml, juce::AudioParameterBool* p)
    {
        xml.setAttribute (Parameters::stateKey (*p), asBase (p).getValue() >= 0.5f ? 1 : 0);
    }

    void write (juce::XmlElement& xml, juce::AudioParameterChoice* p)
    {
        xml.setAttribute (Parameters::stateKey (*p), p->getIndex());
    }

    void write (juce::XmlElement& xml, juce::AudioParameterInt* p)
    {
        // Integers have always been saved as reals ("-2.0"); older projects rely on reading them back.
        xml.setAttribute (Parameters::stateKey (*p), (double) p->get());
    }

    void read (const juce::XmlElement& xml, juce::AudioParameterFloat* p)
    {
        const auto fallback = p->convertFrom0to1 (asBase (p).getDefaultValue());
        const auto value = xml.getDoubleAttribute (Parameters::stateKey (*p), (double) fallback);

        // "nan" parses as NaN, which the range clamp lets through into the sound; a damaged value
        // reads as missing. Infinities are clamped like any value out of range.
        Parameters::setPlainValue (*p, std::isnan (value) ? fallback : (float) value, Parameters::Tell::always);
    }

    void read (const juce::XmlElement& xml, juce::AudioParameterBool* p)
    {
        // The two controller power switches read as on when a project has no value for them,
        // although they start off in a new instance.
        const auto number = Parameters::parameterNumber (*p);
        const auto fallback = (number == 118 || number == 130) ? 1 : (asBase (p).getDefaultValue() >= 0.5f ? 1 : 0);
        Parameters::setPlainValue (*p, xml.getIntAttribute (Parameters::stateKey (*p), fallback) != 0 ? 1.0f : 0.0f, Parameters::Tell::always);
    }

    void read (const juce::XmlElement& xml, juce::AudioParameterChoice* p)
    {
        const auto fallback = juce::roundToInt (p->convertFrom0to1 (asBase (p).getDefaultValue()));
        Parameters::setPlainValue (*p, (float) xml.getIntAttribute (Parameters::stateKey (*p), fallback), Parameters::Tell::always);
    }

    void read (const juce::XmlElement& xml, juce::AudioParameterInt* p)
    {
        // A missing value reads as the default: 0 for every integer from the start, and so a
        // state from before a later integer existed plays that integer's default.
        const auto value = (float) xml.getDoubleAttribute (Parameters::stateKey (*p), (double) p->convertFrom0to1 (asBase (p).getDefaultValue()));

        // Truncated toward zero; clamping first keeps NaN and huge values from an undefined
        // float-to-int conversion (the parameter clamps to its range anyway).
        const auto& range = p->getNormalisableRange();
        Parameters::setPlainValue (*p, (float) (std::isnan (value) ? 0 : (int) juce::jlimit (range.start - 1.0f, range.end + 1.0f, value)), Parameters::Tell::always);
    }

    // The kind of a catalogue row decided its parameter's class; each class has its own rules.
    template <typename Fn>
    void withClass (juce::AudioProcessorParameter* parameter, Fn&& fn)
    {
        if (auto* real = dynamic_cast<juce::AudioParameterFloat*> (parameter))        fn (real);
        else if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter))  fn (toggle);
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter)) fn (choice);
        else if (auto* whole = dynamic_cast<juce::AudioParameterInt*> (parameter))    fn (whole);
        else jassertfalse;
    }

    std::unique_ptr<juce::AudioProcessorParameter> create (const ParameterCatalogue::Entry& e, const juce::ParameterID& id)
    {
        using Kind = ParameterCatalogue::Kind;

        switch (e.kind)
        {
            case Kind::floatSimple:
                return std::make_unique<juce::AudioParameterFloat> (id, e.name, e.minimum, e.maximum, e.defaultValue);
            case Kind::floatShaped:
                return std::make_unique<juce::AudioParameterFloat> (id, e.name, juce::NormalisableRange<float> (e.minimum, e.maximum, 0.0f, e.skew),
                                                                    e.defaultValue);
            case Kind::integer:
                return std::make_unique<juce::AudioParameterInt> (id, e.name, (int) e.minimum, (int) e.maximum, (int) e.defaultValue);
            case Kind::boolean:
                return std::make_unique<juce::AudioParameterBool> (id, e.name, e.defaultValue >= 0.5f);
            case Kind::choice:
                return std::make_unique<juce::AudioParameterChoice> (id, e.name, ParameterCatalogue::choices (e.choiceList), (int) e.defaultValue);
        }

        jassertfalse;
        return {};
    }
}

void Parameters::createAll (juce::AudioProcessor& processor)
{
    // Hosts list LV2 parameters by URI text: zero padding keeps p001..p143 in ID order.
    const auto prefixIds = processor.wrapperType == juce::AudioProcessor::wrapperType_LV2;
    auto id = 1;

    for (int index = 0; index < ParameterCatalogue::numGroups; ++index)
    {
        const auto& group = ParameterCatalogue::group (index);
        jassert (group.firstId == id);
        auto folder = std::make_unique<juce::AudioProcessorParameterGroup> (group.id, group.name, " | ");

        for (; id <= group.lastId; ++id)
            folder->addChild (create (ParameterCatalogue::entry (id),
                                      { prefixIds ? "p" + juce::String (id).paddedLeft ('0', 3) : juce::String (id), 0 }));

        processor.addParameterGroup (std::move (folder));
    }

    // Every row sits in a folder.
    jassert (id == ParameterCatalogue::numParameters + 1);
}

void Parameters::writeState (const juce::AudioProcessor& processor, juce::XmlElement& xml)
{
    const auto& parameters = processor.getParameters();

    for (int id = 1; id <= ParameterCatalogue::numParameters; ++id)
        withClass (parameters[id - 1], [&xml] (auto* p) { write (xml, p); });
}

void Parameters::readState (juce::AudioProcessor& processor, const juce::XmlElement& xml)
{
    const auto& parameters = processor.getParameters();

    for (const auto id : ParameterCatalogue::stateReadOrder())
        withClass (parameters[id - 1], [&xml] (auto* p) { read (xml, p); });
}
