#include "PanelTable.h"

namespace paneltest
{
using namespace widgettest;

namespace
{
    bool isSlider (Kind k) { return k == Kind::knob || k == Kind::fader || k == Kind::bar; }

    // A failed assertion in here returns from this helper only; checkRows still goes on to the
    // set-up and the binding.
    void checkLabel (juce::Component& panel, const Row& row)
    {
        // Controls without a label, such as the routing toggles, leave the text empty.
        if (row.label.isEmpty())
            return;

        auto* label = childAt<CustomLabel> (panel, row.labelBounds);
        ASSERT_NE (label, nullptr) << "label " << row.label << " at " << row.labelBounds.toString();
        EXPECT_EQ (label->getText(), row.label);
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 10.5f);
        // Only the labels of knobs and faders can be edited.
        const auto controlLabel = row.kind == Kind::knob || row.kind == Kind::fader;
        EXPECT_EQ (label->isEditableOnSingleClick(), controlLabel) << row.label;
    }

    void checkSetUp (juce::Component& widget, const Row& row, juce::RangedAudioParameter& p)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (&widget))
        {
            const auto style = row.kind == Kind::knob ? juce::Slider::RotaryHorizontalVerticalDrag
                             : row.kind == Kind::fader ? juce::Slider::LinearVertical
                                                       : juce::Slider::LinearBarVertical;
            EXPECT_EQ (slider->getSliderStyle(), style) << row.id;

            const auto& range = p.getNormalisableRange();
            // Integer parameters step by 1 and the others by 0.01. Ids 9, 17 and 25, the octave
            // knobs, are held to -2 to 2 whatever range the parameter reports.
            const auto integer = dynamic_cast<juce::AudioParameterInt*> (&p) != nullptr;
            if (row.id == 9 || row.id == 17 || row.id == 25)
                EXPECT_EQ (slider->getRange(), juce::Range<double> (-2.0, 2.0));
            else
                EXPECT_EQ (slider->getRange(), juce::Range<double> (range.start, range.end)) << row.id;
            EXPECT_DOUBLE_EQ (slider->getInterval(), integer ? 1.0 : 0.01) << row.id;

            // NaN marks a row without a mid-point of its own and stands for a linear scale, where
            // -2 to 2 gives 0. It needs isnan because NaN does not compare equal even to itself.
            const auto mid = std::isnan (row.midPoint) ? (range.start + range.end) * 0.5 : row.midPoint;
            // The tolerance is relative above 1 and absolute below: 632.455 may be off by about
            // 0.63, 0.5 by 0.001.
            if (row.kind != Kind::bar)
                EXPECT_NEAR (slider->proportionOfLengthToValue (0.5), mid, 1e-3 * std::max (1.0, std::abs (mid))) << row.id;
        }
        else if (auto* button = dynamic_cast<juce::DrawableButton*> (&widget))
        {
            EXPECT_EQ (button->getTooltip(), row.tooltip) << row.id;
            EXPECT_TRUE (button->getClickingTogglesState());
            // The normal image depends on the toggle state: off is the dim picture, on the tinted one.
            const auto state = button->getToggleState();
            // dontSendNotification keeps these flips away from the parameter, and the old state is
            // put back afterwards so that both still agree for the binding checks.
            button->setToggleState (false, juce::dontSendNotification);
            EXPECT_EQ (overlayOf (button->getNormalImage()), juce::Colour (0x66ffffff)) << row.id;
            button->setToggleState (true, juce::dontSendNotification);
            EXPECT_EQ (overlayOf (button->getNormalImage()), juce::Colour (row.onTint)) << row.id;
            button->setToggleState (state, juce::dontSendNotification);
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&widget))
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p);
            ASSERT_NE (choice, nullptr);
            ASSERT_EQ (box->getNumItems(), choice->choices.size());
            for (int i = 0; i < box->getNumItems(); ++i)
            {
                EXPECT_EQ (box->getItemText (i), choice->choices[i]);
                // ComboBox reserves id 0 for "nothing selected", so ids start at 1 while choice
                // indices start at 0.
                EXPECT_EQ (box->getItemId (i), i + 1);
            }
        }
    }

    // The widget's current value in the parameter's terms.
    double widgetValue (juce::Component& widget)
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (&widget))  return slider->getValue();
        if (auto* box = dynamic_cast<juce::ComboBox*> (&widget))   return box->getSelectedItemIndex();
        if (auto* button = dynamic_cast<juce::Button*> (&widget))  return button->getToggleState() ? 1.0 : 0.0;
        // Matches no switch state or choice index, so an unexpected widget type fails the
        // comparison.
        return -1.0;
    }
}

void checkRows (MorvellaAudioProcessor& processor, juce::Component& panel, const std::vector<Row>& rows)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE ("parameter " + std::to_string (row.id) + " " + row.label.toStdString());
        auto& p = parameter (processor, row.id);
        const auto defaultValue = p.getDefaultValue();

        auto* widget = widgetFor (panel, row);
        ASSERT_NE (widget, nullptr) << "no control at " << row.bounds.toString();
        EXPECT_TRUE (widget->isVisible());
        checkLabel (panel, row);
        checkSetUp (*widget, row, p);
        if (auto* tipped = dynamic_cast<juce::SettableTooltipClient*> (widget); tipped != nullptr && row.kind != Kind::toggle)
            EXPECT_EQ (tipped->getTooltip(), row.tooltip);

        // Writes its own parameter and no other.
        p.setValueNotifyingHost (defaultValue);
        waitForRefresh();
        const auto before = allValues (processor);
        operate (*widget, row);
        EXPECT_EQ (changed (before, allValues (processor)), std::vector<int> { row.id });
        if (row.kind != Kind::toggle)
            EXPECT_NEAR (plain (p), row.probe, 1e-4 * std::max (1.0, std::abs (row.probe)));

        // Follows the host within one refresh.
        p.setValueNotifyingHost (defaultValue);
        waitForRefresh();
        EXPECT_NEAR (widgetValue (*widget), (double) plain (p), 1e-4 * std::max (1.0, std::abs ((double) plain (p))));
        if (row.kind != Kind::toggle)
            hostSet (p, (float) row.probe);
        else
            p.setValueNotifyingHost (1.0f - defaultValue);
        waitForRefresh();
        EXPECT_NEAR (widgetValue (*widget), (double) plain (p), 1e-4 * std::max (1.0, std::abs ((double) plain (p))));

        if (! isSlider (row.kind))
            continue;

        auto& slider = dynamic_cast<juce::Slider&> (*widget);

        // The value text: in the control label while hovered, or in a bar's own box.
        if (row.kind == Kind::bar)
        {
            EXPECT_EQ (slider.getTextFromValue (slider.getValue()), row.probeText);
        }
        else
        {
            auto* label = childAt<CustomLabel> (panel, row.labelBounds);
            ASSERT_NE (label, nullptr);
            hover (slider);
            waitForRefresh();
            EXPECT_EQ (label->getText(), row.probeText);
            unhover (slider);
            waitForRefresh();
            EXPECT_EQ (label->getText(), row.label);
        }

        // Double-click returns the control to its value, and the parameter follows.
        doubleClick (slider);
        EXPECT_NEAR (plain (p), row.returnValue, 1e-3 * std::max (1.0, std::abs (row.returnValue)));
        p.setValueNotifyingHost (defaultValue);
    }
}
}
