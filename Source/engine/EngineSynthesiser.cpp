#include "engine/EngineSynthesiser.h"
#include "engine/Voice.h"
#include "parameters/ParameterCatalogue.h"

static_assert ((int) EngineSynthesiser::NotePriority::last == ParameterCatalogue::choice::priorityLast
               && (int) EngineSynthesiser::NotePriority::low == ParameterCatalogue::choice::priorityLow
               && (int) EngineSynthesiser::NotePriority::high == ParameterCatalogue::choice::priorityHigh
               && (int) EngineSynthesiser::NotePriority::first == ParameterCatalogue::choice::priorityFirst);

std::atomic<int> EngineSynthesiser::returnToHeldNote { 0 };

EngineSynthesiser::~EngineSynthesiser()
{
    freeRetiredTunings();
    delete pendingTuning.exchange (nullptr);
    delete activeTuning;
}

EngineSynthesiser::NotePriority EngineSynthesiser::getNotePriority() const noexcept
{
    if (notePriorityParameter == nullptr)
        return NotePriority::last;

    return (NotePriority) juce::jlimit (0, 3, notePriorityParameter->getIndex());
}

void EngineSynthesiser::setMpeParameters (juce::AudioParameterBool* mpe, juce::AudioParameterInt* memberBendRange,
                                          juce::AudioParameterFloat* pbPlus, juce::AudioParameterFloat* pbMinus) noexcept
{
    mpeParameter = mpe;
    memberBendRangeParameter = memberBendRange;
    pbPlusParameter = pbPlus;
    pbMinusParameter = pbMinus;
}

void EngineSynthesiser::setTuningTable (std::unique_ptr<tuning::Table> table)
{
    freeRetiredTunings();

    // A slot the audio thread never took can go at once: it only takes slots by exchange.
    delete pendingTuning.exchange (new TuningSlot { std::move (table) });
}

void EngineSynthesiser::freeRetiredTunings()
{
    const auto scope = retiredFifo.read (retiredFifo.getNumReady());
    scope.forEach ([this] (int index) { delete retiredTunings[(size_t) index]; retiredTunings[(size_t) index] = nullptr; });
}

void EngineSynthesiser::takePendingTuning() noexcept
{
    auto* incoming = pendingTuning.exchange (nullptr);
    if (incoming == nullptr)
        return;

    if (activeTuning != nullptr)
    {
        // Never freed here; were the list ever full, the slot would rather be lost than freed.
        const auto scope = retiredFifo.write (1);
        scope.forEach ([this] (int index) { retiredTunings[(size_t) index] = activeTuning; });
    }

    activeTuning = incoming;
}

bool EngineSynthesiser::isUnmapped (int noteNumber) const noexcept
{
    const auto* table = getTuningTable();
    return table != nullptr && ! (juce::isPositiveAndBelow (noteNumber, 128) && table->mapped[(size_t) noteNumber]);
}

void EngineSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    // Also covers a held key that a tuning loaded since its press has unmapped.
    if (isUnmapped (midiNoteNumber))
        return;

    const auto channelIndex = (size_t) juce::jlimit (0, 15, midiChannel - 1);
    const NoteStartContext context { currentControllerNumber[channelIndex], currentControllerValue[channelIndex],
                                     numberOfPressedKeys, previousNote, getTuningTable() };

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* voice = dynamic_cast<Voice*> (getVoice (i)))
            voice->setNoteStartContext (context);

    juce::Synthesiser::noteOn (midiChannel, midiNoteNumber, velocity);

    if (isMpeOn())
        applyChannelExpression (midiChannel);
}

//==============================================================================
juce::MPEZone EngineSynthesiser::zoneOf (int midiChannel) const noexcept
{
    for (const auto& zone : { zoneLayout.getLowerZone(), zoneLayout.getUpperZone() })
        if (zone.isActive() && zone.isUsing (midiChannel))
            return zone;

    return {};
}

int EngineSynthesiser::voiceChannel() const noexcept
{
    for (auto* voice : voices)
        if (voice->getCurrentlyPlayingNote() >= 0)
            for (int channel = 1; channel <= 16; ++channel)
                if (voice->isPlayingChannel (channel))
                    return channel;

    return 0;
}

