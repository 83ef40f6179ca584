// MIDI learn from the window: every control's right-click menu, the waiting control, the
// tooltip naming the controller, and right clicks that no longer move the widgets.

#include <gtest/gtest.h>

#include "WidgetTestHelpers.h"

#include "editor/PluginEditor.h"
#include "parameters/ParameterCatalogue.h"
#include "widgets/ControlPanel.h"

#include <set>

namespace
{
void collectPanels (juce::Component& parent, std::vector<ControlPanel*>& panels)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* panel = dynamic_cast<ControlPanel*> (child))
            panels.push_back (panel);
        collectPanels (*child, panels);
    }
}

juce::StringArray itemTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSectionHeader && ! it.getItem().isSeparator)
            texts.add (it.getItem().text);
    return texts;
}

juce::Component* widgetOf (const ControlPanel::Control& c)
{
    if (c.slider != nullptr)   return c.slider;
    if (c.comboBox != nullptr) return c.comboBox;
    return c.button;
}

int idOf (const ControlPanel::Control& c) { return Parameters::parameterNumber (*c.entry.parameter.get()); }

void sendController (MorvellaAudioProcessor& processor, int number, int value)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, number, value), 0);
    processor.processBlock (buffer, midi);
}

struct LearnFixture : ::testing::Test
{
    LearnFixture()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        collectPanels (editor, panels);
    }

    // The first control of the given kind, with its panel.
    std::pair<ControlPanel*, const ControlPanel::Control*> find (ControlKind kind)
    {
        for (auto* panel : panels)
            for (const auto& c : panel->getControls())
                if (c.entry.kind == kind && widgetOf (c) != nullptr)
                    return { panel, &c };
        return { nullptr, nullptr };
    }

    MorvellaAudioProcessor processor;
    MorvellaAudioProcessorEditor editor { processor };
    std::vector<ControlPanel*> panels;
};
}

TEST_F (LearnFixture, EveryControlOfEveryKindOffersToLearnAController)
{
    std::set<int> ids;
    std::set<ControlKind> kinds;

    for (auto* panel : panels)
        for (const auto& c : panel->getControls())
        {
            if (widgetOf (c) == nullptr)
                continue;
            SCOPED_TRACE (c.entry.parameter.get()->getName (100));
            const auto texts = itemTexts (panel->makeLearnMenu (c));
            EXPECT_EQ (texts, juce::StringArray ("Learn MIDI CC", "Save as Default Map", "Clear MIDI Map"));
            ids.insert (idOf (c));
            kinds.insert (c.entry.kind);
        }

    EXPECT_EQ (kinds, (std::set<ControlKind> { ControlKind::rotary, ControlKind::vertical, ControlKind::bar,
                                               ControlKind::boxedRotary, ControlKind::combo, ControlKind::toggle }));

    // Every parameter up to the note priority has its control; the later ones are set elsewhere.
    for (int id = 1; id <= 143; ++id)
        EXPECT_EQ (ids.count (id), 1u) << "no control learns " << ParameterCatalogue::entry (id).name;
}

TEST_F (LearnFixture, AControlWaitsForAControllerThenNamesItAndCanForgetIt)
{
    for (const auto kind : { ControlKind::rotary, ControlKind::vertical, ControlKind::bar, ControlKind::boxedRotary,
                             ControlKind::combo, ControlKind::toggle })
    {
        SCOPED_TRACE ((int) kind);
        auto [panel, control] = find (kind);
        ASSERT_NE (control, nullptr);
        const auto id = idOf (*control);
        auto& learn = processor.getMidiLearn();

        panel->learnMenuItemChosen (*control, ControlPanel::learnItem);
        EXPECT_EQ (learn.getLearningParameter(), id);
        EXPECT_EQ (panel->getLearningControl(), control);
        ASSERT_NE (panel->getLearnIndicator(), nullptr);
        EXPECT_TRUE (panel->getLearnIndicator()->getBounds().contains (widgetOf (*control)->getBounds()));
        EXPECT_TRUE (panel->getLearnMessage().startsWith ("Move a controller")) << panel->getLearnMessage();
        EXPECT_TRUE (itemTexts (panel->makeLearnMenu (*control)).contains ("Cancel Learning"));

        // The sustain pedal is not taken, and the bubble says why.
        sendController (processor, 64, 127);
        widgettest::waitForRefresh();
        EXPECT_EQ (learn.getLearningParameter(), id);
        EXPECT_TRUE (panel->getLearnMessage().contains ("sustain pedal")) << panel->getLearnMessage();

        sendController (processor, 21, 50);
        learn.flush();
        EXPECT_EQ (learn.getLearningParameter(), 0);
        EXPECT_EQ (panel->getLearnIndicator(), nullptr);
        EXPECT_EQ (learn.parameterOf (21), id);

        auto* tooltip = dynamic_cast<juce::SettableTooltipClient*> (widgetOf (*control));
        ASSERT_NE (tooltip, nullptr);
        EXPECT_TRUE (tooltip->getTooltip().endsWith ("MIDI CC 21")) << tooltip->getTooltip();
        EXPECT_TRUE (itemTexts (panel->makeLearnMenu (*control)).contains ("Forget CC 21"));

        panel->learnMenuItemChosen (*control, ControlPanel::forgetItem);
        EXPECT_TRUE (learn.getMap().empty());
        EXPECT_FALSE (tooltip->getTooltip().contains ("MIDI CC"));
    }
}

TEST_F (LearnFixture, EscapeCancelsAndClearMapEmptiesIt)
{
    auto [panel, control] = find (ControlKind::rotary);
    ASSERT_NE (control, nullptr);
    auto& learn = processor.getMidiLearn();

    panel->learnMenuItemChosen (*control, ControlPanel::learnItem);
    ASSERT_NE (panel->getLearnIndicator(), nullptr);
    const_cast<LearnIndicator*> (panel->getLearnIndicator())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (learn.getLearningParameter(), 0);
    EXPECT_EQ (panel->getLearnIndicator(), nullptr);

    learn.setMap ({ { 1, 34 }, { 2, 35 } });
    panel->learnMenuItemChosen (*control, ControlPanel::clearMapItem);
    EXPECT_TRUE (learn.getMap().empty());
}

TEST_F (LearnFixture, ARightClickOpensTheMenuAndNeitherTogglesNorDrags)
{
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

    for (const auto kind : { ControlKind::toggle, ControlKind::rotary, ControlKind::bar })
    {
        SCOPED_TRACE ((int) kind);
        auto [panel, control] = find (kind);
        ASSERT_NE (control, nullptr);
        auto* widget = widgetOf (*control);
        const auto before = control->entry.parameter.read();

        int opened = 0;
        if (auto* button = dynamic_cast<Learnable<juce::DrawableButton>*> (widget)) button->onMenu = [&] { ++opened; };
        else if (auto* knob = dynamic_cast<Learnable<CustomSlider>*> (widget))     knob->onMenu = [&] { ++opened; };
        else if (auto* bar = dynamic_cast<Learnable<juce::Slider>*> (widget))      bar->onMenu = [&] { ++opened; };

        auto down = widgettest::mouseEvent (*widget, right);
        widget->mouseDown (down);
        widget->mouseDrag (down.withNewPosition (down.position + juce::Point<float> (0.0f, -40.0f)));
        widget->mouseUp (down);

        EXPECT_EQ (opened, 1);
        EXPECT_EQ (control->entry.parameter.read(), before);
    }
}
