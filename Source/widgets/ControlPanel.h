#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>

#include <juce_gui_extra/juce_gui_extra.h>

#include "midi/MidiLearn.h"
#include "widgets/CustomWidgets.h"
#include "widgets/LookAndFeel.h"
#include "widgets/Pictures.h"

// A parameter of any of the four kinds, read and written the way the panels do it.
class BoundParameter
{
public:
    BoundParameter() = default;
    BoundParameter (juce::AudioParameterFloat* p) noexcept  : floatParameter (p) {}
    BoundParameter (juce::AudioParameterInt* p) noexcept    : intParameter (p) {}
    BoundParameter (juce::AudioParameterBool* p) noexcept   : boolParameter (p) {}
    BoundParameter (juce::AudioParameterChoice* p) noexcept : choiceParameter (p) {}

    juce::RangedAudioParameter* get() const noexcept;
    juce::AudioParameterChoice* getChoice() const noexcept { return choiceParameter; }
    bool isInteger() const noexcept { return intParameter != nullptr; }

    // Float value, integer, 0 or 1 (on from 0.5), or choice index.
    double read() const;

    // Integers are truncated towards zero, choices take the index, switches are on from 0.5.
    // Every kind's assignment does nothing when the value is unchanged.
    void write (double value) const;

    // Start and end of the parameter's range.
    juce::Range<double> range() const;

private:
    juce::AudioParameterFloat* floatParameter = nullptr;
    juce::AudioParameterInt* intParameter = nullptr;
    juce::AudioParameterBool* boolParameter = nullptr;
    juce::AudioParameterChoice* choiceParameter = nullptr;
};

enum class ControlKind
{
    rotary,       // CustomSlider knob with an editable control label
    vertical,     // CustomSlider, LinearVertical, with an editable control label
    bar,          // plain Slider, LinearBarVertical, showing its value in its own text box
    boxedRotary,  // plain Slider knob with its own text box below
    combo,        // ComboBox over a choice parameter
    toggle        // DrawableButton switch
};

// Which slider class a knob is built from; the note-value classes have their own text conversions.
enum class SliderClass { custom, rate, fadeIn };

enum class ValueFormat
{
    twoDecimals,  // 12.34 plus suffix
    integer,      // rounded, no decimals
    nearZero,     // two decimals, but -0.0049 ... 0.0049 reads 0.00
    rateNote,     // name of the rate-table row
    fadeInNote    // "Off", name of the fade-in row, or empty between 0 and 0.01
};

juce::String formatValue (double value, ValueFormat format, const juce::String& suffix);

// One control of a panel: what it is, which parameter, where, and how its value reads.
struct ControlEntry
{
    ControlKind kind = ControlKind::rotary;
    BoundParameter parameter;
    juce::String name;                       // control-label name, or plain-label text
    juce::Rectangle<int> bounds, labelBounds;  // empty label bounds: no label
    double returnValue = 0.0;
    std::optional<double> skewMidPoint;
    std::optional<juce::Range<double>> fixedRange; // instead of the parameter's range
    double interval = 0.01;
    ValueFormat format = ValueFormat::twoDecimals;
    juce::String suffix;
    juce::String initialLabelText;           // shown until the first refresh, when it differs from the name
    SliderClass sliderClass = SliderClass::custom;
    Picture picture = Picture::power;
    juce::Colour onTint = Tints::on;
    juce::String tooltip;
    std::vector<std::pair<int, juce::Colour>> colours;  // extra colours for bar and boxed sliders
    juce::Component* parent = nullptr;       // the panel itself unless given

    static ControlEntry rotary (const juce::String& name, BoundParameter, juce::Rectangle<int> bounds, juce::Rectangle<int> labelBounds);
    static ControlEntry vertical (const juce::String& name, BoundParameter, juce::Rectangle<int> bounds, juce::Rectangle<int> labelBounds);
    static ControlEntry bar (const juce::String& plainLabel, BoundParameter, juce::Rectangle<int> bounds, juce::Rectangle<int> labelBounds);
    static ControlEntry boxedRotary (BoundParameter, juce::Rectangle<int> bounds);
    static ControlEntry combo (const juce::String& plainLabel, BoundParameter, juce::Rectangle<int> bounds, juce::Rectangle<int> labelBounds);
    static ControlEntry toggle (Picture, BoundParameter, juce::Rectangle<int> bounds, const juce::String& tooltip);
    static ControlEntry power (BoundParameter, juce::Rectangle<int> bounds);
    static ControlEntry label (const juce::String& text, juce::Rectangle<int> bounds);  // plain label only