float EngineSynthesiser::mpeBend (const juce::MPEZone& zone, int midiChannel) const noexcept
{
    // The master channel bends as the wheel always has: "Controller | PB +" up, "PB -" down.
    const auto master = (float) ((channelWheel[(size_t) zone.getMasterChannel() - 1] - 8192) * 0.0001220703125);
    auto bend = master >= 0.0f ? pbPlusParameter->get() * master : pbMinusParameter->get() * std::abs (master);

    if (zone.isUsingChannelAsMemberChannel (midiChannel))
        bend += (float) memberBendRangeParameter->get()
                  * (float) ((channelWheel[(size_t) midiChannel - 1] - 8192) * 0.0001220703125);

    return bend;
}

void EngineSynthesiser::applyChannelExpression (int midiChannel)
{
    const auto zone = zoneOf (midiChannel);
    if (! zone.isActive())
        return;

    // The stock start took the channel's wheel by the wheel ranges and kept the pressure of
    // whichever note came before; the note starts with its own channel's expression instead.
    const auto index = (size_t) midiChannel - 1;
    for (auto* v : voices)
    {
        if (auto* voice = dynamic_cast<Voice*> (v); voice != nullptr && voice->isPlayingChannel (midiChannel))
        {
            voice->setPitchBendSemitones (mpeBend (zone, midiChannel));
            voice->channelPressureChanged (channelPressure[index]);
            voice->controllerMoved (74, channelTimbre[index]);
        }
    }
}

void EngineSynthesiser::updateVoiceBend (const juce::MPEZone& zone)
{
    if (const auto channel = voiceChannel(); channel != 0 && zone.isUsing (channel))
        for (auto* v : voices)
            if (auto* voice = dynamic_cast<Voice*> (v))
                voice->setPitchBendSemitones (mpeBend (zone, channel));
}

void EngineSynthesiser::handleRpn (const juce::MidiRPNMessage& rpn)
{
    if (rpn.isNRPN || (rpn.parameterNumber != 0 && rpn.parameterNumber != 6))
        return;

    // Both numbers are in the data entry's first byte (a bend range's second byte is cents).
    const auto value = rpn.is14BitValue ? rpn.value >> 7 : rpn.value;

    // The layout takes the message in the plain form it parses (select, then the first data
    // byte alone), which sets the zones for RPN 6.
    for (const auto& m : { juce::MidiMessage::controllerEvent (rpn.channel, 101, 0),
                           juce::MidiMessage::controllerEvent (rpn.channel, 100, rpn.parameterNumber),
                           juce::MidiMessage::controllerEvent (rpn.channel, 6, value) })
        zoneLayout.processNextMidiEvent (m);

    const auto zone = zoneOf (rpn.channel);
    if (rpn.parameterNumber != 0 || ! zone.isActive())
        return;

    // The audio thread may not call the host's listeners (they lock): the value is set here
    // and the host is told from the message thread.
    if (rpn.channel == zone.getMasterChannel())
    {
        const auto range = (float) juce::jmin (value, 64);
        static_cast<juce::AudioProcessorParameter*> (pbPlusParameter)->setValue (pbPlusParameter->convertTo0to1 (range));
        static_cast<juce::AudioProcessorParameter*> (pbMinusParameter)->setValue (pbMinusParameter->convertTo0to1 (-range));
        rangesSetByMidi.fetch_or (masterBendRangeSet);
    }
    else
    {
        const auto range = (float) juce::jlimit (1, 96, value);
        static_cast<juce::AudioProcessorParameter*> (memberBendRangeParameter)->setValue (memberBendRangeParameter->convertTo0to1 (range));
        rangesSetByMidi.fetch_or (memberBendRangeSet);
    }

    updateVoiceBend (zone);
}

bool EngineSynthesiser::handleMpeController (int midiChannel, int number, int value)
{
    juce::MidiRPNMessage rpn;
    if (number < 128 && value < 128 && rpnDetector.parseControllerMessage (midiChannel, number, value, rpn))
        handleRpn (rpn);

    const auto zone = zoneOf (midiChannel);
    if (! zone.isActive() || midiChannel != zone.getMasterChannel())
        return false;

    // The master channel speaks for the whole zone: its pedals and all-notes-off reach every
    // channel of it, and its other controllers the note on a member channel as well.
    const auto first = juce::jmin (zone.getMasterChannel(), zone.getLastMemberChannel());
    const auto last = juce::jmax (zone.getMasterChannel(), zone.getLastMemberChannel());

    if (number == 123 || number == 120)
    {
        for (int channel = first; channel <= last; ++channel)
            allNotesOff (channel, true);
        return true;
    }

    if (number == 64 || number == 66 || number == 67)
    {
        for (int channel = first; channel <= last; ++channel)
            handleController (channel, number, value);
        return true;
    }

    handleController (midiChannel, number, value);

    if (const auto channel = voiceChannel(); channel != midiChannel && zone.isUsing (channel))
        for (auto* voice : voices)
            voice->controllerMoved (number, value);

    return true;
}

