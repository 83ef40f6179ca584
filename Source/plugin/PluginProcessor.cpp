#include "plugin/PluginProcessor.h"

#include <cmath>
#include "plugin/OutputGuard.h"
#include "parameters/ParameterCatalogue.h"
#include "parameters/SafeXml.h"
#include "editor/PluginEditor.h"
#include "engine/HostTempo.h"
#include "engine/Sound.h"
#include "engine/Voice.h"

float getHostBpm()
{
    return engine::hostTempo.load (std::memory_order_relaxed);
}

//==============================================================================
ParameterFactory::ParameterFactory (juce::AudioProcessor::WrapperType wrapperType, const juce::StringArray*)
    : prefixIds (wrapperType == juce::AudioProcessor::wrapperType_LV2), lists (nullptr)
{
}

juce::ParameterID ParameterFactory::makeId (int id) const
{
    // Hosts list LV2 parameters by URI text: zero padding keeps p001..p143 in ID order.
    return { prefixIds ? "p" + juce::String (id).paddedLeft ('0', 3) : juce::String (id), 0 };
}

juce::AudioParameterFloat* ParameterFactory::floating (int id)
{
    const auto& e = ParameterCatalogue::entry (id);
    jassert (id == ++lastId);

    if (e.kind == ParameterCatalogue::Kind::floatShaped)
        return new juce::AudioParameterFloat (makeId (id), e.name,
                                              juce::NormalisableRange<float> (e.minimum, e.maximum, 0.0f, e.skew),
                                              e.defaultValue);

    jassert (e.kind == ParameterCatalogue::Kind::floatSimple);
    return new juce::AudioParameterFloat (makeId (id), e.name, e.minimum, e.maximum, e.defaultValue);
}

juce::AudioParameterBool* ParameterFactory::boolean (int id)
{
    const auto& e = ParameterCatalogue::entry (id);
    jassert (id == ++lastId && e.kind == ParameterCatalogue::Kind::boolean);
    return new juce::AudioParameterBool (makeId (id), e.name, e.defaultValue >= 0.5f);
}

juce::AudioParameterChoice* ParameterFactory::choice (int id)
{
    const auto& e = ParameterCatalogue::entry (id);
    jassert (id == ++lastId && e.kind == ParameterCatalogue::Kind::choice);
    return new juce::AudioParameterChoice (makeId (id), e.name, ParameterCatalogue::choices (e.choiceList),
                                           (int) e.defaultValue);
}

juce::AudioParameterInt* ParameterFactory::integer (int id)
{
    const auto& e = ParameterCatalogue::entry (id);
    jassert (id == ++lastId && e.kind == ParameterCatalogue::Kind::integer);
    return new juce::AudioParameterInt (makeId (id), e.name, (int) e.minimum, (int) e.maximum, (int) e.defaultValue);
}