    ControlEntry& returns (double value)                        { returnValue = value; return *this; }
    ControlEntry& skew (double midPoint)                        { skewMidPoint = midPoint; return *this; }
    ControlEntry& range (double start, double end, double step) { fixedRange = juce::Range<double> (start, end); interval = step; return *this; }
    ControlEntry& step (double newInterval)                     { interval = newInterval; return *this; }
    ControlEntry& shows (ValueFormat f, const juce::String& s = {}) { format = f; suffix = s; return *this; }
    ControlEntry& tinted (juce::Colour c)                       { onTint = c; return *this; }
    ControlEntry& labelled (const juce::String& text, juce::Rectangle<int> r) { name = text; labelBounds = r; return *this; }
    ControlEntry& startsAs (const juce::String& text)           { initialLabelText = text; return *this; }
    ControlEntry& of (SliderClass c)                            { sliderClass = c; return *this; }
    ControlEntry& colour (int id, juce::Colour c)               { colours.emplace_back (id, c); return *this; }
    ControlEntry& inside (juce::Component& c)                   { parent = &c; return *this; }
    ControlEntry& tip (const juce::String& text)                { tooltip = text; return *this; }
};

// What the controls' MIDI learn menus need from the window that holds the panels.
class MidiLearnOwner
{
public:
    virtual ~MidiLearnOwner() = default;
    virtual MidiLearn& getMidiLearn() = 0;

    // "Save as Default Map": the map new instances start with.
    virtual void saveDefaultMidiMap() = 0;

    // Learning ended (learned or cancelled): the keys go back where they belong.
    virtual void midiLearnEnded() {}
};

// A widget whose right click opens the MIDI learn menu instead of doing what the widget would
// do with it (a slider would start a drag, a switch would toggle on the release).
template <typename Widget>
class Learnable : public Widget
{
public:
    using Widget::Widget;

    std::function<void()> onMenu;

