#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "scope/Oscilloscope.h"
#include "panels/ModulePanels.h"
#include "panels/LFOComponent.h"
#include "panels/SideDestinationsComponents.h"
#include "editor/InformationComponent.h"
#include "lookandfeel/WindowLookAndFeelUI.h"

class MorvellaAudioProcessor;

// The plug-in window: a 1328 x 536 frame at 100 % that owns every panel and places it. The
// panels bind their own controls; the editor has no timer and no parameter logic. At any other
// zoom each panel keeps its 100 % layout under a scale transform, so everything is drawn at the
// window's real resolution rather than enlarged.
class MorvellaAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public MidiLearnOwner
{
public:
    explicit MorvellaAudioProcessorEditor (MorvellaAudioProcessor&);
    ~MorvellaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int width = 1328, height = 536;

    // 1.0 = 100 %; clamped to 75 to 200 %. The window's size follows.
    void setZoom (float zoom);
    float getZoom() const noexcept { return zoom; }

    // The right-click menu of the window's background, and what choosing an item does.
    juce::PopupMenu makeBackgroundMenu() const;
    void zoomMenuItemChosen (int itemId);

    // The controls' MIDI learn menus reach the processor's map through the window.
    MidiLearn& getMidiLearn() override;
    void saveDefaultMidiMap() override;
    void midiLearnEnded() override { takeKeyboardFocusBack(); }

    // Items of the background menu's "MIDI Map" submenu.
    enum { saveDefaultMapItem = 2001, clearMapItem = 2002 };

    // After a box of the window's closes: the window comes to the front and the keys go to the
    // on-screen keyboard, which plays notes from the computer's keys.
    void takeKeyboardFocusBack();

    // True when a right click on this component (a descendant of the editor) is a click on the
    // window's background rather than on a control.
    bool isBackground (const juce::Component*) const;

private:
    void synchroniseRefreshTimers();
    void showBackgroundMenu();

    struct BackgroundClicks : juce::MouseListener
    {
        explicit BackgroundClicks (MorvellaAudioProcessorEditor& e) : editor (e) {}
        void mouseDown (const juce::MouseEvent&) override;
        MorvellaAudioProcessorEditor& editor;
    };

    float zoom = 1.0f;

    // Declaration order is construction order and child order: a later member lies in
    // front of an earlier one where they overlap.
    MorvellaAudioProcessor& processor;

    // Ahead of everything that draws text, so the window's typeface is the default before any
    // font of the window exists and until the last widget is gone.
    SharedWindowLookAndFeel windowLookAndFeel;

    VoicingComponent voicingComponent;
    GlideComponent glideComponent;
    Oscillator1Component oscillator1Component;
    Oscillator2Component oscillator2Component;
    Oscillator3Component oscillator3Component;
    Oscillator4Component oscillator4Component;
    FilterComponent filterComponent;
    OutputComponent outputComponent;
    Envelope1Component envelope1Component;
    Envelope2Component envelope2Component;
    LFOComponent lfoComponent;
    PitchwheelComponent pitchwheelComponent;
    VelocityComponent velocityComponent;
    AftertouchComponent aftertouchComponent;
    Controller1Component controller1Component;
    Controller2Component controller2Component;
    LeftSideDestinationsComponent leftSideDestinationsComponent;
    RightSideDestinationsComponent rightSideDestinationsComponent;
    InformationComponent informationComponent;
    ScopeComponent<float> scopeComponent;
    juce::MidiKeyboardComponent keyboardComponent;
    juce::TooltipWindow tooltipWindow;
    BackgroundClicks backgroundClicks { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvellaAudioProcessorEditor)
};
