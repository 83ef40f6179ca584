#include "editor/InformationComponent.h"
#include "editor/PluginEditor.h"
#include "widgets/ControlPanel.h"

#include "parameters/ParameterCatalogue.h"

#include "widgets/Pictures.h"

const juce::String InformationComponent::aboutTitle = "Morvella 0.9.1";
const juce::String InformationComponent::aboutMessage = "Design and code: the Morvella developers, https://morvella.org";

namespace
{
const juce::Colour labelTextColour (0xff9f9f9f);

// The catalogue holds every default as a float in the parameter's own units, not normalised to
// 0..1; the overloads below turn it into a bool, an index or an integer.
float catalogueDefault (const juce::RangedAudioParameter& parameter)
{
    return ParameterCatalogue::entry (Parameters::parameterNumber (parameter)).defaultValue;
}

// The reset restores the catalogue's defaults as any restore does, so that a switch a host
// had left at 0.3 reads exactly off afterwards, and a value already held is not sent again.
void assignDefault (juce::RangedAudioParameter* p) { Parameters::setPlainValue (*p, catalogueDefault (*p)); }

template <typename Group>
void assignGroupDefaults (Group& group)
{
    // The generic lambda keeps each pointer's concrete type, which picks the matching
    // assignDefault at compile time. A parameter type without an overload fails to compile instead
    // of being skipped.
    group.forEach ([] (auto* p) { assignDefault (p); });
}

void setUpLabel (juce::Label& label, const juce::String& text, float fontHeight)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (fontHeight));
    label.setJustificationType (juce::Justification::centredRight);
    label.setEditable (false, false, false);
}

}

// Keeps references to the parameter groups and copies nothing, so the processor that owns them has
// to outlive this panel.
InformationComponent::InformationComponent (MorvellaAudioProcessor& p,
                                            VoicingParameters& voicing, GlideParameters& glide,
                                            Oscillator1Parameters& oscillator1, Oscillator2Parameters& oscillator2,
                                            Oscillator3Parameters& oscillator3, Oscillator4Parameters& oscillator4,
                                            FilterParameters& filter, OutputParameters& output,
                                            Envelope1Parameters& envelope1, Envelope2Parameters& envelope2,
                                            LFOParameters& lfo, PitchwheelParameters& pitchwheel,
                                            VelocityParameters& velocity, AftertouchParameters& aftertouch,
                                            Controller1Parameters& controller1, Controller2Parameters& controller2)
    : processor (p),
      voicingParameters (voicing), glideParameters (glide),
      oscillator1Parameters (oscillator1), oscillator2Parameters (oscillator2),
      oscillator3Parameters (oscillator3), oscillator4Parameters (oscillator4),
      filterParameters (filter), outputParameters (output),
      envelope1Parameters (envelope1), envelope2Parameters (envelope2),
      lfoParameters (lfo), pitchwheelParameters (pitchwheel),
      velocityParameters (velocity), aftertouchParameters (aftertouch),
      controller1Parameters (controller1), controller2Parameters (controller2),
      presetBar (p)
{
    // Filled in at once, so the label shows a tempo before the first timer tick.
    setUpLabel (tempoLabel, tempoText (getHostBpm()), 10.5f);
    setUpLabel (nameLabel, "Morvella", 18.0f);

    // Alpha 1 of 255: the button has no visible body, only its text.
    initButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x01000100));
    initButton.setColour (juce::TextButton::textColourOffId, labelTextColour);
    initButton.setClickingTogglesState (false);
    initButton.setTooltip ("Restore state to factory default.");
    initButton.addListener (this);

    const auto normal = makeTintedPicture (Picture::information, Tints::off);
    const auto over = makeTintedPicture (Picture::information, Tints::on);
    // DrawableButton makes its own copies of the images, so both pictures may go when the
    // constructor ends.
    aboutButton.setImages (normal.get(), over.get());
    aboutButton.setClickingTogglesState (true);
    aboutButton.setTooltip ("About Morvella ...");
    aboutButton.addListener (this);

    for (auto* child : std::initializer_list<juce::Component*> { &tempoLabel, &presetBar, &nameLabel, &initButton, &aboutButton })
        addAndMakeVisible (child);

    restartRefreshTimer();
}

