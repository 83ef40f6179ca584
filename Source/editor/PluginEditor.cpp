#include "editor/PluginEditor.h"
#include "editor/EditorZoom.h"
#include "editor/UserSettings.h"
#include "plugin/PluginProcessor.h"

// Every panel receives references to the processor's own parameter groups, so the editor must be
// gone before the processor is.
MorvellaAudioProcessorEditor::MorvellaAudioProcessorEditor (MorvellaAudioProcessor& p)
    : AudioProcessorEditor (p),
      processor (p),
      voicingComponent (p, p.voicingParameters),
      glideComponent (p.glideParameters),
      oscillator1Component (p, p.oscillator1Parameters),
      oscillator2Component (p, p.oscillator2Parameters),
      oscillator3Component (p, p.oscillator3Parameters),
      oscillator4Component (p, p.oscillator4Parameters),
      filterComponent (p, p.filterParameters),
      outputComponent (p.outputParameters),
      envelope1Component (p, p.envelope1Parameters),
      envelope2Component (p, p.envelope2Parameters),
      lfoComponent (p, p.lfoParameters),
      pitchwheelComponent (p, p.pitchwheelParameters),
      velocityComponent (p, p.velocityParameters),
      aftertouchComponent (p, p.aftertouchParameters),
      controller1Component (p, p.controller1Parameters),
      controller2Component (p, p.controller2Parameters),
      leftSideDestinationsComponent (p, p.envelope2Parameters, p.velocityParameters, p.controller1Parameters),
      rightSideDestinationsComponent (p, p.lfoParameters, p.aftertouchParameters, p.controller2Parameters),
      informationComponent (p, p.voicingParameters, p.glideParameters, p.oscillator1Parameters, p.oscillator2Parameters,
                            p.oscillator3Parameters, p.oscillator4Parameters, p.filterParameters, p.outputParameters,
                            p.envelope1Parameters, p.envelope2Parameters, p.lfoParameters, p.pitchwheelParameters,
                            p.velocityParameters, p.aftertouchParameters, p.controller1Parameters, p.controller2Parameters),
      scopeComponent (p.getScopeSampleQueue()),
      keyboardComponent (p.keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard),
      tooltipWindow (this, 700)
{
    // The order is also the stacking order, later children on top, and some bounds overlap: glide
    // covers the lower half of voicing, velocity, aftertouch and the two controllers lie over the
    // pitchwheel panel, and the scope sits on the information panel. Moved ahead of its larger
    // neighbour, a panel would be hidden or lose its clicks.
    for (auto* child : std::initializer_list<juce::Component*> {
             &voicingComponent, &glideComponent, &oscillator1Component, &oscillator2Component, &oscillator3Component,
             &oscillator4Component, &filterComponent, &outputComponent, &envelope1Component, &envelope2Component,
             &lfoComponent, &pitchwheelComponent, &velocityComponent, &aftertouchComponent, &controller1Component,
             &controller2Component, &leftSideDestinationsComponent, &rightSideDestinationsComponent,
             &informationComponent, &scopeComponent, &keyboardComponent })
        addAndMakeVisible (child);

    // Reopened, the window keeps the zoom it last had in this instance; a new one opens at the
    // player's default.
    const auto percent = p.editorZoomPercent > 0 ? p.editorZoomPercent : UserSettings::readDefaultZoom();
    // Comes after the children are added, because the size change runs resized(), which gives its
    // transform to the children present at that moment.
    setZoom ((float) percent / 100.0f);

    // A host that lets the player drag the window's edge keeps its proportions and the zoom range.
    setResizeLimits (juce::roundToInt (width * EditorZoom::minimumPercent / 100.0f),
                     juce::roundToInt (height * EditorZoom::minimumPercent / 100.0f),
                     juce::roundToInt (width * EditorZoom::maximumPercent / 100.0f),
                     juce::roundToInt (height * EditorZoom::maximumPercent / 100.0f));
    // resized() reads the zoom from the width alone, so a free height would leave the layout cut
    // off or surrounded by empty space.
    getConstrainer()->setFixedAspectRatio ((double) width / (double) height);
    // The host may resize the window, but no drag corner is drawn inside it.
    setResizable (true, false);

    keyboardComponent.setKeyWidth (24.0f);
    synchroniseRefreshTimers();

    // Sees every click in the window, so a right click on any panel's background finds the menu.
    addMouseListener (&backgroundClicks, true);
}