    void mouseDown (const juce::MouseEvent& e) override        { if (isMenuClick (e)) onMenu(); else Widget::mouseDown (e); }
    void mouseDrag (const juce::MouseEvent& e) override        { if (! isMenuClick (e)) Widget::mouseDrag (e); }
    void mouseUp (const juce::MouseEvent& e) override          { if (! isMenuClick (e)) Widget::mouseUp (e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { if (! isMenuClick (e)) Widget::mouseDoubleClick (e); }

private:
    bool isMenuClick (const juce::MouseEvent& e) const { return e.mods.isPopupMenu() && onMenu != nullptr; }
};

// Drawn over a control while it waits for a controller to move.
class LearnIndicator : public juce::Component
{
public:
    LearnIndicator();

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    std::function<void()> onEscape;
    void setPhase (int newPhase) { phase = newPhase; repaint(); }

    static constexpr juce::uint32 colour = 0xffffa030;

private:
    int phase = 0;
};

enum Divider { noDivider = 0, leftEdge = 1, rightEdge = 2, topEdge = 4, bottomEdge = 8 };

struct PanelEntries
{
    juce::String title;
    juce::Rectangle<int> titleBounds;
    std::optional<juce::Colour> titleColour;
    int dividers = noDivider;
    std::vector<ControlEntry> controls;
};

// The shared body of every module panel and destination page: builds the widgets of a
// panel's table, writes their parameters when they move, pulls the parameters back every
// 50 ms, and switches each control label between the control's name and its value.
class ControlPanel : public juce::Component,
                     private MidiLearn::Listener,
                     private juce::Slider::Listener,
                     private juce::ComboBox::Listener,
                     private juce::Button::Listener,
                     private juce::Label::Listener,
                     private juce::Timer
{
public:
    ~ControlPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    struct Control
    {
        ControlEntry entry;
        juce::String name;                    // what the label shows when it shows no value
        CustomLabel* label = nullptr;         // control label or plain label
        juce::Slider* slider = nullptr;
        const HoverFlag* sliderHover = nullptr;
        juce::ComboBox* comboBox = nullptr;
        juce::DrawableButton* button = nullptr;

        bool hasControlLabel() const noexcept
        {
            return label != nullptr && (entry.kind == ControlKind::rotary || entry.kind == ControlKind::vertical);
        }
    };

    const std::vector<Control>& getControls() const noexcept { return controls; }
    CustomLabel* getTitleLabel() const noexcept { return titleLabel; }
    int getRefreshInterval() const noexcept { return getTimerInterval(); }

    // Starts the 50 ms refresh again from now. The editor restarts every panel's at one
    // instant, so all of them tick together: one wake-up of the message thread per tick
    // instead of one per panel.
    void restartRefreshTimer() { startTimer (refreshIntervalMs); }

    static constexpr int refreshIntervalMs = 50;

    // The right-click menu of a control: "Learn MIDI CC" (or "Cancel Learning" while it waits),
    // "Forget CC n" once it has one, and the map's "Save as Default Map" and "Clear MIDI Map".
    enum LearnMenuItem { learnItem = 1, cancelLearningItem, forgetItem, saveDefaultMapItem, clearMapItem };
    juce::PopupMenu makeLearnMenu (const Control&);
    void learnMenuItemChosen (const Control&, int item);

    // The control waiting for a controller, if it is in this panel; its indicator and the bubble
    // that says what to do (and why a refused controller was not taken).
    const Control* getLearningControl() const;
    const LearnIndicator* getLearnIndicator() const noexcept { return learnIndicator.get(); }
    juce::String getLearnMessage() const { return learnMessage; }

    // The window's MIDI learn, when the panel sits in one (found as it is added to it).
    MidiLearn* getMidiLearn() const noexcept { return learnOwner != nullptr ? &learnOwner->getMidiLearn() : nullptr; }

    void parentHierarchyChanged() override;

    // The two colours every panel sets on the default look and feel (the window's, which also
    // brings the typeface).
    static void applyDefaultLookAndFeelSettings();
    static void paintDividers (juce::Graphics&, juce::Rectangle<int> area, int dividers);

protected:
    ControlPanel() = default;

    // Builds every widget of the table and starts the refresh timer; called last by each
    // panel's constructor, once any containers of its own exist.
    void buildControls (PanelEntries entry);

    // One refresh tick: controls from their parameters, then the labels.
    virtual void refresh();
    void refreshControls();
    void refreshLabels();

    virtual juce::String valueText (const Control&) const;

    // A control label was edited: by default its leading number sets the slider.
    virtual void applyLabelText (Control&, const juce::String& text);

    Control* findControl (const juce::Component& widget) noexcept;
    Control& control (size_t index) noexcept { return controls[index]; }
    void setControlName (Control&, const juce::String& name);

    // First, so the window's typeface is the default before any of this panel's fonts exist.
    SharedWindowLookAndFeel windowLookAndFeel;
    CustomSliderUI sliderLookAndFeel;
    CustomComboBoxUI comboBoxLookAndFeel;

private:
    void timerCallback() override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    void comboBoxChanged (juce::ComboBox*) override;
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override {}
    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override {}

    void midiMapChanged() override;
    void showLearnMenu (size_t index);
    void updateTooltips();
    void updateLearning();
    void showLearnMessage (const Control&, const juce::String& text);
    static int parameterIdOf (const Control&);
    static juce::Component* widgetOf (const Control&);
    template <typename W> W* learnable (Control&, W*);

    MidiLearnOwner* learnOwner = nullptr;
    std::unique_ptr<LearnIndicator> learnIndicator;
    std::unique_ptr<juce::BubbleMessageComponent> learnBubble;
    juce::String learnMessage;
    int shownRefusal = -1, learnPhase = 0;

    void makeLabel (Control&);
    void makeWidget (Control&);
    void setUpSlider (Control&, juce::Slider&);
    juce::Component& parentOf (const Control&);

    PanelEntries layout;
    std::vector<Control> controls;

    // Widgets after the look-and-feel objects, so they are gone before those are.
    juce::OwnedArray<CustomLabel> labels;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::ComboBox> comboBoxes;
    juce::OwnedArray<juce::DrawableButton> buttons;
    CustomLabel* titleLabel = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlPanel)
};
