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

        if (number == 123 || number == 120)
        {
            allNotesOff (m.getChannel(), true);
            return;
        }

        const auto channelIndex = (size_t) juce::jlimit (0, 15, m.getChannel() - 1);
        currentControllerNumber[channelIndex] = number;
        currentControllerValue[channelIndex] = m.getControllerValue();
        handleController (m.getChannel(), number, m.getControllerValue());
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