void MorvellaAudioProcessorEditor::synchroniseRefreshTimers()
{
    // Each panel started its 50 ms timer at the end of its own constructor, a few
    // milliseconds apart, so left alone they would wake the message thread two dozen times per
    // period. Restarted here, at one instant, they are due together and run in one pass.
    std::function<void (juce::Component&)> restartWithin = [&restartWithin] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Searches at every depth, so a ControlPanel nested in another component is restarted
            // too.
            if (auto* panel = dynamic_cast<ControlPanel*> (child))
                panel->restartRefreshTimer();
            restartWithin (*child);
        }
    };
    restartWithin (*this);

    leftSideDestinationsComponent.restartRefreshTimer();
    rightSideDestinationsComponent.restartRefreshTimer();
    // Derives from juce::Component directly, not from ControlPanel, so the walk above passes it
    // by.
    informationComponent.restartRefreshTimer();
}

MorvellaAudioProcessorEditor::~MorvellaAudioProcessorEditor()
{
    // The listener is a member of the editor and is unregistered before it is destroyed.
    removeMouseListener (&backgroundClicks);
}

// Changes only the window's size; the zoom member follows in resized(). Requests outside the range
// are clamped, so 2.5 becomes 2.0.
void MorvellaAudioProcessorEditor::setZoom (float newZoom)
{
    newZoom = juce::jlimit (EditorZoom::minimumPercent / 100.0f, EditorZoom::maximumPercent / 100.0f, newZoom);
    setSize (juce::roundToInt ((float) width * newZoom), juce::roundToInt ((float) height * newZoom));
}

juce::PopupMenu MorvellaAudioProcessorEditor::makeBackgroundMenu() const
{
    juce::PopupMenu menu;
    menu.addSubMenu ("Zoom", EditorZoom::sizesMenu (zoom));
    EditorZoom::addAlwaysOpenItem (menu, zoom, UserSettings::readDefaultZoom());

    // Any control's own right-click menu learns it; the map as a whole is reached from here too.
    juce::PopupMenu midiMap;
    midiMap.addItem (saveDefaultMapItem, "Save as Default Map");
    midiMap.addItem (clearMapItem, "Clear MIDI Map", ! processor.getMidiLearn().getMap().empty());
    menu.addSubMenu ("MIDI Map", midiMap);
    return menu;
}

MidiLearn& MorvellaAudioProcessorEditor::getMidiLearn()
{
    return processor.getMidiLearn();
}

void MorvellaAudioProcessorEditor::saveDefaultMidiMap()
{
    const auto file = UserSettings::settingsFile();
    if (! UserSettings::writeDefaultMidiMap (processor.getMidiLearn().getMap(), file))
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "MIDI map not saved",
                                                "The default MIDI map could not be written to \"" + file.getFullPathName() + "\".",
                                                {}, this);
}

void MorvellaAudioProcessorEditor::zoomMenuItemChosen (int itemId)
{
    if (itemId == saveDefaultMapItem)
        saveDefaultMidiMap();
    else if (itemId == clearMapItem)
        processor.getMidiLearn().clear();
    else if (itemId == EditorZoom::alwaysOpenItem)
        UserSettings::writeDefaultZoom (EditorZoom::toPercent (zoom));
    else if (EditorZoom::isValidPercent (itemId))
        setZoom ((float) itemId / 100.0f);
}

void MorvellaAudioProcessorEditor::takeKeyboardFocusBack()
{
    // The top level is the Standalone's window, or the editor itself in a host's window.
    if (auto* window = getTopLevelComponent(); window->isOnDesktop())
    {
        window->toFront (true);
        // Where no window manager keeps the screen (a bare X server), the area the box covered
        // is not always exposed again and would keep showing it.
        window->repaint();
    }
    keyboardComponent.grabKeyboardFocus();
}

// Walks up from the clicked component, and the first match decides. A label inside a slider
// therefore counts as the slider, while a plain panel leads up to the editor and counts as
// background.
bool MorvellaAudioProcessorEditor::isBackground (const juce::Component* component) const
{
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        if (c == this)
            return true;

        if (dynamic_cast<const juce::Slider*> (c) != nullptr || dynamic_cast<const juce::Button*> (c) != nullptr
            || dynamic_cast<const juce::ComboBox*> (c) != nullptr || dynamic_cast<const juce::TextEditor*> (c) != nullptr
            || dynamic_cast<const juce::ScrollBar*> (c) != nullptr
            || dynamic_cast<const juce::MidiKeyboardComponent*> (c) != nullptr)
            return false;
    }

    // Reached for null, or when the component doesn't belong to this editor's tree.
    return false;
}

