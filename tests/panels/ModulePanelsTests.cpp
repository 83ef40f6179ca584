#include "PanelTable.h"
#include "panels/ModulePanels.h"

using namespace paneltest;
using namespace widgettest;

namespace
{
    // Holds a factory instead of a component, because a panel needs a live processor and
    // GoogleTest builds the table before any fixture exists.
    struct PanelCase
    {
        // Becomes part of the test name, where GoogleTest accepts only letters, digits and
        // underscores and wants no duplicates: hence Oscillator1 here, but "Oscillator 1" as the
        // title.
        const char* name;
        std::function<std::unique_ptr<juce::Component> (MorvellaAudioProcessor&)> make;
        // Applied as the panel's bounds. The title and the rows are given relative to the panel,
        // so the origin does not shift them.
        juce::Rectangle<int> size;
        juce::String title;
        R titleBounds;
        // Zero can serve as the marker because, read as ARGB, it is fully transparent and no
        // visible title could need it.
        juce::uint32 titleColour;     // 0: the default label colour
        std::vector<Row> rows;
    };

    // Opaque ARGB values. Each is used for an oscillator's title and again for the toggles that
    // route this oscillator, so the panels must agree on it.
    const juce::uint32 red = 0xffe74c3c, orange = 0xfff39c12, cyan = 0xff00c3e3;

    // Serves oscillators 1 and 2, whose eight parameters have consecutive ids in the same order.
    // The ids do not follow the screen order: with first = 8 the waveform is 12 and the transpose
    // 10, with first = 16 they are 20 and 18.
    std::vector<Row> shapedOscillatorRows (int first)
    {
        // A knob row ends with the double-click value, the probe to set, the text expected for the
        // probe and the value at half travel; a combo row ends with the probed item index. A probe
        // must differ from the parameter's default, or checkRows sees no change when it operates
        // the control.
        return {
            toggle (first, R (8, 10, 18, 18), dsp),
            combo (first + 4, R (12, 58, 104, 20), "Waveform", R (8, 88, 112, 16), 3),
            knob (first + 1, R (120, 48, 56, 40), "Octave", R (120, 88, 56, 16), 0.0, -1.0, "-1", 0.0),
            knob (first + 2, R (176, 48, 56, 40), "Transpose", R (176, 88, 56, 16), 0.0, -7.25, "-7.25", 0.0),
            knob (first + 3, R (232, 48, 56, 40), "Phase", R (232, 88, 56, 16), 0.0, 0.25, "0.25", 0.5),
            combo (first + 5, R (292, 58, 104, 20), "Waveshaper", R (288, 88, 112, 18), 4),
            knob (first + 6, R (400, 48, 56, 40), "Shape", R (400, 88, 56, 16), 0.5, 0.8, "0.80", 0.5),
            knob (first + 7, R (456, 48, 56, 40), "Level", R (456, 88, 56, 16), 0.5, 0.1, "0.10", 0.5),
        };
    }

    // Serves both envelopes with seven consecutive ids each, 45 to 51 and 52 to 58.
    std::vector<Row> envelopeRows (int first)
    {
        // The time faders expect 1000 ms at half travel although the Release probe goes up to 9000
        // ms, so their scale has to be skewed towards short times.
        return {
            toggle (first, R (8, 11, 18, 18), dsp),
            knob (first + 1, R (8, 104, 56, 40), "Sensitivity", R (8, 144, 56, 16), 0.5, 0.9, "0.90", 0.5),
            fader (first + 2, R (64, 48, 56, 96), "Attack", R (60, 144, 64, 16), 0.0, 250.0, "250.00 ms", 1000.0),
            fader (first + 3, R (120, 48, 56, 96), "Decay", R (116, 144, 64, 16), 0.0, 1234.5, "1234.50 ms", 1000.0),
            fader (first + 4, R (176, 48, 56, 96), "Sustain", R (176, 144, 56, 16), 1.0, 0.35, "0.35", 0.5),
            fader (first + 5, R (232, 48, 56, 96), "Release", R (228, 144, 64, 16), 0.0, 9000.0, "9000.00 ms", 1000.0),
            knob (first + 6, R (288, 104, 56, 40), "Level", R (288, 144, 56, 16), 1.0, 0.4, "0.40", 0.5),
        };
    }

