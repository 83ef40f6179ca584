#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "plugin/PluginProcessor.h"
#include "parameters/Parameters.h"
#include "Snapshot.h"

// Small drivers for the panel tests: synthetic mouse events, typing into a label, finding a
// child at a rectangle and reaching a parameter by its number.
namespace widgettest
{
    inline juce::MouseEvent mouseEvent (juce::Component& target, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto centre = target.getLocalBounds().getCentre().toFloat();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &target, &target, now, centre, now, clicks, false);
    }

    inline void hover (juce::Component& c)   { c.mouseEnter (mouseEvent (c)); }
    inline void unhover (juce::Component& c) { c.mouseExit (mouseEvent (c)); }

    inline void doubleClick (juce::Component& c) { c.mouseDoubleClick (mouseEvent (c, {}, 2)); }

    inline void altClick (juce::Component& c)
    {
        const juce::ModifierKeys mods (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        c.mouseDown (mouseEvent (c, mods));
        c.mouseUp (mouseEvent (c, juce::ModifierKeys (juce::ModifierKeys::altModifier)));
    }

    // What the user does: click the label, type, press return.
    inline void typeInto (juce::Label& label, const juce::String& text)
    {
        label.showEditor();
        if (auto* editor = label.getCurrentTextEditor())
            editor->setText (text, false);
        label.hideEditor (false);
    }

    // Runs the message loop long enough for at least one 50 ms refresh tick to have fired.
    inline void waitForRefresh() { testsupport::pumpMessages (120); }

    template <typename Type>
    Type* childAt (juce::Component& parent, juce::Rectangle<int> bounds)
    {
        for (auto* child : parent.getChildren())
            if (child->getBounds() == bounds)
                if (auto* typed = dynamic_cast<Type*> (child))
                    return typed;

        return nullptr;
    }

    inline juce::RangedAudioParameter& parameter (MorvellaAudioProcessor& processor, int number)
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (Parameters::parameterNumber (*ranged) == number)
                    return *ranged;

        throw std::runtime_error ("no parameter " + std::to_string (number));
    }

    // As a host does it: through the normalised value.
    inline void hostSet (juce::RangedAudioParameter& p, float plainValue)
    {
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    inline float plain (const juce::RangedAudioParameter& p)
    {
        return p.convertFrom0to1 (p.getValue());
    }
}