//==============================================================================
MorvellaAudioProcessor::MorvellaAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      oscillatorWaveforms (ParameterCatalogue::choices (ParameterCatalogue::oscillatorWaveforms)),
      lfoWaveforms (ParameterCatalogue::choices (ParameterCatalogue::lfoWaveforms)),
      oscillator1Waveshapers (ParameterCatalogue::choices (ParameterCatalogue::oscillator1Waveshapers)),
      oscillator2Waveshapers (ParameterCatalogue::choices (ParameterCatalogue::oscillator2Waveshapers)),
      filterTypes (ParameterCatalogue::choices (ParameterCatalogue::filterTypes)),
      glideModes (ParameterCatalogue::choices (ParameterCatalogue::glideModes)),
      lfoAmplitudeTypes (ParameterCatalogue::choices (ParameterCatalogue::lfoAmplitudeTypes)),
      notePriorities (ParameterCatalogue::choices (ParameterCatalogue::notePriorities)),
      parameterFactory (wrapperType, nullptr),
      // Braced initialisers evaluate left to right, so the parameters come into being in ID order.
      voicingParameters { parameterFactory.floating (1), parameterFactory.boolean (2) },
      glideParameters { parameterFactory.choice (3), parameterFactory.floating (4), parameterFactory.boolean (5),
                        parameterFactory.boolean (6), parameterFactory.boolean (7) },
      oscillator1Parameters { parameterFactory.boolean (8), parameterFactory.integer (9), parameterFactory.floating (10),
                              parameterFactory.floating (11), parameterFactory.choice (12), parameterFactory.choice (13),
                              parameterFactory.floating (14), parameterFactory.floating (15) },
      oscillator2Parameters { parameterFactory.boolean (16), parameterFactory.integer (17), parameterFactory.floating (18),
                              parameterFactory.floating (19), parameterFactory.choice (20), parameterFactory.choice (21),
                              parameterFactory.floating (22), parameterFactory.floating (23) },
      oscillator3Parameters { parameterFactory.boolean (24), parameterFactory.integer (25), parameterFactory.floating (26),
                              parameterFactory.floating (27), parameterFactory.choice (28), parameterFactory.floating (29) },
      oscillator4Parameters { parameterFactory.boolean (30), parameterFactory.floating (31) },
      filterParameters { parameterFactory.boolean (32), parameterFactory.choice (33), parameterFactory.floating (34),
                         parameterFactory.floating (35), parameterFactory.floating (36), parameterFactory.boolean (37),
                         parameterFactory.floating (38), parameterFactory.boolean (39), parameterFactory.boolean (40),
                         parameterFactory.boolean (41), parameterFactory.boolean (42), parameterFactory.boolean (43) },
      outputParameters { parameterFactory.floating (44) },
      envelope1Parameters { EnvelopeControls { parameterFactory.boolean (45), parameterFactory.floating (46),
                                               parameterFactory.floating (47), parameterFactory.floating (48),
                                               parameterFactory.floating (49), parameterFactory.floating (50),
                                               parameterFactory.floating (51) } },
      envelope2Parameters { EnvelopeControls { parameterFactory.boolean (52), parameterFactory.floating (53),
                                               parameterFactory.floating (54), parameterFactory.floating (55),
                                               parameterFactory.floating (56), parameterFactory.floating (57),
                                               parameterFactory.floating (58) },
                            DestinationsP { parameterFactory.floating (59), parameterFactory.boolean (60),
                                            parameterFactory.boolean (61), parameterFactory.boolean (62),
                                            parameterFactory.floating (63), parameterFactory.boolean (64),
                                            parameterFactory.boolean (65), parameterFactory.floating (66),
                                            parameterFactory.floating (67), parameterFactory.floating (68) } },
      lfoParameters { LFOControls { parameterFactory.boolean (69), parameterFactory.choice (70),
                                    parameterFactory.floating (71), parameterFactory.floating (72),
                                    parameterFactory.floating (73), parameterFactory.floating (74),
                                    parameterFactory.boolean (75), parameterFactory.boolean (76),
                                    parameterFactory.floating (77), parameterFactory.choice (78) },
                      DestinationsQ { parameterFactory.floating (79), parameterFactory.boolean (80),
                                      parameterFactory.boolean (81), parameterFactory.boolean (82),
                                      parameterFactory.floating (83), parameterFactory.boolean (84),
                                      parameterFactory.boolean (85), parameterFactory.boolean (86),
                                      parameterFactory.floating (87), parameterFactory.floating (88),
                                      parameterFactory.boolean (89), parameterFactory.boolean (90) } },
      pitchwheelParameters { parameterFactory.floating (91), parameterFactory.floating (92) },
      velocityParameters { parameterFactory.boolean (93),
                           DestinationsP { parameterFactory.floating (94), parameterFactory.boolean (95),
                                           parameterFactory.boolean (96), parameterFactory.boolean (97),
                                           parameterFactory.floating (98), parameterFactory.boolean (99),
                                           parameterFactory.boolean (100), parameterFactory.floating (101),
                                           parameterFactory.floating (102), parameterFactory.floating (103) } },
      aftertouchParameters { parameterFactory.boolean (104),
                             DestinationsQ { parameterFactory.floating (105), parameterFactory.boolean (106),
                                             parameterFactory.boolean (107), parameterFactory.boolean (108),
                                             parameterFactory.floating (109), parameterFactory.boolean (110),
                                             parameterFactory.boolean (111), parameterFactory.boolean (112),
                                             parameterFactory.floating (113), parameterFactory.floating (114),
                                             parameterFactory.boolean (115), parameterFactory.boolean (116) } },
      controller1Parameters { parameterFactory.integer (117), parameterFactory.boolean (118),
                              DestinationsP { parameterFactory.floating (119), parameterFactory.boolean (120),
                                              parameterFactory.boolean (121), parameterFactory.boolean (122),
                                              parameterFactory.floating (123), parameterFactory.boolean (124),
                                              parameterFactory.boolean (125), parameterFactory.floating (126),
                                              parameterFactory.floating (127), parameterFactory.floating (128) } },
      controller2Parameters { parameterFactory.integer (129), parameterFactory.boolean (130),
                              DestinationsQ { parameterFactory.floating (131), parameterFactory.boolean (132),
                                              parameterFactory.boolean (133), parameterFactory.boolean (134),
                                              parameterFactory.floating (135), parameterFactory.boolean (136),
                                              parameterFactory.boolean (137), parameterFactory.boolean (138),
                                              parameterFactory.floating (139), parameterFactory.floating (140),
                                              parameterFactory.boolean (141), parameterFactory.boolean (142) } },
      notePriorityParameters { parameterFactory.choice (143) },
      oversampler (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false),
      tempoStore (&engine::hostTempo),
      scopeTriggerCollector (scopeSampleQueue)
{
    for (auto* group : getParameterGroups())
        group->addToProcessor (*this);

    synthesiser.setNotePriorityParameter (notePriorityParameters.notePriority);

    // A new instance starts at the factory defaults, which is the "Init" preset.
    presetInitialised();
}