    // Turns a pointer to one of the processor's parameter groups into a panel factory. Panel has
    // to be named by the caller, while Group is deduced from the pointer.
    template <typename Panel, typename Group>
    std::function<std::unique_ptr<juce::Component> (MorvellaAudioProcessor&)> maker (Group MorvellaAudioProcessor::* group)
    {
        // Captures only the member pointer, so a table entry works with whichever processor the
        // fixture passes in later.
        return [group] (MorvellaAudioProcessor& p) -> std::unique_ptr<juce::Component>
        {
            // Some panels are constructed from their group alone, others need the processor too.
            // Only the matching branch is compiled; with a plain if, both calls would have to be
            // valid for every panel.
            if constexpr (std::is_constructible_v<Panel, Group&>)
                return std::make_unique<Panel> (p.*group);
            else
                return std::make_unique<Panel> (p, p.*group);
        };
    }

    std::vector<PanelCase> panelCases()
    {
        using P = MorvellaAudioProcessor;
        return {
            { "Voicing", maker<VoicingComponent> (&P::voicingParameters), R (0, 0, 128, 336), "Voicing", R (0, 8, 128, 24), 0, {
                knob (1, R (36, 48, 56, 40), "Transpose", R (36, 88, 56, 16), 0.0, -5.5, "-5.50", 0.0),
                toggle (2, R (55, 115, 18, 18), "When on, a note-on will not be retriggered even if another note-on occurs during a note-on.",
                        0xccffffff, "Legato", R (36, 144, 56, 16)),
                combo (143, R (58, 32, 66, 16), "Priority", R (2, 32, 56, 16), 2,
                       "Which held key sounds: the last pressed, the lowest, the highest or the first still held."),
                toggle (144, R (9, 115, 18, 18), "Engine. On: Clean, band-limited oscillators and envelopes that restart from their "
                        "present level. Off: Classic, the original oscillators and envelopes.", 0xccffffff, "Clean", R (0, 144, 36, 16)),
                toggle (145, R (84, 115, 18, 18),
                        "When on, an MPE controller plays: each note follows its own channel's bend, pressure and CC 74 "
                        "(lower zone on channels 2 to 16 with master channel 1 until the controller configures its zones).",
                        0xccffffff, "MPE", R (102, 116, 24, 16)),
                bar (146, R (84, 144, 40, 16), "", {}, 48.0, 24.0, "24 st",
                     "MPE Bend Range: semitones of a member channel's full bend (the controller's RPN 0 sets it too). "
                     "The master channel bends by Controller PB + and PB -."),
            } },
            { "Glide", maker<GlideComponent> (&P::glideParameters), R (0, 168, 128, 168), "Glide", R (0, 8, 128, 24), 0, {
                combo (3, R (12, 58, 104, 20), "Mode", R (8, 88, 112, 16), 1),
                knob (4, R (8, 104, 56, 40), "Time", R (4, 144, 64, 16), 0.0, 500.0, "500.00 ms", 500.0),
                toggle (5, R (65, 142, 18, 18), "When on, routes Oscillator 1 to the Glide.", red),
                toggle (6, R (83, 142, 18, 18), "When on, routes Oscillator 2 to the Glide.", orange),
                toggle (7, R (101, 142, 18, 18), "When on, routes Oscillator 3 to the Glide."),
            } },
            { "Oscillator1", maker<Oscillator1Component> (&P::oscillator1Parameters), R (128, 0, 520, 112), "Oscillator 1", R (0, 8, 520, 24), red, shapedOscillatorRows (8) },
            { "Oscillator2", maker<Oscillator2Component> (&P::oscillator2Parameters), R (128, 112, 520, 112), "Oscillator 2", R (0, 8, 520, 24), orange, shapedOscillatorRows (16) },
            { "Oscillator3", maker<Oscillator3Component> (&P::oscillator3Parameters), R (128, 224, 352, 112), "Oscillator 3", R (0, 8, 352, 24), 0, {
                toggle (24, R (8, 10, 18, 18), dsp),
                combo (28, R (12, 58, 104, 20), "Waveform", R (8, 88, 112, 16), 0),
                knob (25, R (120, 48, 56, 40), "Octave", R (120, 88, 56, 16), 0.0, 2.0, "2", 0.0),
                knob (26, R (176, 48, 56, 40), "Transpose", R (176, 88, 56, 16), 0.0, 11.99, "11.99", 0.0),
                knob (27, R (232, 48, 56, 40), "Phase", R (232, 88, 56, 16), 0.0, 0.5, "0.50", 0.5),
                knob (29, R (288, 48, 56, 40), "Level", R (288, 88, 56, 16), 0.5, 1.0, "1.00", 0.5),
            } },
            { "Oscillator4", maker<Oscillator4Component> (&P::oscillator4Parameters), R (480, 224, 168, 112), "Oscillator 4", R (0, 8, 168, 24), cyan, {
                toggle (30, R (8, 10, 18, 18), dsp),
                knob (31, R (56, 48, 56, 40), "Level", R (56, 88, 56, 16), 0.5, 0.75, "0.75", 0.5),
            } },
            { "Filter", maker<FilterComponent> (&P::filterParameters), R (648, 0, 128, 336), "Filter", R (8, 8, 128, 24), 0, {
                toggle (32, R (8, 11, 18, 18), dsp),
                combo (33, R (12, 58, 104, 20), "Type", R (8, 88, 112, 16), 3),
                knob (34, R (8, 128, 56, 40), "Cutoff", R (4, 168, 64, 16), 20000.0, 1000.0, "1000.00 Hz", 632.455),
                toggle (37, R (65, 166, 18, 18), "When on, the cutoff point follows the note number."),
                knob (35, R (8, 200, 56, 40), "Resonance", R (8, 240, 56, 16), 0.0, 0.3, "0.30", 0.5),
                knob (38, R (64, 200, 56, 40), "Mix", R (64, 240, 56, 16), 1.0, 0.3, "0.30", 0.5),
                knob (36, R (8, 272, 56, 40), "Drive", R (8, 312, 56, 16), 0.0, 12.5, "12.50 dB", 12.0),
                toggle (39, R (65, 292, 18, 18), "When on, routes Oscillator 1 to the Filter.", red),
                toggle (40, R (83, 292, 18, 18), "When on, routes Oscillator 2 to the Filter.", orange),
                toggle (41, R (101, 292, 18, 18), "When on, routes Oscillator 3 to the Filter."),
                toggle (42, R (65, 310, 18, 18), "When on, routes Oscillator 4 to the Filter.", cyan),
                toggle (43, R (83, 310, 18, 18), "When on, drive processing is performed on the filtered signal."),
            } },
            { "Output", maker<OutputComponent> (&P::outputParameters), R (776, 0, 72, 336), "Output", R (0, 8, 72, 24), 0, {
                knob (44, R (8, 164, 56, 40), "Gain", R (8, 204, 56, 16), 0.0, -6.0, "-6.00 dB", 0.0),
            } },
            { "Envelope1", maker<Envelope1Component> (&P::envelope1Parameters), R (848, 0, 352, 168), "Output Envelope", R (0, 8, 352, 24), 0, envelopeRows (45) },
            { "Envelope2", maker<Envelope2Component> (&P::envelope2Parameters), R (848, 168, 352, 168), "Envelope 2", R (0, 8, 352, 24), 0, envelopeRows (52) },
            { "Pitchwheel", maker<PitchwheelComponent> (&P::pitchwheelParameters), R (0, 336, 352, 112), "Controller", R (0, 8, 352, 16), 0, {
                bar (91, R (9, 60, 54, 16), "PB +", R (8, 88, 56, 20), 2.0, 12.5, "12.50"),
                bar (92, R (65, 60, 54, 16), "PB -", R (64, 88, 56, 16), -2.0, 7.0, "7.00"),
            } },
            { "Velocity", maker<VelocityComponent> (&P::velocityParameters), R (120, 336, 56, 112), {}, {}, 0, {
                toggle (93, R (19, 59, 18, 18), dsp, 0xccffffff, "Velocity", R (0, 88, 56, 16)),
            } },
            { "Aftertouch", maker<AftertouchComponent> (&P::aftertouchParameters), R (176, 336, 56, 112), {}, {}, 0, {
                toggle (104, R (19, 59, 18, 18), dsp, 0xccffffff, "Aftertouch", R (0, 88, 56, 16)),
            } },
            { "Controller1", maker<Controller1Component> (&P::controller1Parameters), R (232, 336, 56, 112), {}, {}, 0, {
                bar (117, R (1, 51, 54, 16), "CC#", R (0, 88, 56, 16), 0.0, 64.0, "64"),
                toggle (118, R (19, 67, 18, 18), dsp),
            } },
            { "Controller2", maker<Controller2Component> (&P::controller2Parameters), R (288, 336, 64, 112), {}, {}, 0, {
                bar (129, R (1, 51, 54, 16), "CC#", R (0, 88, 56, 16), 0.0, 127.0, "127"),
                toggle (130, R (19, 67, 18, 18), dsp),
            } },
        };
    }

