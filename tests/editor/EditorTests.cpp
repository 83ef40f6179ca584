/*
 * Opens the editor window on a live processor and checks its size, panel order and rectangles,
 * band colours, host changes, restored pages, and repeated opening while audio runs. One table
 * lists the expected panels back to front, and the editor's children, without the tooltip window,
 * are compared with it index by index. Tests that look for a changed value in a widget wait for a
 * refresh first. The processor belongs to the fixture, so it outlives the editors that the test
 * bodies create on it.
 */
#include <gtest/gtest.h>

#include "editor/PluginEditor.h"
#include "../widgets/WidgetTestHelpers.h"

#include <atomic>
#include <thread>

using namespace widgettest;
using R = juce::Rectangle<int>;

namespace
{
    // The cast also accepts classes derived from T and gives false for null. Each instantiation is
    // a plain function, so a table row can store its address.
    template <typename T> bool is (juce::Component* c) { return dynamic_cast<T*> (c) != nullptr; }

    struct Placement { R bounds; bool (*hasType) (juce::Component*); const char* name; };

    // Back to front: a later child lies in front of an earlier one.
    const Placement layout[] = {
        { R (0, 0, 128, 336), is<VoicingComponent>, "voicing" },
        { R (0, 168, 128, 168), is<GlideComponent>, "glide" },
        { R (128, 0, 520, 112), is<Oscillator1Component>, "oscillator 1" },
        { R (128, 112, 520, 112), is<Oscillator2Component>, "oscillator 2" },
        { R (128, 224, 352, 112), is<Oscillator3Component>, "oscillator 3" },
        { R (480, 224, 168, 112), is<Oscillator4Component>, "oscillator 4" },
        { R (648, 0, 128, 336), is<FilterComponent>, "filter" },
        { R (776, 0, 72, 336), is<OutputComponent>, "output" },
        { R (848, 0, 352, 168), is<Envelope1Component>, "envelope 1" },
        { R (848, 168, 352, 168), is<Envelope2Component>, "envelope 2" },
        { R (1200, 0, 128, 336), is<LFOComponent>, "LFO" },
        { R (0, 336, 352, 112), is<PitchwheelComponent>, "pitch wheel" },
        { R (120, 336, 56, 112), is<VelocityComponent>, "velocity" },
        { R (176, 336, 56, 112), is<AftertouchComponent>, "aftertouch" },
        { R (232, 336, 56, 112), is<Controller1Component>, "controller 1" },
        { R (288, 336, 64, 112), is<Controller2Component>, "controller 2" },
        { R (352, 336, 408, 112), is<LeftSideDestinationsComponent>, "left pages" },
        { R (760, 336, 408, 112), is<RightSideDestinationsComponent>, "right pages" },
        { R (1168, 336, 160, 192), is<InformationComponent>, "information" },
        { R (1176, 360, 144, 80), is<ScopeComponent<float>>, "oscilloscope" },
        { R (8, 448, 1152, 80), is<juce::MidiKeyboardComponent>, "keyboard" },
    };

    // Keeps the z-order of getChildren, so index i here belongs to row i of the table. The tooltip
    // window has no row and would shift the indices.
    std::vector<juce::Component*> panelsOf (juce::Component& editor)
    {
        std::vector<juce::Component*> children;
        for (auto* child : editor.getChildren())
            if (! is<juce::TooltipWindow> (child))
                children.push_back (child);
        return children;
    }

    template <typename T> T* find (juce::Component& editor)
    {
        for (auto* child : editor.getChildren())
            if (auto* typed = dynamic_cast<T*> (child))
                return typed;
        return nullptr;
    }

    struct EditorFixture : ::testing::Test
    {
        MorvellaAudioProcessor processor;
    };
}

TEST_F (EditorFixture, OpensAtItsHundredPercentSizeWhenNoZoomWasChosen)
{
    MorvellaAudioProcessorEditor editor (processor);
    // The right-hand column ends at 1200 + 128 = 1328. The lowest panels end at 336 + 192 = 528,
    // so 8 pixels of background remain beneath them.
    EXPECT_EQ (editor.getWidth(), 1328);
    EXPECT_EQ (editor.getHeight(), 536);
}

TEST_F (EditorFixture, PlacesEveryPanelInTableOrder)
{
    MorvellaAudioProcessorEditor editor (processor);
    const auto children = panelsOf (editor);
    // Stops the test on a mismatch, because the loop uses the child's index to read the table.
    ASSERT_EQ (children.size(), std::size (layout));

    for (size_t i = 0; i < children.size(); ++i)
    {
        SCOPED_TRACE (layout[i].name);
        EXPECT_TRUE (layout[i].hasType (children[i]));
        EXPECT_EQ (children[i]->getBounds(), layout[i].bounds);
        EXPECT_TRUE (children[i]->isVisible());
    }

    // Overlaps resolve to the panel in front: glide over voicing, sources over the pitch wheel,
    // the scope over the information panel.
    const std::pair<juce::Point<int>, bool (*) (juce::Component*)> fronts[] = {
        { { 60, 250 }, is<GlideComponent> },
        { { 60, 100 }, is<VoicingComponent> },
        { { 150, 430 }, is<VelocityComponent> },
        { { 300, 430 }, is<Controller2Component> },
        { { 60, 430 }, is<PitchwheelComponent> },
        { { 1200, 400 }, is<ScopeComponent<float>> },
    };
    for (const auto& [point, hasType] : fronts)
    {
        juce::Component* front = nullptr;
        // No early exit: the last match is the one in front. At (60, 250) voicing matches first,
        // then glide, whose top is at 168, replaces it.
        for (auto* child : children)
            if (child->getBounds().contains (point))
                front = child;
        EXPECT_TRUE (hasType (front)) << point.toString();
    }

    auto* keyboard = find<juce::MidiKeyboardComponent> (editor);
    ASSERT_NE (keyboard, nullptr);
    EXPECT_FLOAT_EQ (keyboard->getKeyWidth(), 24.0f);
    EXPECT_EQ (keyboard->getOrientation(), juce::MidiKeyboardComponent::horizontalKeyboard);

    auto* tooltips = find<juce::TooltipWindow> (editor);
    ASSERT_NE (tooltips, nullptr);
    EXPECT_EQ (tooltips->getParentComponent(), &editor);
}

