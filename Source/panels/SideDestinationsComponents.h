#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "parameters/Parameters.h"

class MorvellaAudioProcessor;

// Shows one of three destination pages with arrows to step between them. The page index
// lives in the processor, so the editor reopens on the pages last chosen; it is read back
// from the saved state only until it has been applied once.
class SideDestinationsComponent : public juce::Component,
                                  private juce::Slider::Listener,
                                  private juce::ComboBox::Listener,
                                  private juce::Button::Listener,
                                  private juce::Timer
{
public:
    ~SideDestinationsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Starts the 50 ms timer again from now (see ControlPanel::restartRefreshTimer).
    void restartRefreshTimer();

    int getCurrentPage() const noexcept { return currentPage; }
    juce::Viewport& getViewport (int page) noexcept { return viewports[(size_t) page]; }
    juce::Component* getPage (int page) noexcept { return viewports[(size_t) page].getViewedComponent(); }

    enum Arrow { nextFromPage0, backFromPage1, nextFromPage1, backFromPage2 };
    juce::DrawableButton& getArrow (Arrow arrow) noexcept { return arrows[(size_t) arrow]; }

protected:
    struct Setup
    {
        int side;                              // 0 left, 1 right, as the processor counts
        std::array<juce::String, 4> tooltips;  // in arrow order
        int dividers;
    };

    SideDestinationsComponent (MorvellaAudioProcessor&, Setup, std::array<std::unique_ptr<juce::Component>, 3> pages);

private:
    void timerCallback() override;
    void sliderValueChanged (juce::Slider*) override {}
    void comboBoxChanged (juce::ComboBox*) override {}
    void buttonClicked (juce::Button*) override;

    int readPageFromState() const;
    void applyVisibility (int page);

    MorvellaAudioProcessor& processor;
    Setup setup;

    std::array<juce::DrawableButton, 4> arrows {{
        { {}, juce::DrawableButton::ImageFitted }, { {}, juce::DrawableButton::ImageFitted },
        { {}, juce::DrawableButton::ImageFitted }, { {}, juce::DrawableButton::ImageFitted } }};
    std::array<juce::Viewport, 3> viewports;
    int currentPage = 0;
    bool applied = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SideDestinationsComponent)
};

class LeftSideDestinationsComponent : public SideDestinationsComponent
{
public:
    LeftSideDestinationsComponent (MorvellaAudioProcessor&, Envelope2Parameters&, VelocityParameters&, Controller1Parameters&);
};

class RightSideDestinationsComponent : public SideDestinationsComponent
{
public:
    RightSideDestinationsComponent (MorvellaAudioProcessor&, LFOParameters&, AftertouchParameters&, Controller2Parameters&);
};
