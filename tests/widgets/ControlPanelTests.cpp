#include <gtest/gtest.h>

#include "widgets/ControlPanel.h"
#include "WidgetTestHelpers.h"

using namespace widgettest;
using R = juce::Rectangle<int>;
using C = ControlEntry;

namespace
{
    // A panel with one control of each kind, over real parameters.
    class TestPanel : public ControlPanel
    {
    public:
        explicit TestPanel (MorvellaAudioProcessor& p)
        {
            auto& osc = p.oscillator1Parameters;
            // The order of these entries is what the accessors below and the control numbers in
            // the tests rely on: 0 to 3 are sliders, 4 is the button, 5 the combo box. Inserting
            // an entry in the middle shifts them all.
            buildControls ({ "Test", R (0, 8, 300, 24), std::nullopt, rightEdge | bottomEdge, {
                C::rotary ("Shape", osc.shape, R (0, 48, 56, 40), R (0, 88, 56, 16)).returns (0.5),
                C::rotary ("Octave", osc.octave, R (56, 48, 56, 40), R (56, 88, 56, 16)).range (-2.0, 2.0, 1.0).shows (ValueFormat::integer),
                C::rotary ("Cutoff", p.filterParameters.cutoff, R (112, 48, 56, 40), R (112, 88, 56, 16)).skew (632.455).returns (20000.0).shows (ValueFormat::twoDecimals, " Hz"),
                C::vertical ("Attack", p.envelope1Parameters.attack, R (168, 48, 56, 96), R (168, 144, 56, 16)).skew (1000.0).shows (ValueFormat::twoDecimals, " ms"),
                C::power (osc.power, R (8, 10, 18, 18)),
                C::combo ("Waveform", osc.waveform, R (12, 150, 104, 20), R (8, 170, 112, 16)),
            } });
        }

        // The cast to a reference throws std::bad_cast if the control's slider is of another type,
        // so a wrong type ends the test instead of passing unnoticed.
        CustomSlider& slider (int i)  { return dynamic_cast<CustomSlider&> (*getControls()[(size_t) i].slider); }
        CustomLabel& label (int i)    { return *getControls()[(size_t) i].label; }
        juce::DrawableButton& power() { return *getControls()[4].button; }
        juce::ComboBox& combo()       { return *getControls()[5].comboBox; }
    };

    struct PanelFixture : ::testing::Test
    {
        // Declared before the panel because the panel is built from it, and because members are
        // destroyed in reverse: the panel goes while the parameters it is bound to still exist.
        MorvellaAudioProcessor processor;
        TestPanel panel { processor };
        // Looked up by parameter number, not by position in the processor's list; a number that no
        // parameter has throws while the fixture is being built.
        juce::RangedAudioParameter& shape = parameter (processor, 14);
        juce::RangedAudioParameter& octave = parameter (processor, 9);
        juce::RangedAudioParameter& cutoff = parameter (processor, 34);
        juce::RangedAudioParameter& attack = parameter (processor, 47);

        // One tick of the refresh, without waiting for the timer.
        void tick() { waitForRefresh(); }
    };

    struct FormatCase { double value; ValueFormat format; const char* suffix; const char* text; };
}

