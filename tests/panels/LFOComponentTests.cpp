/*
 * Drives the LFO panel through its child controls and checks the parameters behind them, and the
 * reverse. Frequency and fade-in each have two knobs on one stored value, one that speaks in note
 * names for the synchronised LFO and one in numbers for the free LFO, and only the matching pair
 * is visible. A new processor starts synchronised, so tests that need the free pair on show switch
 * parameter 75 off first. Host changes reach the controls after waitForRefresh, whereas typed text
 * and knob moves are read back from the parameter at once.
 */
#include "PanelTable.h"
#include "panels/LFOComponent.h"

using namespace paneltest;
using namespace widgettest;

namespace
{
    // Member order matters: the panel and the parameter references are initialised from the
    // processor, so it has to be declared first, and it is then destroyed last.
    struct LFOPanel : ::testing::Test
    {
        MorvellaAudioProcessor processor;
        LFOComponent panel { processor, processor.lfoParameters };
        juce::RangedAudioParameter& frequency = parameter (processor, 72);
        juce::RangedAudioParameter& fadeIn = parameter (processor, 73);
        juce::RangedAudioParameter& synchronize = parameter (processor, 75);

        // Child rectangles are relative to the panel, so the offset of 1200 does not enter into
        // the lookups below.
        LFOPanel() { panel.setBounds (1200, 0, 128, 336); }

        // Both pairs occupy the same rectangles, so the requested type alone decides whether the
        // synchronised or the free knob is found.
        StringToValueSlider& syncFrequency()         { return *childAt<StringToValueSlider> (panel, R (8, 200, 56, 40)); }
        StringToValueSliderForFadeIn& syncFadeIn()   { return *childAt<StringToValueSliderForFadeIn> (panel, R (8, 272, 56, 40)); }
        CustomSlider& freeFrequency()                { return *childAt<CustomSlider> (panel, R (8, 200, 56, 40)); }
        CustomSlider& freeFadeIn()                   { return *childAt<CustomSlider> (panel, R (8, 272, 56, 40)); }

        // The free and the synchronised label of a control share one place.
        CustomLabel& labelOf (juce::Slider& slider)
        {
            // The two labels are also of the same type, so a lookup by bounds could not tell them
            // apart. The controls table pairs each label with its slider, and the slider's address
            // identifies the entry.
            auto& controls = panel.getControls();
            for (auto& c : controls)
                if (c.slider == &slider)
                    return *c.label;
            // There is no label to return a reference to, so an unknown slider ends the running
            // test with a failure.
            throw std::runtime_error ("no label");
        }

        // Goes from the stored value to its row and on to the name without reading the label, so
        // typed text is judged by what reached the parameter.
        juce::String rateText()   { return NoteValues::rateName (NoteValues::rateRow (plain (frequency))); }
        juce::String fadeInText() { return formatValue (plain (fadeIn), ValueFormat::fadeInNote, {}); }
    };
}

TEST_F (LFOPanel, ControlsSitAtTheirPlacesAndAreBoundBothWays)
{
    // IDs 72 and 73 are left out because each has two knobs in one place; their free knobs are
    // checked after the switch below.
    checkRows (processor, panel, {
        toggle (69, R (8, 11, 18, 18), dsp),
        combo (70, R (12, 58, 104, 20), "Waveform", R (8, 88, 112, 16), 4),
        knob (71, R (8, 128, 56, 40), "Pulsewidth", R (8, 168, 56, 16), 0.5, 0.3, "0.30", 0.5),
        knob (74, R (64, 200, 56, 40), "Level", R (64, 240, 56, 16), 0.5, 0.2, "0.20", 0.5),
        toggle (75, R (65, 310, 18, 18), "When on, the LFO synchronizes with the BPM."),
        toggle (76, R (83, 310, 18, 18), "When on, the LFO phase is reset when the input signal exceeds the threshold."),
    });

    // The free set, shown once the LFO runs free.
    hostSet (synchronize, 0.0f);
    waitForRefresh();
    checkRows (processor, panel, {
        knob (72, R (8, 200, 56, 40), "Frequency", R (8, 240, 56, 16), 51.73, 2.5, "2.50 Hz", 10.0),
        knob (73, R (8, 272, 56, 40), "Fade In", R (4, 312, 64, 16), 0.0, 1500.0, "1500.00 ms", 1000.0),
    });

    auto* popUpButton = childAt<juce::DrawableButton> (panel, R (101, 310, 18, 18));
    ASSERT_NE (popUpButton, nullptr);
    EXPECT_FALSE (popUpButton->getClickingTogglesState());
    EXPECT_EQ (popUpButton->getTooltip(), "Specify the reset position and amplitude type.");
    // The same white at two opacities: 0x66 is 102 of 255, or 40 %, at rest, and 0xcc is 204 of
    // 255, or 80 %, under the mouse.
    EXPECT_EQ (overlayOf (popUpButton->getNormalImage()), juce::Colour (0x66ffffff));
    EXPECT_EQ (overlayOf (popUpButton->getOverImage()), juce::Colour (0xccffffff));

    testsupport::saveSnapshot (panel, "panel-LFO");
}

