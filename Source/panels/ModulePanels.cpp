#include "panels/ModulePanels.h"
#include "plugin/PluginProcessor.h"

using R = juce::Rectangle<int>;
using C = ControlEntry;

namespace
{
    // Oscillators 1 and 2: the same eight controls, told apart by title colour.
    template <typename Group>
    PanelEntries shapedOscillatorPanel (Group& g, const juce::String& title, juce::Colour titleColour)
    {
        // A template, since it takes two different parameter structs and needs only that their
        // members have the same names. The bounds form one row from x = 8: a 112 px cell for a
        // choice, three 56 px knobs from 120, a second 112 px cell at 288, then two knobs at 400
        // and 456. Changing one cell's width means moving the cells after it. Waveshaper and Shape
        // are the two controls that the table for oscillator 3 lacks.
        return { title, R (0, 8, 520, 24), titleColour, bottomEdge, {
            C::power (g.power, R (8, 10, 18, 18)),
            C::combo ("Waveform", g.waveform, R (12, 58, 104, 20), R (8, 88, 112, 16)),
            // Fixed at -2 to 2 in whole steps; the parameter is an integer.
            C::rotary ("Octave", g.octave, R (120, 48, 56, 40), R (120, 88, 56, 16)).range (-2.0, 2.0, 1.0).returns (0.0).shows (ValueFormat::integer),
            C::rotary ("Transpose", g.transpose, R (176, 48, 56, 40), R (176, 88, 56, 16)).returns (0.0).shows (ValueFormat::nearZero),
            C::rotary ("Phase", g.phase, R (232, 48, 56, 40), R (232, 88, 56, 16)).returns (0.0),
            C::combo ("Waveshaper", g.waveshaper, R (292, 58, 104, 20), R (288, 88, 112, 18)),
            C::rotary ("Shape", g.shape, R (400, 48, 56, 40), R (400, 88, 56, 16)).returns (0.5),
            C::rotary ("Level", g.level, R (456, 48, 56, 40), R (456, 88, 56, 16)).returns (0.5),
        } };
    }

    PanelEntries envelopePanel (EnvelopeControls& g, const juce::String& title, int dividers)
    {
        // Both envelope groups convert to EnvelopeControls, so no template is needed here. The
        // labels of the three times are 64 px wide, 4 px more on each side than their sliders,
        // because they must hold values such as "10000.00 ms". Neighbouring labels therefore
        // overlap: Attack's ends at 124 while Decay's starts at 116. The skew puts 1000 ms at the
        // middle of the slider's travel, which gives short times more room.
        return { title, R (0, 8, 352, 24), std::nullopt, dividers, {
            C::power (g.power, R (8, 11, 18, 18)),
            C::rotary ("Sensitivity", g.sensitivity, R (8, 104, 56, 40), R (8, 144, 56, 16)).returns (0.5),
            C::vertical ("Attack", g.attack, R (64, 48, 56, 96), R (60, 144, 64, 16)).skew (1000.0).returns (0.0).shows (ValueFormat::twoDecimals, " ms"),
            C::vertical ("Decay", g.decay, R (120, 48, 56, 96), R (116, 144, 64, 16)).skew (1000.0).returns (0.0).shows (ValueFormat::twoDecimals, " ms"),
            C::vertical ("Sustain", g.sustain, R (176, 48, 56, 96), R (176, 144, 56, 16)).returns (1.0),
            C::vertical ("Release", g.release, R (232, 48, 56, 96), R (228, 144, 64, 16)).skew (1000.0).returns (0.0).shows (ValueFormat::twoDecimals, " ms"),
            C::rotary ("Level", g.level, R (288, 104, 56, 40), R (288, 144, 56, 16)).returns (1.0),
        } };
    }

    // Velocity and Aftertouch: a name and a power switch; their amounts are on the pages.
    PanelEntries sourcePanel (juce::AudioParameterBool* power, const juce::String& name, Picture picture)
    {
        // The empty title makes buildControls skip the title label. The switch is centred over its
        // name: 19 plus half of 18 is 28, the middle of the 56 px label. A toggle entry starts
        // without a name, so labelled() supplies both the text and its place.
        return { {}, {}, std::nullopt, noDivider, {
            C::toggle (picture, power, R (19, 59, 18, 18), "When on, DSP is performed.").labelled (name, R (0, 88, 56, 16)),
        } };
    }

