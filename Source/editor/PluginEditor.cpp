#include "PluginEditor.h"
#include "../PluginProcessor.h"

MorvellaAudioProcessorEditor::MorvellaAudioProcessorEditor (MorvellaAudioProcessor& p)
    : AudioProcessorEditor (p),
      processor (p),
      voicingComponent (p, p.voicingParameters),
      glideComponent (p.glideParameters),
      oscillator1Component (p, p.oscillator1Parameters),
      oscillator2Component (p, p.oscillator2Parameters),
      oscillator3Component (p, p.oscillator3Parameters),
      oscillator4Component (p, p.oscillator4Parameters),
      filterComponent (p, p.filterParameters),
      outputComponent (p.outputParameters),
      envelope1Component (p, p.envelope1Parameters),
      envelope2Component (p, p.envelope2Parameters),
      lfoComponent (p, p.lfoParameters),
      pitchwheelComponent (p, p.pitchwheelParameters),
      velocityComponent (p, p.velocityParameters),
      aftertouchComponent (p, p.aftertouchParameters),
      controller1Component (p, p.controller1Parameters),
      controller2Component (p, p.controller2Parameters),
      leftSideDestinationsComponent (p, p.envelope2Parameters, p.velocityParameters, p.controller1Parameters),
      rightSideDestinationsComponent (p, p.lfoParameters, p.aftertouchParameters, p.controller2Parameters),
      informationComponent (p, p.voicingParameters, p.glideParameters, p.oscillator1Parameters, p.oscillator2Parameters,
                            p.oscillator3Parameters, p.oscillator4Parameters, p.filterParameters, p.outputParameters,
                            p.envelope1Parameters, p.envelope2Parameters, p.lfoParameters, p.pitchwheelParameters,
                            p.velocityParameters, p.aftertouchParameters, p.controller1Parameters, p.controller2Parameters),
      scopeComponent (p.getScopeSampleQueue()),
      keyboardComponent (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard),
      tooltipWindow (this, 700)
{
    setSize (width, height);

    for (auto* child : std::initializer_list<juce::Component*> {
             &voicingComponent, &glideComponent, &oscillator1Component, &oscillator2Component, &oscillator3Component,
             &oscillator4Component, &filterComponent, &outputComponent, &envelope1Component, &envelope2Component,
             &lfoComponent, &pitchwheelComponent, &velocityComponent, &aftertouchComponent, &controller1Component,
             &controller2Component, &leftSideDestinationsComponent, &rightSideDestinationsComponent,
             &informationComponent, &scopeComponent, &keyboardComponent })
        addAndMakeVisible (child);

    keyboardComponent.setKeyWidth (24.0f);
    synchroniseRefreshTimers();
}

void MorvellaAudioProcessorEditor::synchroniseRefreshTimers()
{
    // Each panel started its 50 ms timer at the end of its own constructor, a few
    // milliseconds apart, so left alone they would wake the message thread two dozen times per
    // period. Restarted here, at one instant, they are due together and run in one pass.
    std::function<void (juce::Component&)> restartWithin = [&restartWithin] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* panel = dynamic_cast<ControlPanel*> (child))
                panel->restartRefreshTimer();
            restartWithin (*child);
        }
    };
    restartWithin (*this);

    leftSideDestinationsComponent.restartRefreshTimer();
    rightSideDestinationsComponent.restartRefreshTimer();
    informationComponent.restartRefreshTimer();
}

MorvellaAudioProcessorEditor::~MorvellaAudioProcessorEditor() = default;

void MorvellaAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff292929));

    // The band of module panels is a shade darker than the source row and keyboard below.
    g.setColour (juce::Colour (0xff272727));
    g.fillRect (0, 0, getWidth(), 336);
}

void MorvellaAudioProcessorEditor::resized()
{
    voicingComponent.setBounds (0, 0, 128, 336);
    glideComponent.setBounds (0, 168, 128, 168);
    oscillator1Component.setBounds (128, 0, 520, 112);
    oscillator2Component.setBounds (128, 112, 520, 112);
    oscillator3Component.setBounds (128, 224, 352, 112);
    oscillator4Component.setBounds (480, 224, 168, 112);
    filterComponent.setBounds (648, 0, 128, 336);
    outputComponent.setBounds (776, 0, 72, 336);
    envelope1Component.setBounds (848, 0, 352, 168);
    envelope2Component.setBounds (848, 168, 352, 168);
    lfoComponent.setBounds (1200, 0, 128, 336);
    pitchwheelComponent.setBounds (0, 336, 352, 112);
    velocityComponent.setBounds (120, 336, 56, 112);
    aftertouchComponent.setBounds (176, 336, 56, 112);
    controller1Component.setBounds (232, 336, 56, 112);
    controller2Component.setBounds (288, 336, 64, 112);
    leftSideDestinationsComponent.setBounds (352, 336, 408, 112);
    rightSideDestinationsComponent.setBounds (760, 336, 408, 112);
    informationComponent.setBounds (1168, 336, 160, 192);
    scopeComponent.setBounds (1176, 360, 144, 80);
    keyboardComponent.setBounds (8, 448, 1152, 80);
}