void MorvellaAudioProcessorEditor::showBackgroundMenu()
{
    // Targeted at the editor so the menu takes the window's scale; placed at the mouse.
    const auto options = juce::PopupMenu::Options().withTargetComponent (this)
                                                   .withMousePosition()
                                                   .withDeletionCheck (*this);
    // The menu outlives this call and the host may close the editor meanwhile, so the callback
    // holds a SafePointer, which turns null when the editor is deleted. A result of 0 means
    // nothing was chosen.
    makeBackgroundMenu().showMenuAsync (options, [safe = juce::Component::SafePointer<MorvellaAudioProcessorEditor> (this)] (int result)
    {
        if (safe != nullptr && result != 0)
            safe->zoomMenuItemChosen (result);
    });
}

void MorvellaAudioProcessorEditor::BackgroundClicks::mouseDown (const juce::MouseEvent& e)
{
    // eventComponent is the component that was actually clicked, possibly nested deep in a panel.
    // isPopupMenu() also covers a control-click on macOS.
    if (e.mods.isPopupMenu() && editor.isBackground (e.eventComponent))
        editor.showBackgroundMenu();
}

void MorvellaAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Filled before the scale is applied, so it covers the whole window at any zoom.
    g.fillAll (juce::Colour (0xff292929));

    if (zoom != 1.0f)
        g.addTransform (juce::AffineTransform::scale (zoom));

    // The band of module panels is a shade darker than the source row and keyboard below.
    g.setColour (juce::Colour (0xff272727));
    // In 100 % units, thanks to the transform above; 336 is where the module panels end and the
    // source row starts, so it has to change together with the bounds in resized().
    g.fillRect (0, 0, width, 336);
}

void MorvellaAudioProcessorEditor::resized()
{
    // The host may have dragged the window to any size the constrainer allows: the width says
    // the zoom.
    zoom = (float) getWidth() / (float) width;
    // Tests in whole numbers whether the window is an exact percent, and if so takes that percent
    // without division error. With a width of 1000, a window of 1250 gives 125000 on both sides
    // and a zoom of 1.25; at 1253 it is 125000 against 125300, and 1.253 stays.
    if (EditorZoom::toPercent (zoom) * width == 100 * getWidth())
        zoom = (float) EditorZoom::toPercent (zoom) / 100.0f;
    // Stored as a whole percent, so a window dragged to 1.253 reopens at 125 %.
    processor.editorZoomPercent = EditorZoom::toPercent (zoom);

    // All bounds from here on are in 100 % units whatever the window's size; multiplying them by
    // the zoom as well would scale the panels twice.
    voicingComponent.setBounds (0, 0, 128, 336);
    glideComponent.setBounds (0, 168, 128, 168);
    oscillator1Component.setBounds (128, 0, 520, 112);
    oscillator2Component.setBounds (128, 112, 520, 112);
    oscillator3Component.setBounds (128, 224, 352, 112);
    oscillator4Component.setBounds (480, 224, 168, 112);
    filterComponent.setBounds (648, 0, 128, 336);
    outputComponent.setBounds (776, 0, 72, 336);
    envelope1Component.setBounds (848, 0, 352, 168);
    envelope2Component.setBounds (848, 168, 352, 168);
    lfoComponent.setBounds (1200, 0, 128, 336);
    pitchwheelComponent.setBounds (0, 336, 352, 112);
    velocityComponent.setBounds (120, 336, 56, 112);
    aftertouchComponent.setBounds (176, 336, 56, 112);
    controller1Component.setBounds (232, 336, 56, 112);
    controller2Component.setBounds (288, 336, 64, 112);
    leftSideDestinationsComponent.setBounds (352, 336, 408, 112);
    rightSideDestinationsComponent.setBounds (760, 336, 408, 112);
    informationComponent.setBounds (1168, 336, 160, 192);
    // Lies inside the information panel, at 8, 24 in that panel's coordinates. It fills the gap
    // between the tempo label, which ends at 24, and the Init button, which starts at 110.
    scopeComponent.setBounds (1176, 360, 144, 80);
    keyboardComponent.setBounds (8, 448, 1152, 80);

    // Scales about the editor's origin, so positions grow along with sizes: at 1.5 the filter
    // panel's left edge moves from 648 to 972.
    const auto transform = zoom == 1.0f ? juce::AffineTransform() : juce::AffineTransform::scale (zoom);
    // The tooltip window is left out because it places itself in the editor's unscaled
    // coordinates, and a transform would shift it away from the mouse.
    for (auto* child : getChildren())
        if (child != &tooltipWindow)
            child->setTransform (transform);
}