MorvellaAudioProcessor::~MorvellaAudioProcessor() = default;

std::array<Parameters*, 17> MorvellaAudioProcessor::getParameterGroups()
{
    return { &voicingParameters, &glideParameters, &oscillator1Parameters, &oscillator2Parameters,
             &oscillator3Parameters, &oscillator4Parameters, &filterParameters, &outputParameters,
             &envelope1Parameters, &envelope2Parameters, &lfoParameters, &pitchwheelParameters,
             &velocityParameters, &aftertouchParameters, &controller1Parameters, &controller2Parameters,
             &notePriorityParameters };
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

    synthesiser.addVoice (new Voice (&voicingParameters, &glideParameters, &oscillator1Parameters,
                                     &oscillator2Parameters, &oscillator3Parameters, &oscillator4Parameters,
                                     &filterParameters, &envelope1Parameters, &envelope2Parameters, &lfoParameters,
                                     &pitchwheelParameters, &velocityParameters, &aftertouchParameters,
                                     &controller1Parameters, &controller2Parameters));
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
int MorvellaAudioProcessor::getNumPrograms() { return (int) FactoryPresets::all().size(); }

int MorvellaAudioProcessor::getCurrentProgram()
{
    const juce::ScopedLock lock (presetLock);
    return currentProgram;
}

void MorvellaAudioProcessor::setCurrentProgram (int index)
{
    const auto& presets = FactoryPresets::all();
    if (juce::isPositiveAndBelow (index, (int) presets.size()))
        loadPreset (presets[(size_t) index]);
}

const juce::String MorvellaAudioProcessor::getProgramName (int index)
{
    const auto& presets = FactoryPresets::all();
    return juce::isPositiveAndBelow (index, (int) presets.size()) ? presets[(size_t) index].name : juce::String();
}

void MorvellaAudioProcessor::changeProgramName (int, const juce::String&)
{
    // The factory presets keep their names; the host is only asked to refresh what it shows.
    updateHostDisplay();
}

//==============================================================================
MorvellaAudioProcessor::PlainValues MorvellaAudioProcessor::currentPlainValues() const
{
    PlainValues values {};
    const auto& parameters = getParameters();

    for (size_t i = 0; i < values.size() && i < (size_t) parameters.size(); ++i)
        if (const auto* p = dynamic_cast<const juce::RangedAudioParameter*> (parameters[(int) i]))
            values[i] = p->convertFrom0to1 (p->getValue());

    return values;
}

void MorvellaAudioProcessor::setCurrentPreset (const juce::String& name, const juce::String& key, bool modified)
{
    const auto values = currentPlainValues();
    const auto program = FactoryPresets::indexOf (key);

    const juce::ScopedLock lock (presetLock);
    presetName = name;
    presetKey = key;
    presetSnapshot = values;
    presetModifiedWhenRestored = modified;
    currentProgram = juce::jmax (0, program);
}

void MorvellaAudioProcessor::loadPreset (const FactoryPresets::Preset& preset)
{
    // A preset is a sound: the player's tuning stays through it.
    const auto files = getTuningFiles();
    FactoryPresets::applyTo (*this, preset);
    setTuning (files.sclText, files.kbmText, files.sclName, files.kbmName);

    setCurrentPreset (preset.name, preset.key(), false);
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withProgramChanged (true));
}

