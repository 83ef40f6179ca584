#include "panels/DestinationsComponents.h"

using R = juce::Rectangle<int>;
using C = ControlEntry;

namespace
{
    // A template because the blocks have different types. The list keeps the order in which
    // forEachDestination visits the parameters, and the layouts rely on it: reordering the visit
    // would silently bind knobs and switches to other parameters.
    template <typename Block>
    std::vector<BoundParameter> destinationBlock (Block& block)
    {
        std::vector<BoundParameter> parameters;
        block.forEachDestination ([&parameters] (auto* p) { parameters.emplace_back (p); });
        return parameters;
    }

    // Knobs share one size and height; the caption's bounds are passed in because two-line or
    // wider captions need more room than the usual 56 by 16.
    ControlEntry amount (const juce::String& name, BoundParameter p, int x, R labelBounds, const juce::String& suffix)
    {
        return C::rotary (name, p, R (x, 48, 56, 40), labelBounds).returns (0.0).shows (ValueFormat::twoDecimals, suffix);
    }

    // Oscillators count from 1 and index the tints from 0, so the number must be 1, 2 or 3.
    ControlEntry oscillatorSwitch (int oscillator, BoundParameter p, int x)
    {
        const juce::Colour tints[] = { Tints::oscillator1, Tints::oscillator2, Tints::on };
        return C::toggle (Picture::shape, p, R (x, 86, 18, 18),
                          "When on, routes Oscillator " + juce::String (oscillator) + " to the Modulator.")
            .tinted (tints[oscillator - 1]);
    }

    ControlEntry envelopeSwitch (int envelope, BoundParameter p, int x)
    {
        return C::toggle (Picture::shape, p, R (x, 86, 18, 18),
                          "When on, routes Envelope " + juce::String (envelope) + " to the Modulator.");
    }
}

// Switches sit in the gaps between knobs: Transpose ends at x = 64, its three switches of 18 start
// at 65, 83 and 101 and end at 119, and the next knob begins at 120.
PanelEntries makeDestinationsLayoutP (const juce::String& title, DestinationsP& block)
{
    const auto p = destinationBlock (block);
    // Checked in debug builds only; the indices below are not checked otherwise, so a block of
    // another size needs a matching change here.
    jassert (p.size() == 10);

    return { title, R (0, 8, 408, 24), std::nullopt, rightEdge, {
        amount ("Transpose", p[0], 8, R (8, 88, 56, 16), {}),
        oscillatorSwitch (1, p[1], 65),
        oscillatorSwitch (2, p[2], 83),
        oscillatorSwitch (3, p[3], 101),
        amount ("Shape", p[4], 120, R (120, 88, 56, 16), " %"),
        oscillatorSwitch (1, p[5], 177),
        oscillatorSwitch (2, p[6], 195),
        amount ("Cutoff", p[7], 232, R (232, 88, 56, 16), " %"),
        // Two lines of 10.5 px are 21 px high: at 18 px the "y" lost its tail. Two pixels more
        // each way keep the text where it was.
        amount ("LFO\nFrequency", p[8], 288, R (288, 86, 56, 22), " %"),
        amount ("LFO Level", p[9], 344, R (344, 88, 56, 16), " %"),
    } };
}

// Differs from P in having Phase instead of Shape, with a third switch that fills 213 to 231 just
// before Cutoff, and an envelope amount with two switches in place of the two LFO amounts.
PanelEntries makeDestinationsLayoutQ (const juce::String& title, DestinationsQ& block)
{
    const auto p = destinationBlock (block);
    // Four amounts and eight switches, taken strictly by position.
    jassert (p.size() == 12);

    return { title, R (0, 8, 408, 24), std::nullopt, rightEdge, {
        amount ("Transpose", p[0], 8, R (8, 88, 56, 16), {}),
        oscillatorSwitch (1, p[1], 65),
        oscillatorSwitch (2, p[2], 83),
        oscillatorSwitch (3, p[3], 101),
        amount ("Phase", p[4], 120, R (120, 88, 56, 16), " %"),
        oscillatorSwitch (1, p[5], 177),
        oscillatorSwitch (2, p[6], 195),
        oscillatorSwitch (3, p[7], 213),
        amount ("Cutoff", p[8], 232, R (232, 88, 56, 16), " %"),
        // Reads "Envelopes" until the first refresh and "Envelope" from then on; the pages
        // have always shown it this way.
        amount ("Envelope\nLevel", p[9], 288, R (284, 88, 64, 18), " %").startsAs ("Envelopes\nLevel"),
        envelopeSwitch (1, p[10], 345),
        envelopeSwitch (2, p[11], 363),
    } };
}

// The page keeps references to the processor and the parameters, so both must outlive it; the same
// holds for the other pages here.
EnvelopeDestinationsComponent::EnvelopeDestinationsComponent (MorvellaAudioProcessor& p, Envelope2Parameters& g)
    : processor (p), parameters (g)
{
    buildControls (makeDestinationsLayoutP ("Envelope 2 Destinations", g));
}

VelocityDestinationsComponent::VelocityDestinationsComponent (MorvellaAudioProcessor& p, VelocityParameters& g)
    : processor (p), parameters (g)
{
    buildControls (makeDestinationsLayoutP ("Velocity Destinations", g));
}

Controller1DestinationsComponent::Controller1DestinationsComponent (MorvellaAudioProcessor& p, Controller1Parameters& g)
    : processor (p), parameters (g)
{
    buildControls (makeDestinationsLayoutP ("Controller 1 Destinations", g));
}

LFODestinationsComponent::LFODestinationsComponent (MorvellaAudioProcessor& p, LFOParameters& g)
    : processor (p), parameters (g)
{
    buildControls (makeDestinationsLayoutQ ("LFO Destinations", g));
}

AftertouchDestinationsComponent::AftertouchDestinationsComponent (MorvellaAudioProcessor& p, AftertouchParameters& g)
    : processor (p), parameters (g)
{
    buildControls (makeDestinationsLayoutQ ("Aftertouch Destinations", g));
}

Controller2DestinationsComponent::Controller2DestinationsComponent (MorvellaAudioProcessor& p, Controller2Parameters& g)
    : processor (p), parameters (g)
{
    buildControls (makeDestinationsLayoutQ ("Controller 2 Destinations", g));
}