    template <typename Group>
    PanelEntries controllerPanel (Group& g)
    {
        // A bar shows its number in its own text box, so the track colour is given zero alpha and
        // no fill is drawn behind the digits. These colours take effect because setUpSlider
        // applies an entry's colours after its defaults. The step of 1 keeps the controller number
        // whole.
        return { {}, {}, std::nullopt, noDivider, {
            C::bar ("CC#", g.ccNumber, R (1, 51, 54, 16), R (0, 88, 56, 16)).step (1.0).returns (0.0)
                .colour (juce::Slider::trackColourId, juce::Colour (0x00ffffff))
                .colour (juce::Slider::textBoxTextColourId, juce::Colour (0xff9f9f9f))
                .colour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x10272727))
                .colour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x109f9f9f)),
            C::toggle (Picture::control, g.power, R (19, 67, 18, 18), "When on, DSP is performed."),
        } };
    }

    ControlEntry pitchBendBar (const juce::String& name, juce::AudioParameterFloat* p, R bounds, R labelBounds, double returnValue)
    {
        // Shared by both bend directions; the return value is an argument because a double-click
        // restores +2 on one bar and -2 on the other. As in the controller table, a zero-alpha
        // track leaves just the number visible.
        return C::bar (name, p, bounds, labelBounds).returns (returnValue)
            .colour (juce::Slider::trackColourId, juce::Colour (0x00ffffff))
            .colour (juce::Slider::textBoxTextColourId, juce::Colour (0xff9f9f9f))
            .colour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x10242424))
            .colour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x109f9f9f));
    }

    ControlEntry routing (Picture picture, juce::AudioParameterBool* p, R bounds, juce::Colour onTint, const juce::String& tooltip)
    {
        // Routing switches in a group share one picture, so the tint shown when on is what tells
        // the sources apart. When off, they all take the common dim tint from makeWidget.
        return C::toggle (picture, p, bounds, tooltip).tinted (onTint);
    }
}

//==============================================================================
VoicingComponent::VoicingComponent (MorvellaAudioProcessor& p, VoicingParameters& g)
    : processor (p), parameters (g)
{
    buildControls ({ "Voicing", R (0, 8, 128, 24), std::nullopt, rightEdge, {
        C::rotary ("Transpose", g.transpose, R (36, 48, 56, 40), R (36, 88, 56, 16)).returns (0.0).shows (ValueFormat::nearZero),
        C::toggle (Picture::checkbox, g.legato, R (55, 115, 18, 18),
                   "When on, a note-on will not be retriggered even if another note-on occurs during a note-on.")
            .labelled ("Legato", R (36, 144, 56, 16)),
        // In the strip under the title: the glide panel covers the panel's lower half, and the
        // corners beside the legato switch are too narrow for a choice's text and arrow.
        C::combo ("Priority", p.appendedVoicingParameters.notePriority, R (58, 32, 66, 16), R (2, 32, 56, 16))
            .tip ("Which held key sounds: the last pressed, the lowest, the highest or the first still held."),
        // The engine's two choices as a switch in the corner left of the legato switch, on for
        // "Clean": a choice's text and arrow would not fit there.
        C::toggle (Picture::checkbox, p.appendedVoicingParameters.engine, R (9, 115, 18, 18),
                   "Engine. On: Clean, band-limited oscillators and envelopes that restart from their present level. "
                   "Off: Classic, the original oscillators and envelopes.")
            .labelled ("Clean", R (0, 144, 36, 16)),
        // The corner right of the legato switch: MPE and, under it, the member channels' range.
        C::toggle (Picture::checkbox, p.appendedVoicingParameters.mpe, R (84, 115, 18, 18),
                   "When on, an MPE controller plays: each note follows its own channel's bend, pressure and CC 74 "
                   "(lower zone on channels 2 to 16 with master channel 1 until the controller configures its zones).")
            .labelled ("MPE", R (102, 116, 24, 16)),
        C::bar ({}, p.appendedVoicingParameters.mpeBendRange, R (84, 144, 40, 16), {}).step (1.0).returns (48.0)
            .shows (ValueFormat::integer, " st")
            .tip ("MPE Bend Range: semitones of a member channel's full bend (the controller's RPN 0 sets it too). "
                  "The master channel bends by Controller PB + and PB -.")
            .colour (juce::Slider::trackColourId, juce::Colour (0x00ffffff))
            .colour (juce::Slider::textBoxTextColourId, juce::Colour (0xff9f9f9f))
            .colour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x10272727))
            .colour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x109f9f9f)),
    } });
}

