#pragma once

#include "parameters/Parameters.h"
#include "widgets/ControlPanel.h"

class MorvellaAudioProcessor;

// The six pages of modulation amounts. Pages of layout P (Envelope 2, Velocity, Controller 1)
// and layout Q (LFO, Aftertouch, Controller 2) each bind control k to the k-th parameter of
// their source's destination block, whatever that parameter is called.

PanelEntries makeDestinationsLayoutP (const juce::String& title, DestinationsP&);
PanelEntries makeDestinationsLayoutQ (const juce::String& title, DestinationsQ&);

class EnvelopeDestinationsComponent : public ControlPanel
{
public:
    EnvelopeDestinationsComponent (MorvellaAudioProcessor&, Envelope2Parameters&);

private:
    MorvellaAudioProcessor& processor;
    Envelope2Parameters& parameters;
};

class VelocityDestinationsComponent : public ControlPanel
{
public:
    VelocityDestinationsComponent (MorvellaAudioProcessor&, VelocityParameters&);

private:
    MorvellaAudioProcessor& processor;
    VelocityParameters& parameters;
};

class Controller1DestinationsComponent : public ControlPanel
{
public:
    Controller1DestinationsComponent (MorvellaAudioProcessor&, Controller1Parameters&);

private:
    MorvellaAudioProcessor& processor;
    Controller1Parameters& parameters;
};

class LFODestinationsComponent : public ControlPanel
{
public:
    LFODestinationsComponent (MorvellaAudioProcessor&, LFOParameters&);

private:
    MorvellaAudioProcessor& processor;
    LFOParameters& parameters;
};

class AftertouchDestinationsComponent : public ControlPanel
{
public:
    AftertouchDestinationsComponent (MorvellaAudioProcessor&, AftertouchParameters&);

private:
    MorvellaAudioProcessor& processor;
    AftertouchParameters& parameters;
};

class Controller2DestinationsComponent : public ControlPanel
{
public:
    Controller2DestinationsComponent (MorvellaAudioProcessor&, Controller2Parameters&);

private:
    MorvellaAudioProcessor& processor;
    Controller2Parameters& parameters;
};