InformationComponent::~InformationComponent()
{
    // Members are destroyed before the Timer base class, so the timer is stopped here, while the
    // label and preset bar it updates still exist.
    stopTimer();
    initButton.removeListener (this);
    aboutButton.removeListener (this);
}

juce::String InformationComponent::tempoText (float bpm)
{
    // Always two decimals: 120 gives "120.00 BPM", so the text keeps its shape as the tempo moves.
    return juce::String (bpm, 2) + " BPM";
}

void InformationComponent::paint (juce::Graphics& g)
{
    // The title colours of the oscillator 1, 2 and 4 panels.
    g.setColour (juce::Colour (0xffe74c3c));
    // The three squares are drawn from right to left and touch: they start at 116, 98 and 80, each
    // 18 wide, and the first ends at 134, where the About button begins.
    g.fillRect (116, 174, 18, 18);
    g.setColour (juce::Colour (0xfff39c12));
    g.fillRect (98, 174, 18, 18);
    g.setColour (juce::Colour (0xff00c3e3));
    g.fillRect (80, 174, 18, 18);

    // The editor-wide defaults every panel sets, so whichever paints first has them in place.
    ControlPanel::applyDefaultLookAndFeelSettings();
}

void InformationComponent::resized()
{
    tempoLabel.setBounds (96, 8, 64, 16);
    presetBar.setBounds (0, 134, 152, 16);
    nameLabel.setBounds (0, 150, 152, 24);
    initButton.setBounds (96, 110, 56, 18);
    aboutButton.setBounds (134, 174, 18, 18);
}

void InformationComponent::timerCallback()
{
    // A Label repaints only when its text differs, so a steady tempo costs no redraw.
    tempoLabel.setText (tempoText (getHostBpm()), juce::dontSendNotification);
    presetBar.refresh();
}

void InformationComponent::buttonClicked (juce::Button* button)
{
    if (button == &aboutButton)
    {
        // The framework deletes the box when it is answered; the window then takes the keys back.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, aboutTitle, aboutMessage, "Close", nullptr,
                                                juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<InformationComponent> (this)] (int)
                                                {
                                                    if (safe != nullptr)
                                                        if (auto* editor = safe->findParentComponentOfClass<MorvellaAudioProcessorEditor>())
                                                            editor->takeKeyboardFocusBack();
                                                }));
    }
    else if (button == &initButton)
    {
        restoreFactoryDefaults();
    }
}

void InformationComponent::restoreFactoryDefaults()
{
    // Goes first, so that the processor hears of the initialised preset when the parameters
    // already hold their defaults.
    assignFactoryDefaults();
    processor.presetInitialised();
    processor.changeProgramName (0, {});
}

void InformationComponent::assignFactoryDefaults()
{
    assignGroupDefaults (voicingParameters);
    assignGroupDefaults (glideParameters);
    assignGroupDefaults (oscillator1Parameters);
    assignGroupDefaults (oscillator2Parameters);
    assignGroupDefaults (oscillator3Parameters);
    assignGroupDefaults (oscillator4Parameters);
    assignGroupDefaults (filterParameters);
    assignGroupDefaults (outputParameters);
    assignGroupDefaults (envelope1Parameters);
    assignGroupDefaults (envelope2Parameters);

    // The LFO has always been reset in this order, with the reset point set twice.
    auto& lfo = lfoParameters;
    assignDefault (lfo.power);
    assignDefault (lfo.waveform);
    assignDefault (lfo.pulsewidth);
    assignDefault (lfo.frequency);
    assignDefault (lfo.level);
    assignDefault (lfo.resetPoint);
    assignDefault (lfo.fadeIn);
    assignDefault (lfo.synchronize);
    assignDefault (lfo.reset);
    assignDefault (lfo.resetPoint);
    assignDefault (lfo.amplitudeType);
    lfo.forEachDestination ([] (auto* p) { assignDefault (p); });

    assignGroupDefaults (pitchwheelParameters);
    assignGroupDefaults (velocityParameters);
    assignGroupDefaults (aftertouchParameters);
    assignGroupDefaults (controller1Parameters);
    assignGroupDefaults (controller2Parameters);
    assignGroupDefaults (processor.appendedVoicingParameters);
}

void InformationComponent::restartRefreshTimer()
{
    // Starting a running JUCE timer resets its countdown, which lets the editor bring this panel
    // into step with the others.
    startTimer (ControlPanel::refreshIntervalMs);
}