void EngineSynthesiser::appendHeldNote (const HeldNote& note) noexcept
{
    if (numHeldNotes == heldNoteCapacity)
        removeHeldNote (0);

    heldNotes[(size_t) numHeldNotes++] = note;
}

void EngineSynthesiser::removeHeldNote (int index) noexcept
{
    for (int i = index; i < numHeldNotes - 1; ++i)
        heldNotes[(size_t) i] = heldNotes[(size_t) i + 1];

    --numHeldNotes;
}

void EngineSynthesiser::releaseKey (const juce::MidiMessage& m)
{
    const auto released = m.getNoteNumber();

    for (int i = 0; i < numHeldNotes; ++i)
    {
        if (heldNotes[(size_t) i].noteNumber != released)
            continue;

        if (heldNotes[(size_t) (numHeldNotes - 1)].noteNumber == released)
        {
            removeHeldNote (numHeldNotes - 1);

            // The held key restarts before the released one is let go, so the released key
            // still counts as pressed while it starts (legato glide relies on it).
            if (numHeldNotes > 0 && returnToHeldNote.load() == 1)
            {
                const auto& held = heldNotes[(size_t) (numHeldNotes - 1)];
                noteOn (held.channel, held.noteNumber, (float) held.velocity * (1.0f / 127.0f));
            }
        }
        else
        {
            removeHeldNote (i);
        }

        break;
    }

    noteOff (m.getChannel(), released, m.getFloatVelocity(), true);
    --numberOfPressedKeys;
}

bool EngineSynthesiser::voiceHoldsKey (int noteNumber) const noexcept
{
    for (auto* voice : voices)
        if (voice->getCurrentlyPlayingNote() == noteNumber && voice->isKeyDown())
            return true;

    return false;
}

int EngineSynthesiser::chooseHeldNote (NotePriority priority) const noexcept
{
    if (numHeldNotes == 0)
        return -1;

    if (priority == NotePriority::first)
        return 0;

    // Among equal notes the most recent press counts, as with "Last".
    auto chosen = numHeldNotes - 1;
    for (int i = numHeldNotes - 2; i >= 0; --i)
    {
        const auto note = heldNotes[(size_t) i].noteNumber, best = heldNotes[(size_t) chosen].noteNumber;
        if ((priority == NotePriority::low && note < best) || (priority == NotePriority::high && note > best))
            chosen = i;
    }

    return chosen;
}

void EngineSynthesiser::pressKeyByPriority (const juce::MidiMessage& m, NotePriority priority)
{
    const auto note = m.getNoteNumber();
    ++numberOfPressedKeys;
    appendHeldNote ({ m.getChannel(), note, (int) m.getVelocity() });

    // A press that the priority does not choose is remembered but does not sound, unless no
    // held key sounds at all (after an all-notes-off, or while only the pedal holds a note).
    const auto chosen = chooseHeldNote (priority);
    auto sounding = false;
    for (auto* voice : voices)
        sounding = sounding || (voice->getCurrentlyPlayingNote() >= 0 && voice->isKeyDown());

    if (heldNotes[(size_t) chosen].noteNumber == note || ! sounding)
        noteOn (m.getChannel(), note, m.getFloatVelocity());

    previousNote = note;
}

void EngineSynthesiser::releaseKeyByPriority (const juce::MidiMessage& m, NotePriority priority)
{
    const auto released = m.getNoteNumber();
    const auto wasSounding = voiceHoldsKey (released);
    auto found = false, stillHeld = false;

    for (int i = 0; i < numHeldNotes; ++i)
    {
        if (heldNotes[(size_t) i].noteNumber != released)
            continue;

        if (! found)
        {
            removeHeldNote (i--);
            found = true;
        }
        else
        {
            stillHeld = true;
        }
    }

    // A key pressed twice sounds until its last note-off.
    if (! stillHeld)
    {
        // As with "Last", the chosen key starts while the released one still counts as pressed.
        if (found && wasSounding && numHeldNotes > 0 && returnToHeldNote.load() == 1)
        {
            const auto& held = heldNotes[(size_t) chooseHeldNote (priority)];
            noteOn (held.channel, held.noteNumber, (float) held.velocity * (1.0f / 127.0f));
        }

        noteOff (m.getChannel(), released, m.getFloatVelocity(), true);
    }

    --numberOfPressedKeys;
}

