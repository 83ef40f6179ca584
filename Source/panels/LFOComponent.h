#pragma once

#include "parameters/Parameters.h"
#include "widgets/ControlPanel.h"

class MorvellaAudioProcessor;

// The LFO's own controls. Frequency and Fade In exist twice, once in hertz and milliseconds
// and once in note values; only the set matching "LFO | Synchronize" is visible. A push
// button opens a call-out with the reset point and the amplitude type.
class LFOComponent : public ControlPanel
{
public:
    LFOComponent (MorvellaAudioProcessor&, LFOParameters&);
    ~LFOComponent() override;

    void resized() override;

    // Row indices of the control table.
    enum Row
    {
        powerRow, waveformRow, pulsewidthRow, freeFrequencyRow, syncFrequencyRow, freeFadeInRow,
        syncFadeInRow, levelRow, synchronizeRow, resetRow, resetPointRow, amplitudeTypeRow
    };

    juce::DrawableButton& getPopUpButton() noexcept { return popUpButton; }
    juce::Component& getPopUpContent() noexcept { return popUpContent; }
    juce::CallOutBox* getOpenPopUp() const noexcept { return popUp.getComponent(); }

    void openResetPopUp();

    // The value a typed note name sets: the listed one, or one strictly inside the row where
    // the listed value would not read back in its own row.
    static double typedRateValue (int row) noexcept;
    static double typedFadeInValue (int row) noexcept;  // row -1 is "Off"

private:
    void refresh() override;
    void applyLabelText (Control&, const juce::String& text) override;

    void swapMode();
    void updatePulsewidthName();
    double valueInsideRow (const Control&, double listed, juce::Range<double> row) const;

    MorvellaAudioProcessor& processor;
    LFOParameters& parameters;

    // The call-out's content; a member, so each click shows the same controls.
    juce::Component popUpContent;
    juce::DrawableButton popUpButton { {}, juce::DrawableButton::ImageFitted };
    juce::Component::SafePointer<juce::CallOutBox> popUp;
    juce::Component::SafePointer<juce::Viewport> popUpViewport;

    struct PopUpButtonListener : juce::Button::Listener
    {
        explicit PopUpButtonListener (LFOComponent& o) : owner (o) {}
        void buttonClicked (juce::Button*) override { owner.openResetPopUp(); }
        LFOComponent& owner;
    } popUpButtonListener { *this };
};