TEST_F (LFOPanel, ShowsOnlyTheControlSetThatMatchesSynchronize)
{
    waitForRefresh();
    EXPECT_TRUE (syncFrequency().isVisible() && syncFadeIn().isVisible());
    EXPECT_TRUE (labelOf (syncFrequency()).isVisible() && labelOf (syncFadeIn()).isVisible());
    EXPECT_FALSE (freeFrequency().isVisible() || freeFadeIn().isVisible());
    EXPECT_FALSE (labelOf (freeFrequency()).isVisible() || labelOf (freeFadeIn()).isVisible());

    // Both sets keep the same stored value: 51.73 reads "1/4" synchronised and 51.73 Hz free.
    hover (syncFrequency());
    hover (freeFrequency());
    hover (syncFadeIn());
    hover (freeFadeIn());
    // Hovering makes a label show its value in place of its name. The hidden pair was hovered too,
    // so its labels already show values when the switch below brings them into view.
    waitForRefresh();
    EXPECT_EQ (labelOf (syncFrequency()).getText(), "1/4");
    EXPECT_EQ (labelOf (syncFadeIn()).getText(), "Off");

    hostSet (synchronize, 0.0f);
    waitForRefresh();
    EXPECT_TRUE (freeFrequency().isVisible() && freeFadeIn().isVisible());
    EXPECT_FALSE (syncFrequency().isVisible() || syncFadeIn().isVisible());
    EXPECT_EQ (labelOf (freeFrequency()).getText(), "51.73 Hz");
    EXPECT_EQ (labelOf (freeFadeIn()).getText(), "0.00 ms");
    // Both knobs follow one parameter, so the hidden one has to keep up as well.
    EXPECT_DOUBLE_EQ (freeFrequency().getValue(), syncFrequency().getValue());

    // A fade-in between 0 and 0.01 (only a host can set it) is in no row: an empty text.
    hostSet (synchronize, 1.0f);
    // setValueNotifyingHost takes a normalised value from 0 to 1, hence the conversion.
    fadeIn.setValueNotifyingHost (fadeIn.convertTo0to1 (0.005f));
    waitForRefresh();
    // Confirms that the value really lies in the gap. Had it been snapped to 0, the label would
    // read "Off" and the last check would be about another case.
    ASSERT_GT (plain (fadeIn), 0.0f);
    ASSERT_LT (plain (fadeIn), 0.01f);
    EXPECT_EQ (labelOf (syncFadeIn()).getText(), "");
}

TEST_F (LFOPanel, PulsewidthReadsGlideForTheRandomWaveform)
{
    auto* label = childAt<CustomLabel> (panel, R (8, 168, 56, 16));
    ASSERT_NE (label, nullptr);

    // The list enters 5, leaves it and comes back, so the name is seen to change both ways; 4 is
    // the direct neighbour that must keep the usual name.
    const std::pair<int, const char*> cases[] = { { 5, "Glide" }, { 4, "Pulsewidth" }, { 0, "Pulsewidth" }, { 5, "Glide" } };
    for (const auto& [waveform, name] : cases)
    {
        hostSet (parameter (processor, 70), (float) waveform);
        waitForRefresh();
        EXPECT_EQ (label->getText(), name) << waveform;
    }

    // While hovered it shows the value as usual.
    hover (*label);
    waitForRefresh();
    // The last case left the waveform at 5, so this shows that hovering replaces "Glide" too. 0.5
    // is the untouched default.
    EXPECT_EQ (label->getText(), "0.50");
}

