#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/PluginProcessor.h"
#include "editor/presets/PresetBar.h"
#include "lookandfeel/WindowLookAndFeelUI.h"

// The editor's bottom-right corner: host tempo, the instrument's name, the preset bar, the
// factory reset (">> Init") and the About box.
class InformationComponent : public juce::Component,
                             private juce::Slider::Listener,
                             private juce::ComboBox::Listener,
                             private juce::Button::Listener,
                             private juce::Timer
{
public:
    InformationComponent (MorvellaAudioProcessor&,
                          VoicingParameters&, GlideParameters&,
                          Oscillator1Parameters&, Oscillator2Parameters&, Oscillator3Parameters&, Oscillator4Parameters&,
                          FilterParameters&, OutputParameters&, Envelope1Parameters&, Envelope2Parameters&,
                          LFOParameters&, PitchwheelParameters&, VelocityParameters&, AftertouchParameters&,
                          Controller1Parameters&, Controller2Parameters&);
    ~InformationComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // ">> Init": every parameter back to its factory value, then a nudge for the host's display.
    void restoreFactoryDefaults();

    // Defined in the source file and built during static initialisation, so other static
    // initialisers can't rely on it being ready.
    static const juce::String aboutTitle;
    static const juce::String aboutMessage;

    // Static, as the text depends on the given tempo alone.
    static juce::String tempoText (float bpm);

    PresetBar& getPresetBar() noexcept { return presetBar; }

    // Starts the 50 ms tempo refresh again from now (see ControlPanel::restartRefreshTimer).
    void restartRefreshTimer();

private:
    // Nothing here registers with a slider or combo box; the empty bodies exist because the
    // listener interfaces declare these methods pure virtual.
    void sliderValueChanged (juce::Slider*) override {}
    void comboBoxChanged (juce::ComboBox*) override {}
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    // Only assigns values; restoreFactoryDefaults() adds the calls that tell the processor.
    void assignFactoryDefaults();

    // Also supplies the note priority parameters, which have no reference of their own below.
    MorvellaAudioProcessor& processor;
    VoicingParameters& voicingParameters;
    GlideParameters& glideParameters;
    Oscillator1Parameters& oscillator1Parameters;
    Oscillator2Parameters& oscillator2Parameters;
    Oscillator3Parameters& oscillator3Parameters;
    Oscillator4Parameters& oscillator4Parameters;
    FilterParameters& filterParameters;
    OutputParameters& outputParameters;
    Envelope1Parameters& envelope1Parameters;
    Envelope2Parameters& envelope2Parameters;
    LFOParameters& lfoParameters;
    PitchwheelParameters& pitchwheelParameters;
    VelocityParameters& velocityParameters;
    AftertouchParameters& aftertouchParameters;
    Controller1Parameters& controller1Parameters;
    Controller2Parameters& controller2Parameters;

    SharedWindowLookAndFeel windowLookAndFeel;   // ahead of every font of the panel
    juce::Label tempoLabel, nameLabel;
    // Built from the processor in the constructor's initialiser list, so that reference must be
    // valid by then.
    PresetBar presetBar;
    juce::TextButton initButton { ">> Init" };
    juce::DrawableButton aboutButton { "About", juce::DrawableButton::ImageFitted };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InformationComponent)
};
