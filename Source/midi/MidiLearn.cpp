#include "midi/MidiLearn.h"

#include <algorithm>
#include <set>

MidiLearn::MidiLearn (juce::AudioProcessor& p) : processor (p)
{
    for (auto& entry : table)
        entry.store (0);
    for (auto& word : moved)
        word.store (0);
}

MidiLearn::~MidiLearn()
{
    stopTimer();
    cancelPendingUpdate();
}

juce::String MidiLearn::refusal (int controller)
{
    const auto cc = "CC " + juce::String (controller);

    if (! juce::isPositiveAndBelow (controller, numControllers))
        return "there is no CC " + juce::String (controller) + ": controller numbers run from 1 to 119";
    if (controller == 0 || controller == 32)
        return cc + " is bank select, which chooses sounds in a controller's memory";
    if (controller == 6 || controller == 38)
        return cc + " is data entry, which sets the RPN and NRPN values (pitch-bend range, MPE zones)";
    if (controller >= 96 && controller <= 101)
        return cc + " is one of the RPN and NRPN numbers (96 to 101), which choose what data entry sets";
    if (controller == 64)
        return cc + " is the sustain pedal, which holds the notes";
    if (controller >= 120)
        return cc + " is a channel mode message (120 to 127: all sound off, reset, local, all notes off, mono and poly)";
    return {};
}

int MidiLearn::numParameters() const noexcept
{
    return juce::jmin (maximumParameters, processor.getParameters().size());
}

juce::AudioProcessorParameter* MidiLearn::parameter (int parameterId) const noexcept
{
    return juce::isPositiveAndNotGreaterThan (parameterId, numParameters()) ? processor.getParameters()[parameterId - 1] : nullptr;
}

//==============================================================================
juce::Result MidiLearn::assign (int controller, int parameterId)
{
    if (const auto why = refusal (controller); why.isNotEmpty())
        return juce::Result::fail (why);
    if (parameter (parameterId) == nullptr)
        return juce::Result::fail ("there is no parameter " + juce::String (parameterId));

    for (int cc = 0; cc < numControllers; ++cc)
        if (cc != controller && table[(size_t) cc].load() == parameterId)
            table[(size_t) cc].store (0);

    table[(size_t) controller].store (parameterId);
    changed();
    return juce::Result::ok();
}

void MidiLearn::forget (int controller)
{
    if (juce::isPositiveAndBelow (controller, numControllers) && table[(size_t) controller].exchange (0) != 0)
        changed();
}

void MidiLearn::clear()
{
    for (auto& entry : table)
        entry.store (0);
    changed();
}

juce::Result MidiLearn::setMap (const Map& map)
{
    std::map<int, int> controllerOfParameter;

    for (const auto& [controller, parameterId] : map)
    {
        if (const auto why = refusal (controller); why.isNotEmpty())
            return juce::Result::fail (why);
        if (parameter (parameterId) == nullptr)
            return juce::Result::fail ("there is no parameter " + juce::String (parameterId));
        if (const auto [place, isNew] = controllerOfParameter.emplace (parameterId, controller); ! isNew)
            return juce::Result::fail ("\"" + parameter (parameterId)->getName (100) + "\" is given to both CC "
                                       + juce::String (place->second) + " and CC " + juce::String (controller)
                                       + ": a parameter answers to one controller");
    }

    for (int cc = 0; cc < numControllers; ++cc)
    {
        const auto found = map.find (cc);
        table[(size_t) cc].store (found != map.end() ? found->second : 0);
    }

    changed();
    return juce::Result::ok();
}

MidiLearn::Map MidiLearn::getMap() const
{
    Map map;
    for (int cc = 0; cc < numControllers; ++cc)
        if (const auto id = table[(size_t) cc].load(); id != 0)
            map[cc] = id;
    return map;
}

int MidiLearn::controllerOf (int parameterId) const noexcept
{
    for (int cc = 0; cc < numControllers; ++cc)
        if (table[(size_t) cc].load (std::memory_order_relaxed) == parameterId)
            return cc;
    return -1;
}

int MidiLearn::parameterOf (int controller) const noexcept
{
    return juce::isPositiveAndBelow (controller, numControllers) ? table[(size_t) controller].load (std::memory_order_relaxed) : 0;
}

void MidiLearn::startLearning (int parameterId)
{
    if (parameter (parameterId) == nullptr)
        return;

    caught.store (-1);
    lastRefused.store (-1);
    learning.store (parameterId);
    changed();
}

void MidiLearn::cancelLearning()
{
    if (learning.exchange (0) != 0)
    {
        lastRefused.store (-1);
        changed();
    }
}