TEST (ValueFormats, ReadAsThePanelsShowThem)
{
    // The rows sit on the edges of each rule. With nearZero, -0.0049 loses its minus sign while
    // -0.01 keeps it. The integer format rounds, so 1.6 reads 2. A fade-in of 0.005 lies between
    // "Off" and the first note length and gives an empty text, whereas exactly 0 reads "Off".
    const FormatCase cases[] = {
        { 0.5, ValueFormat::twoDecimals, "", "0.50" },
        { 12.0, ValueFormat::twoDecimals, "", "12.00" },
        { 37.5, ValueFormat::twoDecimals, " %", "37.50 %" },
        { 632.455, ValueFormat::twoDecimals, " Hz", "632.46 Hz" },
        { -0.003, ValueFormat::twoDecimals, "", "-0.00" },   // why the near-zero rule exists
        { -0.003, ValueFormat::nearZero, "", "0.00" },
        { -0.0049, ValueFormat::nearZero, " dB", "0.00 dB" },
        { 0.0049, ValueFormat::nearZero, " dB", "0.00 dB" },
        { -0.01, ValueFormat::nearZero, "", "-0.01" },
        { -6.02, ValueFormat::nearZero, " dB", "-6.02 dB" },
        { -2.0, ValueFormat::integer, "", "-2" },
        { 1.6, ValueFormat::integer, "", "2" },
        { 127.0, ValueFormat::integer, "", "127" },
        { 51.73, ValueFormat::rateNote, "", "1/4" },
        { 0.01, ValueFormat::rateNote, "", "16 bars" },
        { 0.0, ValueFormat::fadeInNote, "", "Off" },
        { 0.005, ValueFormat::fadeInNote, "", "" },
        { 344.83, ValueFormat::fadeInNote, "", "1/64" },
        { 10000.0, ValueFormat::fadeInNote, "", "16 bars" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatValue (c.value, c.format, c.suffix), juce::String (c.text)) << "value " << c.value;
}

TEST (BoundParameters, WriteEachKindAsThePanelsDo)
{
    MorvellaAudioProcessor processor;
    auto& osc = processor.oscillator1Parameters;

    const BoundParameter octave (osc.octave);
    octave.write (1.9);    // truncated, not rounded
    EXPECT_EQ (osc.octave->get(), 1);
    octave.write (-1.9);
    // Truncation goes towards zero on both sides: -1.9 becomes -1, where rounding down would give
    // -2.
    EXPECT_EQ (osc.octave->get(), -1);

    const BoundParameter waveform (osc.waveform);
    waveform.write (3.0);
    EXPECT_EQ (osc.waveform->getIndex(), 3);
    // Choices are read and written as their index, not as the normalised value, which would be 1.0
    // for this last of four waveforms.
    EXPECT_EQ (waveform.read(), 3.0);

    const BoundParameter power (osc.power);
    power.write (0.0);
    EXPECT_FALSE (osc.power->get());
    EXPECT_EQ (power.read(), 0.0);

    // A raw 0.5 counts as on, 0.49 as off.
    osc.power->setValueNotifyingHost (0.5f);
    EXPECT_EQ (power.read(), 1.0);
    osc.power->setValueNotifyingHost (0.49f);
    EXPECT_EQ (power.read(), 0.0);

    const BoundParameter cutoff (processor.filterParameters.cutoff);
    // The limits are in plain units, here hertz, so a slider can take them over unconverted.
    EXPECT_EQ (cutoff.range(), juce::Range<double> (20.0, 20000.0));
}

TEST_F (PanelFixture, BuildsEachKindWithTheConventionalSetUp)
{
    // The tests' tick waits 120 ms, which leaves room for this interval; a much slower refresh
    // would make the tests that depend on a tick fail.
    EXPECT_EQ (panel.getRefreshInterval(), 50);
    ASSERT_NE (panel.getTitleLabel(), nullptr);
    EXPECT_EQ (panel.getTitleLabel()->getText(), "Test");
    EXPECT_FLOAT_EQ (panel.getTitleLabel()->getFont().getHeight(), 18.0f);
    EXPECT_FALSE (panel.getTitleLabel()->isEditableOnSingleClick());

    auto& knob = panel.slider (0);
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (knob.getRange(), juce::Range<double> (0.0, 1.0));
    // This step decides what typed and host values snap to in the tests below, for example 0.737
    // to 0.74.
    EXPECT_DOUBLE_EQ (knob.getInterval(), 0.01);
    EXPECT_EQ (knob.findColour (juce::Slider::thumbColourId), juce::Colour (0x01001300));
    EXPECT_EQ (knob.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xff9f9f9f));
    EXPECT_EQ (knob.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0x109f9f9f));
    EXPECT_NE (dynamic_cast<CustomSliderUI*> (&knob.getLookAndFeel()), nullptr);

    auto& label = panel.label (0);
    EXPECT_TRUE (label.isEditableOnSingleClick());
    EXPECT_FALSE (label.isEditableOnDoubleClick());
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 10.5f);
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);

    // The cutoff knob's middle is 632.455 Hz, not the parameter's own skew.
    EXPECT_NEAR (panel.slider (2).proportionOfLengthToValue (0.5), 632.455, 0.01);

    auto& fader = panel.slider (3);
    EXPECT_EQ (fader.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (fader.findColour (juce::Slider::trackColourId), juce::Colour (0xff9f9f9f));
    EXPECT_EQ (fader.findColour (juce::Slider::backgroundColourId), juce::Colour (0x109f9f9f));
    // Half the fader's travel must land on the skew midpoint given in the entry, 1000 ms, wherever
    // the parameter's own range has its middle.
    EXPECT_NEAR (fader.proportionOfLengthToValue (0.5), 1000.0, 0.01);

    EXPECT_TRUE (panel.power().getClickingTogglesState());
    EXPECT_EQ (panel.power().getTooltip(), "When on, DSP is performed.");
    EXPECT_TRUE (panel.power().getToggleState());   // "Oscillator 1 | Power" defaults on

    auto& box = panel.combo();
    EXPECT_EQ (box.getNumItems(), 4);
    EXPECT_EQ (box.getItemText (3), "Square");
    // Item ids start at 1 because JUCE keeps 0 for "nothing selected", while item indexes and the
    // parameter's choice index start at 0.
    EXPECT_EQ (box.getItemId (0), 1);
    EXPECT_EQ (box.getSelectedItemIndex(), 2);       // "Sawtooth"
    EXPECT_NE (dynamic_cast<CustomComboBoxUI*> (&box.getLookAndFeel()), nullptr);
}