void EngineSynthesiser::handleMidiEvent (const juce::MidiMessage& m)
{
    if (m.isNoteOn() || m.isNoteOff())
        takePendingTuning();

    if (m.isNoteOn())
    {
        // An unmapped key neither sounds nor enters the note memory, and neither does its release.
        // A careless host's data byte may reach 255: such keys are simply not remembered here.
        const auto key = (size_t) m.getNoteNumber();
        if (isUnmapped (m.getNoteNumber()))
        {
            if (key < silencedKeys.size())
                silencedKeys[key] = true;
            return;
        }

        if (key < silencedKeys.size())
            silencedKeys[key] = false;

        if (const auto priority = getNotePriority(); priority != NotePriority::last)
        {
            pressKeyByPriority (m, priority);
            return;
        }

        ++numberOfPressedKeys;
        appendHeldNote ({ m.getChannel(), m.getNoteNumber(), (int) m.getVelocity() });
        noteOn (m.getChannel(), m.getNoteNumber(), m.getFloatVelocity());
        previousNote = m.getNoteNumber();
    }
    else if (m.isNoteOff())
    {
        if (const auto key = (size_t) m.getNoteNumber(); key < silencedKeys.size() && std::exchange (silencedKeys[key], false))
            return;

        if (const auto priority = getNotePriority(); priority != NotePriority::last)
            releaseKeyByPriority (m, priority);
        else
            releaseKey (m);
    }
    else if (m.isController())
    {
        const auto number = m.getControllerNumber();
        const auto channelIndex = (size_t) juce::jlimit (0, 15, m.getChannel() - 1);

        if (number == 74)
            channelTimbre[channelIndex] = m.getControllerValue();

        if (isMpeOn())
        {
            if (number != 123 && number != 120)
            {
                currentControllerNumber[channelIndex] = number;
                currentControllerValue[channelIndex] = m.getControllerValue();
            }

            if (handleMpeController (m.getChannel(), number, m.getControllerValue()))
                return;
        }

        if (number == 123 || number == 120)
        {
            allNotesOff (m.getChannel(), true);
            return;
        }

        currentControllerNumber[channelIndex] = number;
        currentControllerValue[channelIndex] = m.getControllerValue();
        handleController (m.getChannel(), number, m.getControllerValue());
    }
    else if (m.isPitchWheel() || m.isChannelPressure())
    {
        const auto channel = m.getChannel();
        const auto index = (size_t) juce::jlimit (0, 15, channel - 1);
        (m.isPitchWheel() ? channelWheel : channelPressure)[index] = m.isPitchWheel() ? m.getPitchWheelValue() : m.getChannelPressureValue();

        juce::Synthesiser::handleMidiEvent (m);

        if (! isMpeOn())
            return;

        // The note follows its own channel and the zone's master channel, nothing else.
        const auto zone = zoneOf (channel);
        const auto sounding = voiceChannel();
        if (! zone.isActive() || sounding == 0 || ! zone.isUsing (sounding))
            return;

        if (m.isPitchWheel())
        {
            if (sounding == channel || channel == zone.getMasterChannel())
                updateVoiceBend (zone);
        }
        else if (sounding != channel && channel == zone.getMasterChannel())
        {
            for (auto* voice : voices)
                voice->channelPressureChanged (m.getChannelPressureValue());
        }
    }
    else
    {
        juce::Synthesiser::handleMidiEvent (m);
    }
}

juce::SynthesiserVoice* EngineSynthesiser::findVoiceToSteal (juce::SynthesiserSound* sound, int midiChannel, int midiNoteNumber) const
{
    if (voices.size() != 1)
        return juce::Synthesiser::findVoiceToSteal (sound, midiChannel, midiNoteNumber);

    auto* voice = voices.getUnchecked (0);
    return voice->canPlaySound (sound) ? voice : nullptr;
}
