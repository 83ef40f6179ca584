#pragma once

#include "parameters/Parameters.h"
#include "widgets/ControlPanel.h"

// A forward declaration is enough because the panels store just a reference; the .cpp file
// includes the full class.
class MorvellaAudioProcessor;

// The module panels other than the LFO's. Each is its table of controls, handed to the
// shared ControlPanel body; panels that differ only in title or group share one table.

class VoicingComponent : public ControlPanel
{
public:
    // The processor is needed here for more than storage: the note priority choice is bound to a
    // group that belongs to it.
    VoicingComponent (MorvellaAudioProcessor&, VoicingParameters&);

private:
    MorvellaAudioProcessor& processor;
    VoicingParameters& parameters;
};

class GlideComponent : public ControlPanel
{
public:
    // Explicit, so that a parameter group is not silently converted to a panel.
    explicit GlideComponent (GlideParameters&);

private:
    GlideParameters& parameters;
};

class Oscillator1Component : public ControlPanel
{
public:
    Oscillator1Component (MorvellaAudioProcessor&, Oscillator1Parameters&);

private:
    MorvellaAudioProcessor& processor;
    // The reference keeps the concrete group type, although the shared table reaches the members
    // by name through a template.
    Oscillator1Parameters& parameters;
};

class Oscillator2Component : public ControlPanel
{
public:
    Oscillator2Component (MorvellaAudioProcessor&, Oscillator2Parameters&);

private:
    MorvellaAudioProcessor& processor;
    Oscillator2Parameters& parameters;
};

class Oscillator3Component : public ControlPanel
{
public:
    Oscillator3Component (MorvellaAudioProcessor&, Oscillator3Parameters&);

private:
    MorvellaAudioProcessor& processor;
    Oscillator3Parameters& parameters;
};

class Oscillator4Component : public ControlPanel
{
public:
    Oscillator4Component (MorvellaAudioProcessor&, Oscillator4Parameters&);

private:
    MorvellaAudioProcessor& processor;
    Oscillator4Parameters& parameters;
};

class FilterComponent : public ControlPanel
{
public:
    FilterComponent (MorvellaAudioProcessor&, FilterParameters&);

private:
    MorvellaAudioProcessor& processor;
    FilterParameters& parameters;
};

class OutputComponent : public ControlPanel
{
public:
    explicit OutputComponent (OutputParameters&);

private:
    OutputParameters& parameters;
};

class Envelope1Component : public ControlPanel
{
public:
    // The group is passed on as EnvelopeControls, the type that the shared envelope table takes.
    Envelope1Component (MorvellaAudioProcessor&, Envelope1Parameters&);

private:
    MorvellaAudioProcessor& processor;
    Envelope1Parameters& parameters;
};

class Envelope2Component : public ControlPanel
{
public:
    Envelope2Component (MorvellaAudioProcessor&, Envelope2Parameters&);

private:
    MorvellaAudioProcessor& processor;
    Envelope2Parameters& parameters;
};

// The pitch-wheel panel spans the whole modulation-source block; the four source panels lie
// in front of its right part.
class PitchwheelComponent : public ControlPanel
{
public:
    PitchwheelComponent (MorvellaAudioProcessor&, PitchwheelParameters&);

private:
    MorvellaAudioProcessor& processor;
    PitchwheelParameters& parameters;
};

class VelocityComponent : public ControlPanel
{
public:
    // Only the power switch of this group is shown here; the amounts belong to the destination
    // pages.
    VelocityComponent (MorvellaAudioProcessor&, VelocityParameters&);

private:
    MorvellaAudioProcessor& processor;
    VelocityParameters& parameters;
};

class AftertouchComponent : public ControlPanel
{
public:
    AftertouchComponent (MorvellaAudioProcessor&, AftertouchParameters&);

private:
    MorvellaAudioProcessor& processor;
    AftertouchParameters& parameters;
};

class Controller1Component : public ControlPanel
{
public:
    Controller1Component (MorvellaAudioProcessor&, Controller1Parameters&);

private:
    MorvellaAudioProcessor& processor;
    Controller1Parameters& parameters;
};

class Controller2Component : public ControlPanel
{
public:
    // Takes its own group type, so the two controller panels cannot be given each other's
    // parameters by mistake.
    Controller2Component (MorvellaAudioProcessor&, Controller2Parameters&);

private:
    MorvellaAudioProcessor& processor;
    Controller2Parameters& parameters;
};