TEST_F (PanelFixture, LabelShowsValueWhileTheMouseIsOverTheControlOrTheLabel)
{
    hostSet (shape, 0.37f);
    hostSet (attack, 250.0f);
    tick();
    // The value has changed but nothing is hovered, so the label must still show the control's
    // name.
    EXPECT_EQ (panel.label (0).getText(), "Shape");

    // Calls the component's mouse handler directly, so no real pointer is involved; the label's
    // text changes only at the next tick.
    hover (panel.slider (0));
    tick();
    EXPECT_EQ (panel.label (0).getText(), "0.37");

    unhover (panel.slider (0));
    tick();
    EXPECT_EQ (panel.label (0).getText(), "Shape");

    // Over the label itself, with the control's unit.
    hover (panel.label (3));
    tick();
    EXPECT_EQ (panel.label (3).getText(), "250.00 ms");
    unhover (panel.label (3));

    hover (panel.slider (1));
    hostSet (octave, -2.0f);
    tick();
    EXPECT_EQ (panel.label (1).getText(), "-2");
}

TEST_F (PanelFixture, EditingALabelSuspendsItsRefresh)
{
    hover (panel.slider (0));
    hostSet (shape, 0.2f);
    tick();
    ASSERT_EQ (panel.label (0).getText(), "0.20");

    // Opened while the label reads 0.20. The host change and the end of the hover that follow
    // would each alter the text if the refresh did not leave an edited label alone.
    panel.label (0).showEditor();
    ASSERT_TRUE (panel.label (0).isBeingEdited());
    hostSet (shape, 0.8f);
    unhover (panel.slider (0));
    tick();
    EXPECT_EQ (panel.label (0).getText(), "0.20");
    EXPECT_DOUBLE_EQ (panel.slider (0).getValue(), 0.8);   // the knob itself still follows

    // Passing true discards the editor's contents, so nothing is typed in; the next tick then
    // finds the label free and puts the name back.
    panel.label (0).hideEditor (true);
    tick();
    EXPECT_EQ (panel.label (0).getText(), "Shape");
}

TEST_F (PanelFixture, TypedNumbersSetTheSliderAndThroughItTheParameter)
{
    // The control number picks both the panel's slider and the entry in the params array, so the
    // two must stay in the same order.
    struct Case { int control; const char* typed; double expected; };
    const Case cases[] = {
        { 0, "0.737", 0.74 },    // snapped to 0.01
        { 0, "7", 1.0 },         // clamped
        { 0, "-3", 0.0 },
        { 0, "0.25 and more", 0.25 },
        { 0, "loud", 0.0 },      // no number reads 0
        { 1, "7", 2.0 },
        { 1, "1.6", 2.0 },
        { 1, "-0.4", 0.0 },
        { 2, "10", 20.0 },
        { 2, "1234.567", 1234.57 },
    };

    juce::RangedAudioParameter* params[] = { &shape, &octave, &cutoff };

    for (const auto& c : cases)
    {
        // Start away from the expected value, so a write is visible.
        hostSet (*params[c.control], c.expected > 0.5 ? params[c.control]->getNormalisableRange().start : params[c.control]->getNormalisableRange().end);
        // Brings the slider to the starting value too. A JUCE slider reports only changes: after
        // "7" has left Octave at 2, typing "1.6" would again give 2, send nothing, and leave the
        // parameter at the -2 just set.
        tick();

        typeInto (panel.label (c.control), c.typed);
        EXPECT_NEAR (panel.slider (c.control).getValue(), c.expected, 1e-9) << c.typed;
        // Looser than the slider's tolerance because the parameter holds a float and is converted
        // through the 0 to 1 scale and back.
        EXPECT_NEAR (plain (*params[c.control]), c.expected, 1e-3) << c.typed;
    }
}

