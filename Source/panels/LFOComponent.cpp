#include "panels/LFOComponent.h"

using R = juce::Rectangle<int>;
using C = ControlEntry;

namespace
{
    // Indexed by rate row, in steps of about 100 / 29: row 15 is near 51.72 and listed as 51.73.
    // With fewer entries than numRows the rest would silently become 0.
    constexpr double typedRateValues[NoteValues::numRows] = {
        0.0, 3.46, 6.91, 10.35, 13.8, 17.24, 20.7, 24.14, 27.6, 31.04, 34.49, 37.94, 41.39, 44.84, 48.28,
        51.73, 55.18, 58.63, 62.08, 65.53, 68.98, 72.42, 75.87, 79.32, 82.77, 86.22, 89.67, 93.11, 96.56 };

    // In fade-in row order, from "1/64t" to "16 bars".
    constexpr double typedFadeInValues[NoteValues::numRows] = {
        344.83, 689.66, 1034.48, 1379.31, 1724.13, 2068.97, 2413.78, 2758.62, 3103.44, 3448.27, 3793.1,
        4137.93, 4482.75, 4827.59, 5172.41, 5517.23, 5862.07, 6206.89, 6551.71, 6896.55, 7241.38, 7586.21,
        7931.02, 8275.85, 8620.68, 8965.52, 9310.34, 9655.16, 10000.0 };

    // Both Frequency knobs return here on a double-click; it lies in the "1/4" row.
    constexpr auto frequencyFreeReturn = 51.7303734;
}

// Row 0 is valid and also holds 0.0, so the result alone does not tell a bad row from the first
// one.
double LFOComponent::typedRateValue (int row) noexcept
{
    return juce::isPositiveAndBelow (row, NoteValues::numRows) ? typedRateValues[row] : 0.0;
}

// A row outside the table gives 0.0, the value that "Off" sets; the first real row is already
// 344.83.
double LFOComponent::typedFadeInValue (int row) noexcept
{
    return juce::isPositiveAndBelow (row, NoteValues::numRows) ? typedFadeInValues[row] : 0.0;
}

LFOComponent::LFOComponent (MorvellaAudioProcessor& p, LFOParameters& g)
    : processor (p), parameters (g)
{
    // The order of the entries matters: control() fetches them by row constants such as
    // pulsewidthRow and freeFrequencyRow, which have to follow any insertion or move.
    buildControls ({ "LFO", R (0, 8, 128, 24), std::nullopt, rightEdge, {
        C::power (g.power, R (8, 11, 18, 18)),
        C::combo ("Waveform", g.waveform, R (12, 58, 104, 20), R (8, 88, 112, 16)),
        C::rotary ("Pulsewidth", g.pulsewidth, R (8, 128, 56, 40), R (8, 168, 56, 16)).returns (0.5),
        C::rotary ("Frequency", g.frequency, R (8, 200, 56, 40), R (8, 240, 56, 16)).skew (10.0).returns (frequencyFreeReturn).shows (ValueFormat::twoDecimals, " Hz"),
        C::rotary ("Frequency", g.frequency, R (8, 200, 56, 40), R (8, 240, 56, 16)).of (SliderClass::rate).skew (51.72).returns (frequencyFreeReturn).shows (ValueFormat::rateNote),
        C::rotary ("Fade In", g.fadeIn, R (8, 272, 56, 40), R (4, 312, 64, 16)).skew (1000.0).returns (0.0).shows (ValueFormat::twoDecimals, " ms"),
        C::rotary ("Fade In", g.fadeIn, R (8, 272, 56, 40), R (8, 312, 56, 16)).of (SliderClass::fadeIn).returns (0.0).shows (ValueFormat::fadeInNote),
        C::rotary ("Level", g.level, R (64, 200, 56, 40), R (64, 240, 56, 16)).returns (0.5),
        C::toggle (Picture::quarternote, g.synchronize, R (65, 310, 18, 18), "When on, the LFO synchronizes with the BPM."),
        C::toggle (Picture::reset, g.reset, R (83, 310, 18, 18), "When on, the LFO phase is reset when the input signal exceeds the threshold."),
        C::boxedRotary (g.resetPoint, R (8, 24, 56, 56)).labelled ("Reset Point", R (8, 8, 56, 16)).returns (0.0).inside (popUpContent)
            .colour (juce::Slider::textBoxTextColourId, juce::Colour (0xff9f9f9f))
            .colour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x10242424))
            .colour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x01001700)),
        C::combo ("Amplitude", g.amplitudeType, R (68, 24, 104, 20), R (64, 8, 112, 16)).inside (popUpContent),
    } });

    auto normal = makeTintedPicture (Picture::upArrow, Tints::off);
    auto over = makeTintedPicture (Picture::upArrow, Tints::on);
    popUpButton.setImages (normal.get(), over.get());
    popUpButton.setClickingTogglesState (false);
    popUpButton.setTooltip ("Specify the reset position and amplitude type.");
    popUpButton.addListener (&popUpButtonListener);
    addAndMakeVisible (popUpButton);

    popUpContent.setBounds (0, 0, 184, 88);

    // Comes last, since it positions the button and reaches into the controls built above.
    resized();
}