// Needs no processor: all the controls here are bound to the glide group.
GlideComponent::GlideComponent (GlideParameters& g)
    : parameters (g)
{
    // The switches are 18 px wide and stand edge to edge at x = 65, 83 and 101, so they end at 119
    // inside the 128 px title width. Half of the knob's travel covers the times up to 500 ms.
    buildControls ({ "Glide", R (0, 8, 128, 24), std::nullopt, topEdge, {
        C::combo ("Mode", g.mode, R (12, 58, 104, 20), R (8, 88, 112, 16)),
        C::rotary ("Time", g.time, R (8, 104, 56, 40), R (4, 144, 64, 16)).skew (500.0).returns (0.0).shows (ValueFormat::twoDecimals, " ms"),
        routing (Picture::shape, g.oscillator1, R (65, 142, 18, 18), Tints::oscillator1, "When on, routes Oscillator 1 to the Glide."),
        routing (Picture::shape, g.oscillator2, R (83, 142, 18, 18), Tints::oscillator2, "When on, routes Oscillator 2 to the Glide."),
        routing (Picture::shape, g.oscillator3, R (101, 142, 18, 18), Tints::on, "When on, routes Oscillator 3 to the Glide."),
    } });
}

// Differs from oscillator 2 in the parameter group, the title and the title colour; a layout
// change belongs in shapedOscillatorPanel, where it reaches both.
Oscillator1Component::Oscillator1Component (MorvellaAudioProcessor& p, Oscillator1Parameters& g)
    : processor (p), parameters (g)
{
    buildControls (shapedOscillatorPanel (g, "Oscillator 1", Tints::oscillator1));
}

Oscillator2Component::Oscillator2Component (MorvellaAudioProcessor& p, Oscillator2Parameters& g)
    : processor (p), parameters (g)
{
    buildControls (shapedOscillatorPanel (g, "Oscillator 2", Tints::oscillator2));
}

Oscillator3Component::Oscillator3Component (MorvellaAudioProcessor& p, Oscillator3Parameters& g)
    : processor (p), parameters (g)
{
    // The columns match those of oscillators 1 and 2 up to Phase, and Level takes the place where
    // Waveshaper stands there. The octave range is fixed here too, and its step of 1 matters
    // because writing to an integer parameter cuts off fractions. With no title colour given, the
    // title uses the look and feel's label colour.
    buildControls ({ "Oscillator 3", R (0, 8, 352, 24), std::nullopt, rightEdge, {
        C::power (g.power, R (8, 10, 18, 18)),
        C::combo ("Waveform", g.waveform, R (12, 58, 104, 20), R (8, 88, 112, 16)),
        C::rotary ("Octave", g.octave, R (120, 48, 56, 40), R (120, 88, 56, 16)).range (-2.0, 2.0, 1.0).returns (0.0).shows (ValueFormat::integer),
        C::rotary ("Transpose", g.transpose, R (176, 48, 56, 40), R (176, 88, 56, 16)).returns (0.0).shows (ValueFormat::nearZero),
        C::rotary ("Phase", g.phase, R (232, 48, 56, 40), R (232, 88, 56, 16)).returns (0.0),
        C::rotary ("Level", g.level, R (288, 48, 56, 40), R (288, 88, 56, 16)).returns (0.5),
    } });
}

Oscillator4Component::Oscillator4Component (MorvellaAudioProcessor& p, Oscillator4Parameters& g)
    : processor (p), parameters (g)
{
    // The knob is centred under the title: 56 plus half of 56 is 84, half of 168.
    buildControls ({ "Oscillator 4", R (0, 8, 168, 24), Tints::oscillator4, noDivider, {
        C::power (g.power, R (8, 10, 18, 18)),
        C::rotary ("Level", g.level, R (56, 48, 56, 40), R (56, 88, 56, 16)).returns (0.5),
    } });
}

