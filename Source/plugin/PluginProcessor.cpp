#include "plugin/PluginProcessor.h"

#include <cmath>
#include "plugin/OutputGuard.h"
#include "parameters/ParameterCatalogue.h"
#include "parameters/SafeXml.h"
#include "presets/PresetLibrary.h"
#include "editor/PluginEditor.h"
#include "editor/UserSettings.h"
#include "engine/HostTempo.h"
#include "engine/Sound.h"
#include "engine/Voice.h"

float getHostBpm()
{
    return engine::hostTempo.load (std::memory_order_relaxed);
}

//==============================================================================
MorvellaAudioProcessor::MorvellaAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      filterTypes (ParameterCatalogue::choices (ParameterCatalogue::filterTypes)),
      glideModes (ParameterCatalogue::choices (ParameterCatalogue::glideModes)),
      notePriorities (ParameterCatalogue::choices (ParameterCatalogue::notePriorities)),
      oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false),
      tempoStore (&engine::hostTempo),
      scopeTriggerCollector (scopeSampleQueue)
{
    Parameters::createAll (*this);

    const auto groups = getParameterGroups();
    for (int index = 0; index < ParameterCatalogue::numGroups; ++index)
        groups[(size_t) index]->bind (getParameters(), ParameterCatalogue::group (index));

    synthesiser.setNotePriorityParameter (appendedVoicingParameters.notePriority);
    synthesiser.setMpeParameters (appendedVoicingParameters.mpe, appendedVoicingParameters.mpeBendRange,
                                  pitchwheelParameters.pbPlus, pitchwheelParameters.pbMinus);

    // Offline renders have no message loop, and no host to tell.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        rangeNotifier.startTimerHz (20);

    // A new instance starts at the factory defaults, which is the "Init" preset.
    presetInitialised();

    // A plug-in or the Standalone starts with the player's default MIDI map; the offline tools
    // and the tests (no wrapper) start with none, so that what they render never depends on the
    // settings file of whoever runs them.
    if (wrapperType != wrapperType_Undefined)
        midiLearn.setMap (UserSettings::readDefaultMidiMap (getParameters().size()));
}

MorvellaAudioProcessor::~MorvellaAudioProcessor()
{
    // Hosts may destroy an instance on a thread of their own: the timer must not fire into a
    // processor that is going away.
    rangeNotifier.stopTimer();
}

void MorvellaAudioProcessor::tellHostOfRangesSetByMidi()
{
    const auto ranges = synthesiser.takeRangesSetByMidi();
    const auto tell = [] (juce::AudioProcessorParameter* p)
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->getValue());
        p->endChangeGesture();
    };

    if ((ranges & EngineSynthesiser::memberBendRangeSet) != 0)
        tell (appendedVoicingParameters.mpeBendRange);

    if ((ranges & EngineSynthesiser::masterBendRangeSet) != 0)
    {
        tell (pitchwheelParameters.pbPlus);
        tell (pitchwheelParameters.pbMinus);
    }
}

std::array<Parameters*, ParameterCatalogue::numGroups> MorvellaAudioProcessor::getParameterGroups()
{
    return { &voicingParameters, &glideParameters, &oscillator1Parameters, &oscillator2Parameters,
             &oscillator3Parameters, &oscillator4Parameters, &filterParameters, &outputParameters,
             &envelope1Parameters, &envelope2Parameters, &lfoParameters, &pitchwheelParameters,
             &velocityParameters, &aftertouchParameters, &controller1Parameters, &controller2Parameters,
             &appendedVoicingParameters };
}

const juce::String MorvellaAudioProcessor::getName() const { return "Morvella"; }

void MorvellaAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A new voice for every prepare: a sounding note stops and all voice state starts afresh.
    synthesiser.clearSounds();
    synthesiser.clearVoices();
    synthesiser.setCurrentPlaybackSampleRate (2.0 * sampleRate);
    addVoiceAndSound();
    EngineSynthesiser::returnToHeldNote = 1;

    if (randomSeed.has_value())
    {
        auto* voice = dynamic_cast<Voice*> (synthesiser.getVoice (0));
        ownTempo = 120.0f;
        ownRandomValue = 0.0f;
        voice->getRandom().setSeed (*randomSeed);
        voice->setSharedValues (ownTempo, ownRandomValue);
    }

    processSpec = { sampleRate, (juce::uint32) maximumExpectedSamplesPerBlock,
                    (juce::uint32) getTotalNumOutputChannels() };
    outputGain.prepare (processSpec);
    outputGain.setRampDurationSeconds (0.0);

    oversampler.initProcessing ((size_t) maximumExpectedSamplesPerBlock);
    oversampler.reset();

    // Room for a dense block's events, so refilling it on the audio thread does not allocate.
    voiceMidi.ensureSize (voiceMidiBytes);

    leftSidePage = 0;
    rightSidePage = 0;
}

void MorvellaAudioProcessor::setRandomSeed (juce::int64 seed)
{
    randomSeed = seed;
    tempoStore = &ownTempo;
}

void MorvellaAudioProcessor::addVoiceAndSound()
{
    auto* sound = new Sound();
    sound->setAllNotes (true);
    sound->setAllChannels (true);
    synthesiser.addSound (sound);

    auto* voice = new Voice (&voicingParameters, &glideParameters, &oscillator1Parameters,
                             &oscillator2Parameters, &oscillator3Parameters, &oscillator4Parameters,
                             &filterParameters, &envelope1Parameters, &envelope2Parameters, &lfoParameters,
                             &pitchwheelParameters, &velocityParameters, &aftertouchParameters,
                             &controller1Parameters, &controller2Parameters);
    voice->setEngineParameter (appendedVoicingParameters.engine);
    synthesiser.addVoice (voice);
}

void MorvellaAudioProcessor::releaseResources() {}

void MorvellaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // A call of no samples still carries events (hosts flush note-offs that way); the keyboard
    // needs a span of at least one sample to place its own events inside it.
    keyboardState.processNextMidiBuffer (midiMessages, 0, juce::jmax (1, numSamples), true);

    // A host may send more than it prepared for, although no format allows it: the oversampler
    // holds only the prepared size, so such a block plays as consecutive prepared-size pieces.
    const auto pieceSize = juce::jmax (1, (int) processSpec.maximumBlockSize);
    auto start = 0;

    do
    {
        const auto length = juce::jmin (pieceSize, numSamples - start);
        processPiece (buffer, midiMessages, start, length, start + length >= numSamples);
        start += length;
    }
    while (start < numSamples);
}

void MorvellaAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midiMessages,
                                           int start, int numSamples, bool lastPiece)
{
    // Without transport information (no play head, or a play head with no position, as JUCE's
    // LV2 wrapper gives when the host sends none) the block still plays: the last tempo stays.
    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm) && *bpm > 0.0)   // a stopped or broken transport may report 0
                    tempoStore->store ((float) *bpm, std::memory_order_relaxed);   // read by the engine's LFO

    buffer.clear (start, numSamples);

    setLatencySamples (juce::roundToInt (oversampler.getLatencyInSamples()));

    // The voice runs at twice the host rate, so an event at host sample k of this piece belongs
    // at voice sample 2k. Events a host placed at or beyond the block's end stay with its last
    // piece, where the synthesiser handles them after rendering.
    voiceMidi.clear();
    for (auto event = midiMessages.findNextSamplePosition (start); event != midiMessages.cend(); ++event)
    {
        const auto metadata = *event;
        if (metadata.samplePosition >= start + numSamples && ! lastPiece)
            break;
        voiceMidi.addEvent (metadata.data, metadata.numBytes, 2 * (metadata.samplePosition - start));

        // A learned controller moves its parameter for the whole piece it falls in. The event
        // still goes on to the synthesiser, so a number that is also "Controller 1 | CC#" or
        // "Controller 2 | CC#" keeps feeding that modulation source as well.
        if (midiLearn.isListening())
            midiLearn.handle (metadata.data, metadata.numBytes);
    }

    if (numSamples == 0)
    {
        // Nothing to render, but the events must reach the voice: a dropped note-off hangs the note.
        synthesiser.renderNextBlock (buffer, voiceMidi, 0, 0);
        return;
    }

    // The voice writes the same mono signal into both channels, and the input is always
    // silent, so the work is done once: up-sampling zeros from a zero filter state gives zeros
    // (the voice's buffer is simply cleared), only the first channel is down-sampled and gained,
    // and the second output channel is a copy. The output equals a full two-channel round trip.
    auto firstChannel = juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) start, (size_t) numSamples)
                                                             .getSingleChannelBlock (0);

    const juce::dsp::AudioBlock<const float> noInput (static_cast<const float* const*> (nullptr), 0, (size_t) numSamples);
    auto upsampled = oversampler.processSamplesUp (noInput);
    upsampled.clear();

    float* channels[2] = { upsampled.getChannelPointer (0), upsampled.getChannelPointer (1) };
    juce::AudioBuffer<float> voiceBuffer (channels, 2, (int) upsampled.getNumSamples());
    synthesiser.renderNextBlock (voiceBuffer, voiceMidi, 0, voiceBuffer.getNumSamples());

    oversampler.processSamplesDown (firstChannel);

    outputGain.setGainLinear (juce::Decibels::decibelsToGain (outputParameters.gain->get()));
    outputGain.process (juce::dsp::ProcessContextReplacing<float> (firstChannel));

    // The down-sampler's filters flush a non-finite state at the end of every block themselves,
    // so a bad block does not silence the ones after it.
    if (const auto notFinite = outputguard::apply (firstChannel.getChannelPointer (0), numSamples); notFinite > 0)
        nonFiniteSamples.fetch_add ((std::uint32_t) notFinite, std::memory_order_relaxed);

    for (int channel = 1; channel < buffer.getNumChannels(); ++channel)
        buffer.copyFrom (channel, start, buffer, 0, start, numSamples);

    scopeTriggerCollector.process (buffer.getReadPointer (0, start), (size_t) numSamples);
}

double MorvellaAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool MorvellaAudioProcessor::acceptsMidi() const { return true; }
bool MorvellaAudioProcessor::producesMidi() const { return false; }
bool MorvellaAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* MorvellaAudioProcessor::createEditor()
{
    return new MorvellaAudioProcessorEditor (*this);
}

bool MorvellaAudioProcessor::hasEditor() const { return true; }
int MorvellaAudioProcessor::getNumPrograms() { return (int) PresetLibrary::factory().size(); }
int MorvellaAudioProcessor::getCurrentProgram() { return currentPreset.getProgram(); }

void MorvellaAudioProcessor::setCurrentProgram (int index)
{
    const auto& presets = PresetLibrary::factory();
    if (juce::isPositiveAndBelow (index, (int) presets.size()))
        loadPreset (presets[(size_t) index]);
}

const juce::String MorvellaAudioProcessor::getProgramName (int index)
{
    const auto& presets = PresetLibrary::factory();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

void MorvellaAudioProcessor::changeProgramName (int, const juce::String&)
{
    // The factory presets keep their names; the host is only asked to refresh what it shows.
    updateHostDisplay();
}

void MorvellaAudioProcessor::loadPreset (const FactoryPresets::Preset& preset)
{
    PresetLibrary::load (*this, preset);
}

//==============================================================================
void MorvellaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml ("morvellaParameters");

    Parameters::writeState (*this, xml);

    xml.setAttribute ("currentLeftSideComponent", leftSidePage.load());
    xml.setAttribute ("currentRightSideComponent", rightSidePage.load());

    currentPreset.writeTo (xml);

    tuningState.writeToXml (xml);

    midiLearn.writeToState (xml);

    copyXmlToBinary (xml, destData);
}

void MorvellaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A state that cannot be read, or one the XML check refuses, is ignored: the sound stays.
    const auto xml = SafeXml::fromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // Any tag is accepted: the attributes are what matter.
    Parameters::readState (*this, *xml);

    tuningState.readFromXml (*xml);

    midiLearn.readFromState (*xml);

    leftSidePage = xml->getIntAttribute ("currentLeftSideComponent", 0);
    rightSidePage = xml->getIntAttribute ("currentRightSideComponent", 0);

    currentPreset.readFrom (*xml);
}

//==============================================================================
bool MorvellaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void MorvellaAudioProcessor::setSidePage (int side, int index)
{
    if (side == 0)
        leftSidePage = index;
    else if (side == 1)
        rightSidePage = index;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MorvellaAudioProcessor();
}