// Both pop-up pointers read null once the box has been dismissed, in which case the two blocks are
// skipped.
LFOComponent::~LFOComponent()
{
    // An open call-out must never show the container after it is gone: detach it and close
    // the box before the members go.
    if (auto* viewport = popUpViewport.getComponent())
        viewport->setViewedComponent (nullptr, false);

    if (auto* box = popUp.getComponent())
    {
        // Hidden at once, because ending the modal state deletes the box only later, from the
        // message loop.
        box->setVisible (false);
        box->exitModalState (0);
    }

    popUpButton.removeListener (&popUpButtonListener);
}

void LFOComponent::resized()
{
    ControlPanel::resized();
    popUpButton.setBounds (101, 310, 18, 18);
    updatePulsewidthName();
    swapMode();
    // The labels take the name at once: an editor opened on the Random wave reads "Glide" from
    // its first paint, not from the first refresh tick.
    refreshLabels();
}

void LFOComponent::openResetPopUp()
{
    auto viewport = std::make_unique<juce::Viewport> (juce::String());
    viewport->setBounds (0, 0, 184, 88);
    // The false leaves ownership with this component: the container is a member and must survive
    // the viewport to be shown again next time.
    viewport->setViewedComponent (&popUpContent, false);

    ControlPanel::resized();   // the pop-up controls' bounds inside the container
    popUpContent.setBounds (0, 0, 184, 88);

    // Taken before the move below, which leaves the local pointer empty. The box has no parent, so
    // its target area is given in screen coordinates.
    popUpViewport = viewport.get();
    popUp = &juce::CallOutBox::launchAsynchronously (std::move (viewport), popUpButton.getScreenBounds(), nullptr);
}

// Changes the name only; callers follow with refreshLabels() to bring it to the screen.
void LFOComponent::updatePulsewidthName()
{
    // The Random waveform uses this control as its glide between random steps.
    const auto random = juce::roundToInt (parameters.waveform->getIndex()) == 5;
    auto& pulsewidth = control (pulsewidthRow);
    setControlName (pulsewidth, random ? "Glide" : "Pulsewidth");
}

// Sliders and labels switch together, as the two versions lie on top of each other and would
// otherwise both be drawn.
void LFOComponent::swapMode()
{
    const auto synchronised = parameters.synchronize->get();

    for (auto row : { freeFrequencyRow, freeFadeInRow })
    {
        control ((size_t) row).slider->setVisible (! synchronised);
        control ((size_t) row).label->setVisible (! synchronised);
    }

    for (auto row : { syncFrequencyRow, syncFadeInRow })
    {
        control ((size_t) row).slider->setVisible (synchronised);
        control ((size_t) row).label->setVisible (synchronised);
    }
}

void LFOComponent::refresh()
{
    refreshControls();
    swapMode();
    updatePulsewidthName();
    refreshLabels();
}

// Finds a value that still belongs to the row after snapping and rounding. If a row runs from 10
// to 20 and the listed 10 ends up stored as 9.9999, it would show the previous row's name; the
// middle, 15, is then used instead.
double LFOComponent::valueInsideRow (const Control& c, double listed, juce::Range<double> row) const
{
    // Where the value lands: snapped by the slider, then stored by the parameter as a float.
    auto* parameter = c.entry.parameter.get();
    const juce::NormalisableRange<double> sliderRange (c.slider->getMinimum(), c.slider->getMaximum(), c.slider->getInterval());
    const auto stored = [&] (double v)
    {
        const auto snapped = (float) sliderRange.snapToLegalValue (v);
        // The trip through 0 to 1 repeats the rounding the parameter applies, so the test sees the
        // value that will be read back.
        return (double) parameter->convertFrom0to1 (parameter->convertTo0to1 (snapped));
    };

    // The range includes its start but not its end: a value exactly on the end belongs to the next
    // row.
    if (row.contains (stored (listed)))
        return listed;

    // A row open at the top has no middle. A nominal width of 0.02 puts it just above the start:
    // 100 gives 100.01.
    const auto end = std::isfinite (row.getEnd()) ? row.getEnd() : row.getStart() + 0.02;
    const auto middle = sliderRange.snapToLegalValue ((row.getStart() + end) * 0.5);
    // If the middle misses the row as well, for instance when the slider's steps are coarser than
    // the row, the listed value stands.
    return row.contains (stored (middle)) ? middle : listed;
}

// Turns text typed into a label into a slider value. For the two note formats an unknown name
// leaves the value alone, and the early returns keep such text from reaching the general handling
// in ControlPanel.
void LFOComponent::applyLabelText (Control& c, const juce::String& text)
{
    if (c.entry.format == ValueFormat::rateNote)
    {
        const auto row = NoteValues::rateRowNamed (text);
        if (row >= 0)
            c.slider->setValue (valueInsideRow (c, typedRateValue (row), NoteValues::rateInterval (row)), juce::sendNotificationSync);
        return;
    }

    if (c.entry.format == ValueFormat::fadeInNote)
    {
        // Handled ahead of the lookup because "Off" stands for zero, which is not in the fade-in
        // table.
        if (text == "Off")
        {
            c.slider->setValue (0.0, juce::sendNotificationSync);
            return;
        }

        const auto row = NoteValues::fadeInRowNamed (text);
        if (row >= 0)
            c.slider->setValue (valueInsideRow (c, typedFadeInValue (row), NoteValues::fadeInInterval (row)), juce::sendNotificationSync);
        return;
    }

    ControlPanel::applyLabelText (c, text);
}
