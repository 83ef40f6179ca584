#include "EngineSynthesiser.h"
#include "Voice.h"

std::atomic<int> EngineSynthesiser::returnToHeldNote { 0 };

void EngineSynthesiser::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    const auto channelIndex = (size_t) juce::jlimit (0, 15, midiChannel - 1);
    const NoteStartContext context { currentControllerNumber[channelIndex], currentControllerValue[channelIndex],
                                     numberOfPressedKeys, previousNote };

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

void EngineSynthesiser::handleMidiEvent (const juce::MidiMessage& m)
{
    if (m.isNoteOn())
    {
        ++numberOfPressedKeys;
        appendHeldNote ({ m.getChannel(), m.getNoteNumber(), (int) m.getVelocity() });
        noteOn (m.getChannel(), m.getNoteNumber(), m.getFloatVelocity());
        previousNote = m.getNoteNumber();
    }
    else if (m.isNoteOff())
    {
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