juce::String MorvellaAudioProcessor::getPresetName() const
{
    const juce::ScopedLock lock (presetLock);
    return presetName;
}

juce::String MorvellaAudioProcessor::getPresetKey() const
{
    const juce::ScopedLock lock (presetLock);
    return presetKey;
}

bool MorvellaAudioProcessor::isPresetModified() const
{
    const auto values = currentPlainValues();

    const juce::ScopedLock lock (presetLock);
    return presetKey.isNotEmpty() && (presetModifiedWhenRestored || values != presetSnapshot);
}

void MorvellaAudioProcessor::presetSaved (const FactoryPresets::Preset& saved)
{
    setCurrentPreset (saved.name, saved.key(), false);
}

void MorvellaAudioProcessor::presetRenamed (const FactoryPresets::Preset& renamed)
{
    const juce::ScopedLock lock (presetLock);
    presetName = renamed.name;
    presetKey = renamed.key();
}

void MorvellaAudioProcessor::presetInitialised()
{
    setCurrentPreset ("Init", "Init/Init", false);
}

//==============================================================================
void MorvellaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml ("morvellaParameters");

    for (auto* group : getParameterGroups())
        group->writeToXml (xml);

    xml.setAttribute ("currentLeftSideComponent", leftSidePage.load());
    xml.setAttribute ("currentRightSideComponent", rightSidePage.load());

    // Only when a preset is known, so a session that never used one saves exactly as before.
    const auto modified = isPresetModified();
    {
        const juce::ScopedLock lock (presetLock);
        if (presetKey.isNotEmpty())
        {
            xml.setAttribute (FactoryPresets::stateAttributes::presetName, presetName);
            xml.setAttribute (FactoryPresets::stateAttributes::presetPath, presetKey);
            xml.setAttribute (FactoryPresets::stateAttributes::presetModified, modified ? "1" : "0");
        }
    }

    tuningState.writeToXml (xml);

    copyXmlToBinary (xml, destData);
}

void MorvellaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A state that cannot be read, or one the XML check refuses, is ignored: the sound stays.
    const auto xml = SafeXml::fromBinary (data, sizeInBytes);

    if (xml == nullptr)
        return;

    // Any tag is accepted: the attributes are what matter.
    for (auto* group : getParameterGroups())
        group->readFromXml (*xml);

    tuningState.readFromXml (*xml);

    leftSidePage = xml->getIntAttribute ("currentLeftSideComponent", 0);
    rightSidePage = xml->getIntAttribute ("currentRightSideComponent", 0);

    // The restored values are the snapshot: whether they differ from the preset's file was
    // decided when the state was saved, and the flag carries that. Without a path no preset is
    // known; a path without a name shows its last part.
    const auto key = xml->getStringAttribute (FactoryPresets::stateAttributes::presetPath);
    auto name = key.isEmpty() ? juce::String() : xml->getStringAttribute (FactoryPresets::stateAttributes::presetName);
    if (key.isNotEmpty() && name.isEmpty())
        name = key.fromLastOccurrenceOf ("/", false, false);

    setCurrentPreset (name, key, key.isNotEmpty()
                                     && xml->getStringAttribute (FactoryPresets::stateAttributes::presetModified) == "1");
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