void MidiLearn::changed()
{
    updateListening();

    // The window's controls listen, and they live on the message thread.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void MidiLearn::handleAsyncUpdate()
{
    listeners.call ([] (Listener& l) { l.midiMapChanged(); });
}

void MidiLearn::updateListening()
{
    auto any = learning.load() != 0;
    for (const auto& entry : table)
        any = any || entry.load() != 0;

    listening.store (any);

    // The timer only runs where there is a message loop to run it (not in the renderer or Python).
    if (any && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimerHz (30);
}

//==============================================================================
void MidiLearn::handleController (int controller, int value) noexcept
{
    if (auto waiting = learning.load (std::memory_order_relaxed); waiting != 0)
    {
        // The refused numbers are few and fixed; the check allocates no text.
        const auto refused = controller == 0 || controller == 32 || controller == 6 || controller == 38
                             || (controller >= 96 && controller <= 101) || controller == 64 || controller >= 120;
        if (refused)
            lastRefused.store (controller, std::memory_order_relaxed);
        else if (learning.compare_exchange_strong (waiting, 0))
            caught.store (controller * 1024 + waiting);
        return;
    }

    const auto id = table[(size_t) controller].load (std::memory_order_relaxed);
    if (id <= 0 || id > numParameters())
        return;

    auto* p = processor.getParameters()[id - 1];

    // The normalised value as the parameter itself rounds it: a switch turns on from 64, a choice
    // or an integer takes its nearest step, a float with a skew follows its skewed range.
    auto normalised = (float) value / 127.0f;
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        normalised = ranged->convertTo0to1 (ranged->convertFrom0to1 (normalised));

    if (p->getValue() != normalised)
    {
        p->setValue (normalised);
        moved[(size_t) (id - 1) / 64].fetch_or (juce::uint64 (1) << ((id - 1) % 64), std::memory_order_release);
    }
}

void MidiLearn::flush()
{
    if (const auto got = caught.exchange (-1); got >= 0)
    {
        assign (got / 1024, got % 1024);   // tells the listeners, so the window stops waiting
        lastRefused.store (-1);
    }

    const auto count = numParameters();
    for (int index = 0; index < count; ++index)
    {
        const auto bit = juce::uint64 (1) << (index % 64);
        const auto wasMoved = (moved[(size_t) index / 64].fetch_and (~bit, std::memory_order_acquire) & bit) != 0;
        auto* p = processor.getParameters()[index];

        if (wasMoved)
        {
            // One gesture over a controller's whole move, so a host that records automation in
            // touch mode records it as one touch.
            if (gestureFlushes[(size_t) index] == 0)
                p->beginChangeGesture();
            gestureFlushes[(size_t) index] = gestureQuietFlushes;
            p->sendValueChangedMessageToListeners (p->getValue());
        }
        else if (gestureFlushes[(size_t) index] > 0 && --gestureFlushes[(size_t) index] == 0)
        {
            p->endChangeGesture();
        }
    }

    const auto gestureOpen = std::any_of (gestureFlushes.begin(), gestureFlushes.end(), [] (int n) { return n > 0; });
    if (! listening.load() && ! gestureOpen)
        stopTimer();
}

//==============================================================================
std::unique_ptr<juce::XmlElement> MidiLearn::toXml (const Map& map)
{
    auto element = std::make_unique<juce::XmlElement> (tag);
    for (const auto& [controller, parameterId] : map)
    {
        auto* entry = element->createNewChildElement ("controller");
        entry->setAttribute ("number", controller);
        entry->setAttribute ("parameter", parameterId);
    }
    return element;
}

MidiLearn::Map MidiLearn::fromXml (const juce::XmlElement& mapElement, int numParameters)
{
    const auto wholeNumber = [] (const juce::String& text, int lowest, int highest) -> int
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || trimmed.length() > 4 || ! trimmed.containsOnly ("0123456789"))
            return -1;
        const auto n = trimmed.getIntValue();
        return n >= lowest && n <= highest ? n : -1;
    };

    Map map;
    std::set<int> taken;

    for (const auto* entry : mapElement.getChildWithTagNameIterator ("controller"))
    {
        const auto controller = wholeNumber (entry->getStringAttribute ("number"), 0, numControllers - 1);
        const auto parameterId = wholeNumber (entry->getStringAttribute ("parameter"), 1, numParameters);

        // The first entry for a number or a parameter wins; refused numbers are skipped.
        if (controller < 0 || parameterId < 0 || refusal (controller).isNotEmpty()
            || map.count (controller) != 0 || taken.count (parameterId) != 0)
            continue;

        map[controller] = parameterId;
        taken.insert (parameterId);
    }

    return map;
}

void MidiLearn::writeToState (juce::XmlElement& state) const
{
    if (const auto map = getMap(); ! map.empty())
        state.addChildElement (toXml (map).release());
}

void MidiLearn::readFromState (const juce::XmlElement& state)
{
    const auto* element = state.getChildByName (tag);
    setMap (element != nullptr ? fromXml (*element, numParameters()) : Map {});
}