    // GoogleTest builds the fixture anew for each case, so values changed by one panel's rows
    // cannot influence the next panel.
    struct ModulePanels : ::testing::TestWithParam<PanelCase>
    {
        // As a fixture member it outlives the panel, which is local to the test body.
        MorvellaAudioProcessor processor;
    };
}

TEST_P (ModulePanels, EveryControlSitsAtItsPlaceAndIsBoundBothWays)
{
    const auto& c = GetParam();
    auto panel = c.make (processor);
    // Has to come before any lookup by bounds, since setting the size is what makes JUCE call
    // resized().
    panel->setBounds (c.size);

    if (c.title.isNotEmpty())
    {
        // The title is looked up by its bounds, so one that has moved is reported as missing, and
        // the assertion stops the test before the null pointer is used.
        auto* title = childAt<CustomLabel> (*panel, c.titleBounds);
        ASSERT_NE (title, nullptr);
        EXPECT_EQ (title->getText(), c.title);
        EXPECT_FLOAT_EQ (title->getFont().getHeight(), 18.0f);
        // With an expected colour the resolved colour must match. Without one the label must not
        // set a colour of its own, so that it keeps following the look-and-feel.
        if (c.titleColour != 0)
            EXPECT_EQ (title->findColour (juce::Label::textColourId), juce::Colour (c.titleColour));
        else
            EXPECT_FALSE (title->isColourSpecified (juce::Label::textColourId));
    }

    // Toggles and combos are left at their last probed state, so the snapshot shows them changed
    // rather than at their defaults. A fatal failure in checkRows ends only that function, and the
    // snapshot is still taken.
    checkRows (processor, *panel, c.rows);
    testsupport::saveSnapshot (*panel, juce::String ("panel-") + c.name);
}