TEST_F (EditorFixture, PaintsTwoBandsBehindThePanels)
{
    MorvellaAudioProcessorEditor editor (processor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    EXPECT_EQ (image.getPixelAt (700, 5), juce::Colour (0xff272727));     // above the filter title
    // The keyboard ends at 8 + 1152 = 1160 and the information panel starts at 1168, which leaves
    // a gap 8 pixels wide.
    EXPECT_EQ (image.getPixelAt (1164, 500), juce::Colour (0xff292929));  // between keyboard and information panel
    EXPECT_EQ (image.getPixelAt (4, 500), juce::Colour (0xff292929));

    testsupport::saveSnapshot (editor, "editor");
}

TEST_F (EditorFixture, AHostChangeShowsWithinOneRefresh)
{
    MorvellaAudioProcessorEditor editor (processor);
    auto* filter = find<FilterComponent> (editor);
    ASSERT_NE (filter, nullptr);
    auto* cutoff = childAt<CustomSlider> (*filter, R (8, 128, 56, 40));
    auto* keyfollow = childAt<juce::DrawableButton> (*filter, R (65, 166, 18, 18));
    ASSERT_TRUE (cutoff != nullptr && keyfollow != nullptr);

    // hostSet takes the value in the parameter's own unit, here the 440 the slider must show,
    // while setValueNotifyingHost takes a normalised 0 to 1, so 0 means off.
    hostSet (parameter (processor, 34), 440.0f);
    parameter (processor, 37).setValueNotifyingHost (0.0f);
    waitForRefresh();
    EXPECT_NEAR (cutoff->getValue(), 440.0, 1e-3);
    EXPECT_FALSE (keyfollow->getToggleState());
}

TEST_F (EditorFixture, AStateRestoredWhileOpenLeavesThePagesAlone)
{
    // A second processor produces the state, so the one under test still has its own pages when
    // the editor opens. Side 0 is the left and side 1 the right.
    MorvellaAudioProcessor saved;
    saved.setSidePage (0, 2);
    saved.setSidePage (1, 1);
    juce::MemoryBlock state;
    saved.getStateInformation (state);

    {
        MorvellaAudioProcessorEditor editor (processor);
        auto* left = find<LeftSideDestinationsComponent> (editor);
        ASSERT_NE (left, nullptr);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        waitForRefresh();
        // The open window keeps page 0 although the loaded state says page 2; the new page is
        // picked up by the next editor opened on this processor.
        EXPECT_TRUE (left->getViewport (0).isVisible());
        EXPECT_FALSE (left->getViewport (2).isVisible());
    }

    MorvellaAudioProcessorEditor reopened (processor);
    waitForRefresh();
    EXPECT_TRUE (find<LeftSideDestinationsComponent> (reopened)->getViewport (2).isVisible());
    EXPECT_TRUE (find<RightSideDestinationsComponent> (reopened)->getViewport (1).isVisible());
    EXPECT_FALSE (find<RightSideDestinationsComponent> (reopened)->getViewport (0).isVisible());
}

TEST_F (EditorFixture, OpensAndClosesManyTimesWhileAudioRenders)
{
    // Must come before the thread starts, since processBlock relies on the rate and block size
    // given here.
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int note = 48;
        while (running)
        {
            buffer.clear();
            midi.clear();
            // A cycle lasts 64 blocks. A note starts at block 0 and ends in block 32, after about
            // 32 * 256 / 48000 = 0.17 s of audio. note++ passes the old number to the note-off, so
            // 48 is released before 49 starts.
            if (blocks % 64 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
            if (blocks % 64 == 32)
                midi.addEvent (juce::MidiMessage::noteOff (1, note++), 10);
            if (note > 72)
                note = 48;
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });

    for (int round = 0; round < 25; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        hostSet (parameter (processor, 34), 200.0f + 100.0f * (float) round);
        testsupport::pumpMessages (30);
        // Clears the processor's active editor, so the next round's createEditorIfNeeded builds a
        // new one. JUCE's editor destructor expects this call to have been made.
        processor.editorBeingDeleted (editor.get());   // as a host's wrapper does before deleting it
        editor.reset();
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
    }

    // Stop, then join, then release: processBlock must have returned for the last time before the
    // resources go.
    running = false;
    audio.join();
    processor.releaseResources();
    EXPECT_GT (blocks.load(), 0);
}