TEST (LFOPanelLayout, PulsewidthNameIsSetWhenThePanelIsLaidOut)
{
    // No message loop runs here, so no refresh tick can set the name: only the layout does.
    for (const auto& [waveform, name] : { std::pair<int, const char*> { 5, "Glide" }, { 0, "Pulsewidth" } })
    {
        MorvellaAudioProcessor processor;
        // Set before the panel is built, so its first layout already has to choose the name.
        hostSet (parameter (processor, 70), (float) waveform);
        LFOComponent panel (processor, processor.lfoParameters);
        panel.setBounds (1200, 0, 128, 336);

        auto* label = childAt<CustomLabel> (panel, R (8, 168, 56, 16));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), juce::String (name)) << waveform;

        // A waveform changed while the panel exists shows with the next layout as well.
        hostSet (parameter (processor, 70), waveform == 5 ? 0.0f : 5.0f);
        // One pixel less in height is deliberate: JUCE calls resized only when the size changes,
        // so repeating the same bounds would lay nothing out.
        panel.setBounds (1200, 0, 128, 335);
        EXPECT_EQ (label->getText(), juce::String (waveform == 5 ? "Pulsewidth" : "Glide")) << waveform;
    }
}

TEST_F (LFOPanel, EveryTypedNoteNameLandsInItsOwnRow)
{
    auto& rateLabel = labelOf (syncFrequency());
    auto& fadeLabel = labelOf (syncFadeIn());

    // A round trip for each row: the name is typed, stored as a number, and the number is looked
    // up again. A stored value that rounds across the edge of its row would come back as the
    // neighbour's name.
    for (int row = 0; row < NoteValues::numRows; ++row)
    {
        const juce::String rateName = NoteValues::rateName (row);
        typeInto (rateLabel, rateName);
        EXPECT_EQ (rateText(), rateName) << "frequency " << plain (frequency);

        const juce::String fadeName = NoteValues::fadeInName (row);
        typeInto (fadeLabel, fadeName);
        EXPECT_EQ (fadeInText(), fadeName) << "fade in " << plain (fadeIn);
    }

    // Afterwards the label shows the typed name, not its neighbour's: "1/2t" is on a row boundary.
    typeInto (rateLabel, "1/2t");
    // Without the hover the label would return to "Frequency" at the next refresh.
    hover (syncFrequency());
    waitForRefresh();
    EXPECT_EQ (rateLabel.getText(), "1/2t");
}

TEST_F (LFOPanel, TypedNamesSetTheListedValues)
{
    auto& rateLabel = labelOf (syncFrequency());
    typeInto (rateLabel, "1/4");
    EXPECT_NEAR (plain (frequency), 51.73, 1e-3);
    typeInto (rateLabel, "1/4t");
    EXPECT_NEAR (plain (frequency), 58.63, 1e-3);
    typeInto (rateLabel, "16 bars");
    EXPECT_NEAR (plain (frequency), 0.01, 1e-6);   // the range start, still "16 bars"

    auto& fadeLabel = labelOf (syncFadeIn());
    typeInto (fadeLabel, "1/4");
    EXPECT_NEAR (plain (fadeIn), 4827.59, 1e-2);
    typeInto (fadeLabel, "Off");
    EXPECT_EQ (plain (fadeIn), 0.0f);
    typeInto (fadeLabel, "16 bars");
    // The longest note lies at opposite ends of the two ranges: the start for frequency, the top
    // for fade-in.
    EXPECT_NEAR (plain (fadeIn), 10000.0, 1e-2);
}

TEST_F (LFOPanel, TextThatIsNoNameChangesNothing)
{
    auto& rateLabel = labelOf (syncFrequency());
    hostSet (frequency, 20.0f);
    waitForRefresh();
    // Read back from the parameter, because 20 passes through the normalised range and the
    // comparisons below are exact.
    const auto before = plain (frequency);

    // Names must match exactly: a trailing space or a capital T is enough to reject one, "Off"
    // belongs to the fade-in only, and a bare number is not a name. If "50" were taken as a
    // number, the value would visibly leave 20.
    for (const auto* typed : { "1/4 ", "1/4T", "50", "Off", "", "1 Bar" })
    {
        typeInto (rateLabel, typed);
        EXPECT_EQ (plain (frequency), before) << "'" << typed << "'";
    }

    auto& fadeLabel = labelOf (syncFadeIn());
    // A value other than 0 is needed here, or "off" being accepted as "Off" would go unnoticed.
    hostSet (fadeIn, 3000.0f);
    waitForRefresh();
    const auto fadeBefore = plain (fadeIn);
    for (const auto* typed : { "off", "100", "1/64T" })
    {
        typeInto (fadeLabel, typed);
        EXPECT_EQ (plain (fadeIn), fadeBefore) << "'" << typed << "'";
    }

    // The next refresh puts the name back.
    waitForRefresh();
    EXPECT_EQ (rateLabel.getText(), "Frequency");
}