// Without the name function GoogleTest would number the cases; with it a failing test ends in the
// panel's name, such as /Glide.
INSTANTIATE_TEST_SUITE_P (AllPanels, ModulePanels, ::testing::ValuesIn (panelCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct ModulePanelEdges : ::testing::Test
{
    MorvellaAudioProcessor processor;
};

// Plain formatting with two decimals turns a value just below zero into "-0.00". The label has to
// drop that sign but keep it where the rounded number is really negative.
TEST_F (ModulePanelEdges, TransposeLabelNeverShowsMinusZero)
{
    Oscillator1Component panel (processor, processor.oscillator1Parameters);
    auto* knob = childAt<CustomSlider> (panel, R (176, 48, 56, 40));
    auto* label = childAt<CustomLabel> (panel, R (176, 88, 56, 16));
    ASSERT_TRUE (knob != nullptr && label != nullptr);

    // The label shows its value only while hovered and its name otherwise, so the hover must come
    // before the readings.
    hover (*label);
    // Parameter 10 is this oscillator's transpose, first id 8 plus 2, and -0.01 is a single step
    // below zero.
    hostSet (parameter (processor, 10), -0.01f);
    waitForRefresh();
    EXPECT_EQ (label->getText(), "-0.01");

    // A transpose holds 0.01 steps, so a value just below zero is tried on the continuous gain.
    OutputComponent output (processor.outputParameters);
    auto* gainLabel = childAt<CustomLabel> (output, R (8, 204, 56, 16));
    ASSERT_NE (gainLabel, nullptr);
    hover (*gainLabel);
    // All three round to zero at two decimals; -0.0049 lies just short of -0.005, where rounding
    // could reach -0.01.
    for (const auto gain : { -0.003f, -0.0049f, 0.0049f })
    {
        hostSet (parameter (processor, 44), gain);
        waitForRefresh();
        EXPECT_EQ (gainLabel->getText(), "0.00 dB") << gain;
    }
    // The counter-check: -0.02 survives the rounding, so removing every minus sign would fail
    // here.
    hostSet (parameter (processor, 44), -0.02f);
    waitForRefresh();
    EXPECT_EQ (gainLabel->getText(), "-0.02 dB");
}

// Typed text may be fractional or out of range while these parameters hold integers, so it has to
// be rounded and clamped instead of refused or truncated.
TEST_F (ModulePanelEdges, TypedOctavesAndControllerNumbersLandOnWholeNumbers)
{
    Oscillator1Component panel (processor, processor.oscillator1Parameters);
    auto* octaveLabel = childAt<CustomLabel> (panel, R (120, 88, 56, 16));
    ASSERT_NE (octaveLabel, nullptr);

    // 7 and -9 are held at the ends, 2 and -2. 1.6 tells rounding from truncation, which would
    // give 1. -1.5 fixes where a half goes: up to -1, as floor (-1.5 + 0.5) gives, not away from
    // zero to -2.
    const std::pair<const char*, int> octaves[] = { { "7", 2 }, { "1.6", 2 }, { "-0.4", 0 }, { "-1.5", -1 }, { "-9", -2 } };
    for (const auto& [typed, expected] : octaves)
    {
        typeInto (*octaveLabel, typed);
        EXPECT_EQ (processor.oscillator1Parameters.octave->get(), expected) << typed;
    }

    // The controller number is typed into the bar's own text box.
    Controller1Component controller (processor, processor.controller1Parameters);
    auto* bar = childAt<juce::Slider> (controller, R (1, 51, 54, 16));
    ASSERT_NE (bar, nullptr);
    // juce::Slider has no accessor for its text box, so the label is searched for among the
    // slider's children.
    juce::Label* box = nullptr;
    for (auto* child : bar->getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            box = l;
    ASSERT_NE (box, nullptr);

    // 200 and -5 stop at the ends 127 and 0, 3.7 rounds up to 4, and 64 passes unchanged.
    const std::pair<const char*, int> numbers[] = { { "200", 127 }, { "3.7", 4 }, { "-5", 0 }, { "64", 64 } };
    for (const auto& [typed, expected] : numbers)
    {
        typeInto (*box, typed);
        EXPECT_EQ (processor.controller1Parameters.ccNumber->get(), expected) << typed;
    }
}

// Switching the oscillator off and selecting the first waveshaper item must neither grey out nor
// hide anything in the panel.
TEST_F (ModulePanelEdges, NoControlDependsOnAnother)
{
    Oscillator1Component panel (processor, processor.oscillator1Parameters);
    // This call takes the normalised value from 0 to 1, whereas hostSet below takes the
    // parameter's own units, here an item index.
    parameter (processor, 8).setValueNotifyingHost (0.0f);
    hostSet (parameter (processor, 13), 0.0f);
    waitForRefresh();

    // isVisible reads the component's own flag, so it works although the panel is not on screen.
    // The labels are children too and are checked with the controls.
    for (auto* child : panel.getChildren())
        EXPECT_TRUE (child->isEnabled() && child->isVisible());
}

TEST_F (ModulePanelEdges, SwitchParametersReadOnFromHalfWay)
{
    FilterComponent panel (processor, processor.filterParameters);
    auto* keyfollow = childAt<juce::DrawableButton> (panel, R (65, 166, 18, 18));
    ASSERT_NE (keyfollow, nullptr);

    auto& p = parameter (processor, 37);
    p.setValueNotifyingHost (0.49f);
    waitForRefresh();
    EXPECT_FALSE (keyfollow->getToggleState());
    p.setValueNotifyingHost (0.5f);
    waitForRefresh();
    EXPECT_TRUE (keyfollow->getToggleState());
}

// A combo that answered a host change with a write of its own would send the host an edit no user
// made, which could end up in recorded automation.
TEST_F (ModulePanelEdges, AHostChoiceChangeSelectsTheItemWithoutWritingBack)
{
    Oscillator1Component panel (processor, processor.oscillator1Parameters);
    auto* box = childAt<juce::ComboBox> (panel, R (12, 58, 104, 20));
    ASSERT_NE (box, nullptr);

    // Counts every parameter notification the processor sends while the listener is attached.
    struct Counter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++count; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int count = 0;
    } counter;

    // The order matters: the host's change comes before the listener is added and is not counted,
    // while the refresh runs with it attached, so a write-back would be.
    hostSet (parameter (processor, 12), 3.0f);
    processor.addListener (&counter);
    waitForRefresh();
    // The processor keeps only a pointer to the local counter, so it is detached before the
    // counter goes out of scope.
    processor.removeListener (&counter);

    // Needed beside the count: a panel that ignored the host altogether would also write nothing
    // back.
    EXPECT_EQ (box->getSelectedItemIndex(), 3);
    EXPECT_EQ (counter.count, 0);
}