FilterComponent::FilterComponent (MorvellaAudioProcessor& p, FilterParameters& g)
    : processor (p), parameters (g)
{
    // Divider edges are bit flags, so two sides are joined with |. The small switches form a grid
    // with an 18 px pitch: three in the row at y = 292 and two at y = 310, the last of which sets
    // the drive order and is not a routing. The cutoff label is 64 px wide to hold "20000.00 Hz".
    buildControls ({ "Filter", R (8, 8, 128, 24), std::nullopt, leftEdge | rightEdge, {
        C::power (g.power, R (8, 11, 18, 18)),
        C::combo ("Type", g.type, R (12, 58, 104, 20), R (8, 88, 112, 16)),
        C::rotary ("Cutoff", g.cutoff, R (8, 128, 56, 40), R (4, 168, 64, 16)).skew (632.455).returns (20000.0).shows (ValueFormat::twoDecimals, " Hz"),
        C::toggle (Picture::keyboard, g.keyfollow, R (65, 166, 18, 18), "When on, the cutoff point follows the note number."),
        C::rotary ("Resonance", g.resonance, R (8, 200, 56, 40), R (8, 240, 56, 16)).returns (0.0),
        C::rotary ("Mix", g.mix, R (64, 200, 56, 40), R (64, 240, 56, 16)).returns (1.0),
        C::rotary ("Drive", g.drive, R (8, 272, 56, 40), R (8, 312, 56, 16)).returns (0.0).shows (ValueFormat::twoDecimals, " dB"),
        routing (Picture::filter, g.oscillator1, R (65, 292, 18, 18), Tints::oscillator1, "When on, routes Oscillator 1 to the Filter."),
        routing (Picture::filter, g.oscillator2, R (83, 292, 18, 18), Tints::oscillator2, "When on, routes Oscillator 2 to the Filter."),
        routing (Picture::filter, g.oscillator3, R (101, 292, 18, 18), Tints::on, "When on, routes Oscillator 3 to the Filter."),
        routing (Picture::filter, g.oscillator4, R (65, 310, 18, 18), Tints::oscillator4, "When on, routes Oscillator 4 to the Filter."),
        C::toggle (Picture::rightArrow, g.backward, R (83, 310, 18, 18), "When on, drive processing is performed on the filtered signal."),
    } });
}

OutputComponent::OutputComponent (OutputParameters& g)
    : parameters (g)
{
    // A skew mid point of 0 puts 0 dB at the centre of the knob even if the range reaches further
    // on one side. It has to lie strictly inside the gain parameter's range. The nearZero format
    // shows -0.003 as "0.00 dB".
    buildControls ({ "Output", R (0, 8, 72, 24), std::nullopt, rightEdge, {
        C::rotary ("Gain", g.gain, R (8, 164, 56, 40), R (8, 204, 56, 16)).skew (0.0).returns (0.0).shows (ValueFormat::nearZero, " dB"),
    } });
}

Envelope1Component::Envelope1Component (MorvellaAudioProcessor& p, Envelope1Parameters& g)
    : processor (p), parameters (g)
{
    // The first envelope is titled by its job, the second by its number; both use the same table
    // and differ otherwise only in the divider.
    buildControls (envelopePanel (g, "Output Envelope", bottomEdge));
}

Envelope2Component::Envelope2Component (MorvellaAudioProcessor& p, Envelope2Parameters& g)
    : processor (p), parameters (g)
{
    buildControls (envelopePanel (g, "Envelope 2", noDivider));
}

PitchwheelComponent::PitchwheelComponent (MorvellaAudioProcessor& p, PitchwheelParameters& g)
    : processor (p), parameters (g)
{
    // The title is centred over 352 px although the two bars end at x = 119, because it heads the
    // neighbouring source panels as well.
    buildControls ({ "Controller", R (0, 8, 352, 16), std::nullopt, bottomEdge, {
        pitchBendBar ("PB +", g.pbPlus, R (9, 60, 54, 16), R (8, 88, 56, 20), 2.0),
        pitchBendBar ("PB -", g.pbMinus, R (65, 60, 54, 16), R (64, 88, 56, 16), -2.0),
    } });
}

VelocityComponent::VelocityComponent (MorvellaAudioProcessor& p, VelocityParameters& g)
    : processor (p), parameters (g)
{
    buildControls (sourcePanel (g.power, "Velocity", Picture::downArrow));
}

AftertouchComponent::AftertouchComponent (MorvellaAudioProcessor& p, AftertouchParameters& g)
    : processor (p), parameters (g)
{
    buildControls (sourcePanel (g.power, "Aftertouch", Picture::downDoubleArrow));
}

Controller1Component::Controller1Component (MorvellaAudioProcessor& p, Controller1Parameters& g)
    : processor (p), parameters (g)
{
    // The template accepts this group for its ccNumber and power members; both controller panels
    // thus stay identical.
    buildControls (controllerPanel (g));
}

Controller2Component::Controller2Component (MorvellaAudioProcessor& p, Controller2Parameters& g)
    : processor (p), parameters (g)
{
    buildControls (controllerPanel (g));
}