TEST_F (LFOPanel, FreeLabelsStillReadNumbers)
{
    hostSet (synchronize, 0.0f);
    waitForRefresh();
    // These labels write to the same parameters as the note labels but parse numbers: the unit is
    // ignored, 2.345 is rounded to 2.35, and 99999 stops at the top of the range, 10000.
    typeInto (labelOf (freeFrequency()), "2.345 Hz");
    EXPECT_NEAR (plain (frequency), 2.35, 1e-4);
    typeInto (labelOf (freeFadeIn()), "99999");
    EXPECT_NEAR (plain (fadeIn), 10000.0, 1e-2);
}

TEST_F (LFOPanel, DoubleClickOnEitherFrequencyKnobReturnsToAQuarterNote)
{
    // The casts give the two knob types a common pointer type, which the braced list needs.
    for (juce::Slider* slider : { static_cast<juce::Slider*> (&syncFrequency()), static_cast<juce::Slider*> (&freeFrequency()) })
    {
        // Moved away before each double click; otherwise the second knob would start at 51.73 and
        // its check would prove nothing.
        hostSet (frequency, 3.0f);
        waitForRefresh();
        doubleClick (*slider);
        EXPECT_NEAR (plain (frequency), 51.73, 1e-3);
        EXPECT_EQ (rateText(), "1/4");
    }

    hostSet (fadeIn, 3000.0f);
    waitForRefresh();
    doubleClick (syncFadeIn());
    EXPECT_EQ (plain (fadeIn), 0.0f);
}

TEST_F (LFOPanel, PopUpControlsLiveInTheContainerAndStayBound)
{
    auto& content = panel.getPopUpContent();
    EXPECT_EQ (content.getBounds(), R (0, 0, 184, 88));

    checkRows (processor, content, {
        combo (78, R (68, 24, 104, 20), "Amplitude", R (64, 8, 112, 16), 1),
    });

    // Reset Point is looked up as a plain slider and has its own text box, so its label, colours
    // and binding are checked by hand here and not as a knob row.
    auto* resetPoint = childAt<juce::Slider> (content, R (8, 24, 56, 56));
    ASSERT_NE (resetPoint, nullptr);
    auto* label = childAt<CustomLabel> (content, R (8, 8, 56, 16));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Reset Point");
    EXPECT_EQ (resetPoint->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (resetPoint->findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x01001700));

    // A synchronous notification runs the slider's listeners before setValue returns, so the
    // parameter can be read straight away. The opposite direction, below, has to wait for a
    // refresh.
    resetPoint->setValue (0.33, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain (parameter (processor, 77)), 0.33f);

    hostSet (parameter (processor, 77), 0.75f);
    waitForRefresh();
    EXPECT_DOUBLE_EQ (resetPoint->getValue(), 0.75);

    doubleClick (*resetPoint);
    EXPECT_FLOAT_EQ (plain (parameter (processor, 77)), 0.0f);
}

// A call-out box is a desktop window: these need a display (run under xvfb-run).
TEST (LFOPanelPopUp, OpensACallOutAndClosesItWhenThePanelGoes)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";

    installQuietX11ErrorHandler();
    MorvellaAudioProcessor processor;
    // Held by pointer so that it can be destroyed halfway through, while the processor it was
    // built on lasts until the end of the test.
    auto panel = std::make_unique<LFOComponent> (processor, processor.lfoParameters);
    panel->setBounds (1200, 0, 128, 336);
    panel->addToDesktop (0);
    panel->setVisible (true);

    panel->openResetPopUp();
    testsupport::pumpMessages (100);
    // The box is deleted during the test. A SafePointer turns null when that happens, where a raw
    // pointer would be left dangling.
    juce::Component::SafePointer<juce::CallOutBox> box (panel->getOpenPopUp());
    ASSERT_NE (box.getComponent(), nullptr);
    EXPECT_TRUE (box->isShowing());
    // The container sits three levels below the box. Climbing from it to the box shows that the
    // panel's own container is on display and not a second copy.
    EXPECT_EQ (panel->getPopUpContent().getParentComponent()->getParentComponent()->getParentComponent(), box.getComponent());

    auto* resetPoint = childAt<juce::Slider> (panel->getPopUpContent(), R (8, 24, 56, 56));
    ASSERT_NE (resetPoint, nullptr);
    resetPoint->setValue (0.6, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain (parameter (processor, 77)), 0.6f);

    // The panel goes while the box is open: the box must close and never show the container again.
    panel.reset();
    // The message loop gets time to finish the closing before the box is looked at. Null then
    // means that the box was deleted; merely hiding it would leave the pointer set.
    testsupport::pumpMessages (100);
    EXPECT_EQ (box.getComponent(), nullptr);
}