TEST_F (PanelFixture, HostChangesReachEveryControlWithinOneRefresh)
{
    hostSet (shape, 0.66f);
    hostSet (octave, 1.0f);
    // Parameters 8 and 12 are the ones behind the power button and the waveform box; zero means
    // off and the first choice.
    parameter (processor, 8).setValueNotifyingHost (0.0f);
    hostSet (parameter (processor, 12), 0.0f);
    tick();

    // The parameter's float 0.66 widens to about 0.66000003; the exact match holds because the
    // slider snaps it to its 0.01 step.
    EXPECT_DOUBLE_EQ (panel.slider (0).getValue(), 0.66);
    EXPECT_DOUBLE_EQ (panel.slider (1).getValue(), 1.0);
    EXPECT_FALSE (panel.power().getToggleState());
    EXPECT_EQ (panel.combo().getSelectedItemIndex(), 0);

    // Refreshing writes nothing back.
    EXPECT_FLOAT_EQ (plain (shape), 0.66f);
}

TEST_F (PanelFixture, ControlsWriteTheirParameters)
{
    // Synchronous notification runs the slider's listeners before the call returns, so the
    // parameter can be checked on the next line without running the message loop.
    panel.slider (0).setValue (0.42, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain (shape), 0.42f);

    panel.slider (1).setValue (-1.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.oscillator1Parameters.octave->get(), -1);

    panel.combo().setSelectedItemIndex (3, juce::sendNotificationSync);
    EXPECT_EQ (processor.oscillator1Parameters.waveform->getIndex(), 3);

    panel.power().triggerClick();
    testsupport::pumpMessages (20);   // clicks are delivered through the message loop
    // Power starts on, so a single click has to switch it off.
    EXPECT_FALSE (processor.oscillator1Parameters.power->get());
}

TEST_F (PanelFixture, DoubleClickOrAltClickReturnsTheKnob)
{
    hostSet (shape, 0.9f);
    hostSet (cutoff, 100.0f);
    tick();

    doubleClick (panel.slider (0));
    EXPECT_FLOAT_EQ (plain (shape), 0.5f);

    doubleClick (panel.slider (2));
    // The return value comes from the entry's returns() setting, here the top of the cutoff range.
    EXPECT_FLOAT_EQ (plain (cutoff), 20000.0f);

    // Moved away again because the double click has already put Shape at 0.5; without this the
    // Alt-click check would pass even if the click did nothing.
    hostSet (shape, 0.9f);
    tick();
    altClick (panel.slider (0));
    EXPECT_FLOAT_EQ (plain (shape), 0.5f);
}

TEST_F (PanelFixture, PaintsDividersAndSetsTheDefaultLookAndFeel)
{
    panel.setSize (300, 200);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

    // Right edge from 25 % to 75 % of the height; bottom edge from 25 % to 75 % of the width.
    EXPECT_EQ (image.getPixelAt (299, 100).getAlpha(), 0x10);
    EXPECT_EQ (image.getPixelAt (299, 40).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (200, 199).getAlpha(), 0x10);
    EXPECT_EQ (image.getPixelAt (60, 199).getAlpha(), 0);

    // While a panel exists the default is the window's look, with its own typeface whatever
    // the machine has installed (tests/lookandfeel has the typeface's own checks).
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_NE (dynamic_cast<WindowLookAndFeelUI*> (&lookAndFeel), nullptr);
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (12.0f))->getName(), "Liberation Sans");

    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), juce::Colour (0xff9f9f9f));
    EXPECT_EQ (lookAndFeel.findColour (juce::DrawableButton::backgroundOnColourId), juce::Colour (0x01004012));

    testsupport::saveSnapshot (panel, "control-panel");
}
