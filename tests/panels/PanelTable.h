#pragma once

#include <gtest/gtest.h>
#include "../widgets/WidgetTestHelpers.h"
#include "widgets/ControlPanel.h"

// The description of one panel's controls as a musician sees them, written out independently
// of the panel code, and the checks every table row gets.
namespace paneltest
{
    using R = juce::Rectangle<int>;

    enum class Kind { knob, fader, bar, combo, toggle };

    struct Row
    {
        Kind kind;
        int id;                       // parameter number
        R bounds;
        juce::String label;           // control label name, or plain label text; empty: none
        R labelBounds;
        double returnValue = 0.0;     // double-click value
        double probe = 0.0;           // a value (or choice index) away from the default
        juce::String probeText;       // how the label (or a bar's own box) shows the probe
        double midPoint = std::numeric_limits<double>::quiet_NaN();  // value at half travel
        juce::String tooltip;
        juce::uint32 onTint = 0xccffffff;
    };

    inline Row knob (int id, R bounds, const char* label, R labelBounds, double ret, double probe, const char* text, double mid)
    {
        return { Kind::knob, id, bounds, label, labelBounds, ret, probe, text, mid };
    }

    inline Row fader (int id, R bounds, const char* label, R labelBounds, double ret, double probe, const char* text, double mid)
    {
        return { Kind::fader, id, bounds, label, labelBounds, ret, probe, text, mid };
    }

    inline Row bar (int id, R bounds, const char* label, R labelBounds, double ret, double probe, const char* text, const char* tooltip = "")
    {
        Row r { Kind::bar, id, bounds, label, labelBounds, ret, probe, text };
        r.tooltip = tooltip;
        return r;
    }

    inline Row combo (int id, R bounds, const char* label, R labelBounds, int probe, const char* tooltip = "")
    {
        Row r { Kind::combo, id, bounds, label, labelBounds, 0.0, (double) probe, {} };
        r.tooltip = tooltip;
        return r;
    }

    inline Row toggle (int id, R bounds, const char* tooltip, juce::uint32 onTint = 0xccffffff, const char* label = "", R labelBounds = {})
    {
        Row r { Kind::toggle, id, bounds, label, labelBounds };
        r.tooltip = tooltip;
        r.onTint = onTint;
        return r;
    }

    inline const char* const dsp = "When on, DSP is performed.";

    inline juce::Component* widgetFor (juce::Component& panel, const Row& row)
    {
        using namespace widgettest;
        switch (row.kind)
        {
            case Kind::knob:
            case Kind::fader:  return childAt<CustomSlider> (panel, row.bounds);
            case Kind::bar:    return childAt<juce::Slider> (panel, row.bounds);
            case Kind::combo:  return childAt<juce::ComboBox> (panel, row.bounds);
            case Kind::toggle: return childAt<juce::DrawableButton> (panel, row.bounds);
        }
        return nullptr;
    }

    inline std::map<int, float> allValues (MorvellaAudioProcessor& processor)
    {
        std::map<int, float> values;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values[Parameters::parameterNumber (*ranged)] = ranged->getValue();
        return values;
    }

    // The parameter numbers whose values differ between two snapshots.
    inline std::vector<int> changed (const std::map<int, float>& before, const std::map<int, float>& after)
    {
        std::vector<int> ids;
        for (const auto& [id, value] : after)
            if (before.at (id) != value)
                ids.push_back (id);
        return ids;
    }

    inline juce::Colour overlayOf (juce::Drawable* d)
    {
        if (auto* image = dynamic_cast<juce::DrawableImage*> (d))
            return image->getOverlayColour();
        return {};
    }

    // Puts the widget at the probe (or toggles it) as a user would, with notification.
    inline void operate (juce::Component& widget, const Row& row)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (&widget))
            slider->setValue (row.probe, juce::sendNotificationSync);
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&widget))
            box->setSelectedItemIndex ((int) row.probe, juce::sendNotificationSync);
        else if (auto* button = dynamic_cast<juce::Button*> (&widget))
            button->setToggleState (! button->getToggleState(), juce::sendNotificationSync);
    }

    // Runs every row check on one panel.
    void checkRows (MorvellaAudioProcessor& processor, juce::Component& panel, const std::vector<Row>& rows);
}
