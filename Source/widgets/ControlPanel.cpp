#include "widgets/ControlPanel.h"

#include <cmath>

#include "parameters/Parameters.h"

//==============================================================================
juce::RangedAudioParameter* BoundParameter::get() const noexcept
{
    // Returns null when nothing is bound, which makeWidget uses to recognise a row that is only a
    // label.
    if (floatParameter != nullptr)  return floatParameter;
    if (intParameter != nullptr)    return intParameter;
    if (boolParameter != nullptr)   return boolParameter;
    return choiceParameter;
}

// Gives the value in the parameter's own units, not normalised to 0 to 1: a switch reads as 0 or 1
// and a choice as its index.
double BoundParameter::read() const
{
    if (floatParameter != nullptr)  return floatParameter->get();
    if (intParameter != nullptr)    return intParameter->get();
    if (boolParameter != nullptr)   return boolParameter->get() ? 1.0 : 0.0;
    if (choiceParameter != nullptr) return choiceParameter->getIndex();
    return 0.0;
}

void BoundParameter::write (double value) const
{
    // Assigning to a JUCE parameter object also notifies the host when the value changes. The
    // casts to int cut off the fraction, so 1.9 becomes 1 and -1.9 becomes -1; a slider on an
    // integer parameter should therefore move in whole steps.
    if (floatParameter != nullptr)       *floatParameter = (float) value;
    else if (intParameter != nullptr)    *intParameter = (int) value;
    else if (boolParameter != nullptr)   *boolParameter = value >= 0.5;
    else if (choiceParameter != nullptr) *choiceParameter = (int) value;
}

juce::Range<double> BoundParameter::range() const
{
    // An unbound entry gets 0 to 1, so that a caller still receives a usable range.
    if (auto* p = get())
    {
        const auto& r = p->getNormalisableRange();
        return { (double) r.start, (double) r.end };
    }
    return { 0.0, 1.0 };
}

//==============================================================================
juce::String formatValue (double value, ValueFormat format, const juce::String& suffix)
{
    switch (format)
    {
        case ValueFormat::integer:
            // Rounds to the nearest whole number, unlike write: 1.6 shows as "2".
            return juce::String (juce::roundToInt (value)) + suffix;

        case ValueFormat::nearZero:
            // A hair below zero must not read "-0.00".
            if (value >= -0.0049 && value <= 0.0049)
                return juce::String (0.0, 2) + suffix;
            return juce::String (value, 2) + suffix;

        // Note formats ignore the suffix. The value is first mapped to a row of the note table,
        // and the row's name is shown.
        case ValueFormat::rateNote:
            return NoteValues::rateName (NoteValues::rateRow (value));

        // Zero is tested before the row lookup because "Off" is not one of the named note rows.
        case ValueFormat::fadeInNote:
            if (value == 0.0)
                return "Off";
            return NoteValues::fadeInName (NoteValues::fadeInRow (value));

        case ValueFormat::twoDecimals:
            break;
    }

    return juce::String (value, 2) + suffix;
}

//==============================================================================
ControlEntry ControlEntry::rotary (const juce::String& name, BoundParameter p, juce::Rectangle<int> bounds, juce::Rectangle<int> labelBounds)
{
    // The other builders for sliders and combo boxes start from this one and then change the kind,
    // so a field set here reaches them too.
    ControlEntry s;
    s.kind = ControlKind::rotary;
    s.name = name;
    s.parameter = p;
    s.bounds = bounds;
    s.labelBounds = labelBounds;
    return s;
}

ControlEntry ControlEntry::vertical (const juce::String& name, BoundParameter p, juce::Rectangle<int> bounds, juce::Rectangle<int> labelBounds)
{
    auto s = rotary (name, p, bounds, labelBounds);
    s.kind = ControlKind::vertical;
    return s;
}

ControlEntry ControlEntry::bar (const juce::String& plainLabel, BoundParameter p, juce::Rectangle<int> bounds, juce::Rectangle<int> labelBounds)
{
    auto s = rotary (plainLabel, p, bounds, labelBounds);
    s.kind = ControlKind::bar;
    return s;
}

ControlEntry ControlEntry::boxedRotary (BoundParameter p, juce::Rectangle<int> bounds)
{
    // With neither a name nor label bounds, makeLabel creates no label; the value stands in the
    // slider's own text box.
    auto s = rotary ({}, p, bounds, {});
    s.kind = ControlKind::boxedRotary;
    return s;
}

ControlEntry ControlEntry::combo (const juce::String& plainLabel, BoundParameter p, juce::Rectangle<int> bounds, juce::Rectangle<int> labelBounds)
{
    auto s = rotary (plainLabel, p, bounds, labelBounds);
    s.kind = ControlKind::combo;
    return s;
}

ControlEntry ControlEntry::toggle (Picture picture, BoundParameter p, juce::Rectangle<int> bounds, const juce::String& tooltip)
{
    // The name and label bounds stay empty here, so a switch has no caption unless the table adds
    // one.
    ControlEntry s;
    s.kind = ControlKind::toggle;
    s.parameter = p;
    s.bounds = bounds;
    s.picture = picture;
    s.tooltip = tooltip;
    return s;
}

ControlEntry ControlEntry::power (BoundParameter p, juce::Rectangle<int> bounds)
{
    return toggle (Picture::power, p, bounds, "When on, DSP is performed.");
}

ControlEntry ControlEntry::label (const juce::String& text, juce::Rectangle<int> bounds)
{
    // A toggle row without a parameter builds nothing but its plain label.
    ControlEntry s;
    s.kind = ControlKind::toggle;
    s.name = text;
    s.labelBounds = bounds;
    return s;
}

//==============================================================================
LearnIndicator::LearnIndicator()
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

void LearnIndicator::paint (juce::Graphics& g)
{
    // A slow pulse, so the control reads as waiting rather than as chosen.
    const auto strength = 0.55f + 0.45f * std::sin ((float) phase * 0.35f);
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    const auto accent = juce::Colour (colour);

    g.setColour (accent.withAlpha (0.18f * strength));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (accent.withAlpha (0.5f + 0.5f * strength));
    g.drawRoundedRectangle (area, 4.0f, 2.0f);

    g.setColour (accent);
    g.setFont (juce::Font (10.5f, juce::Font::bold));
    g.drawText ("CC?", area.reduced (2.0f), juce::Justification::centredBottom, false);
}

bool LearnIndicator::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;

    if (onEscape != nullptr)
        onEscape();
    return true;
}

//==============================================================================
ControlPanel::~ControlPanel()
{
    stopTimer();

    // A control that is gone can no longer learn; nor should the next controller moved.
    if (auto* learn = getMidiLearn())
    {
        if (getLearningControl() != nullptr)
            learn->cancelLearning();
        learn->removeListener (this);
    }

    // The widgets may outlive this destructor's body only as members; detach the look
    // and feel explicitly so the order of destruction never matters.
    for (auto* s : sliders)
        s->setLookAndFeel (nullptr);
    for (auto* c : comboBoxes)
        c->setLookAndFeel (nullptr);
}

void ControlPanel::applyDefaultLookAndFeelSettings()
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    lookAndFeel.setColour (juce::Label::textColourId, juce::Colour (0xff9f9f9f));
    // Practically transparent, so a switch that is on shows no background.
    lookAndFeel.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0x01004012));
}

void ControlPanel::paintDividers (juce::Graphics& g, juce::Rectangle<int> area, int dividers)
{
    // Each line is 1 px thick and covers the middle half of its edge. On a 128 by 112 panel the
    // right divider stands at x = 127 from y = 28 to 84. The bits are tested one by one, so edges
    // can be combined freely.
    g.setColour (juce::Colour (0x10f9f9f9));
    const auto w = (float) area.getWidth();
    const auto h = (float) area.getHeight();

    if (dividers & rightEdge)  g.fillRect (juce::Rectangle<float> (w - 1.0f, h * 0.25f, 1.0f, h * 0.5f));
    if (dividers & leftEdge)   g.fillRect (juce::Rectangle<float> (0.0f, h * 0.25f, 1.0f, h * 0.5f));
    if (dividers & topEdge)    g.fillRect (juce::Rectangle<float> (w * 0.25f, 0.0f, w * 0.5f, 1.0f));
    if (dividers & bottomEdge) g.fillRect (juce::Rectangle<float> (w * 0.25f, h - 1.0f, w * 0.5f, 1.0f));
}

void ControlPanel::paint (juce::Graphics& g)
{
    paintDividers (g, getLocalBounds(), layout.dividers);
    // Applied again on each paint, so these defaults are restored if something else changed them.
    // Child components paint after their parent and thus already see them.
    applyDefaultLookAndFeelSettings();
}

void ControlPanel::resized()
{
    // Positions come straight from the table and do not scale with the panel's size.
    if (titleLabel != nullptr)
        titleLabel->setBounds (layout.titleBounds);

    for (auto& c : controls)
    {
        if (c.label != nullptr)
            c.label->setBounds (c.entry.labelBounds);

        // A control has at most one widget, hence the chain; a label-only row matches none of the
        // branches.
        if (c.slider != nullptr)        c.slider->setBounds (c.entry.bounds);
        else if (c.comboBox != nullptr) c.comboBox->setBounds (c.entry.bounds);
        else if (c.button != nullptr)   c.button->setBounds (c.entry.bounds);
    }
}

//==============================================================================
juce::Component& ControlPanel::parentOf (const Control& c)
{
    // An entry can place its control in another component, such as the content of a call-out. Its
    // bounds then count from that component's corner.
    return c.entry.parent != nullptr ? *c.entry.parent : *this;
}

void ControlPanel::buildControls (PanelEntries entry)
{
    // Meant to be called once, from the subclass constructor. The controls vector must not grow
    // afterwards, because findControl and the widget builders work with pointers and references
    // into it.
    layout = std::move (entry);

    controls.reserve (layout.controls.size());
    for (auto& s : layout.controls)
    {
        Control c;
        c.entry = s;
        c.name = s.name;
        controls.push_back (std::move (c));
    }

    // Labels first, so that a control always lies in front of a neighbouring label.
    if (layout.title.isNotEmpty())
    {
        titleLabel = labels.add (new CustomLabel());
        titleLabel->setText (layout.title, juce::dontSendNotification);
        titleLabel->setFont (juce::Font (18.0f));
        titleLabel->setJustificationType (juce::Justification::centred);
        titleLabel->setEditable (false, false, false);
        if (layout.titleColour.has_value())
            titleLabel->setColour (juce::Label::textColourId, *layout.titleColour);
        addAndMakeVisible (titleLabel);
    }

    // Two separate passes are needed: sibling components added later are drawn in front, so all
    // the labels must exist before the first widget.
    for (auto& c : controls)
        makeLabel (c);

    for (auto& c : controls)
        makeWidget (c);

    // Called directly because a widget added after the panel was sized would otherwise keep empty
    // bounds. An override in the subclass runs here too, while that subclass is still being
    // constructed, so it may rely only on members that are already initialised.
    resized();
    startTimer (refreshIntervalMs);
}

void ControlPanel::makeLabel (Control& c)
{
    // Both must be empty to skip the label; a row with just one of them still gets one.
    if (c.entry.labelBounds.isEmpty() && c.entry.name.isEmpty())
        return;

    auto* label = labels.add (new CustomLabel());
    label->setText (c.entry.initialLabelText.isNotEmpty() ? c.entry.initialLabelText : c.name, juce::dontSendNotification);
    label->setFont (juce::Font (10.5f));
    label->setJustificationType (juce::Justification::centred);
    // No side insets: the text is centred anyway, and the default 5 px a side left a 56 px label
    // 46 px, too few for "Resonance" or "LFO Frequency" at this size (the last letter wrapped
    // out of sight) and for values such as "10000.00 ms" in the 64 px ones (squeezed).
    label->setBorderSize ({ 1, 0, 1, 0 });
    c.label = label;

    // Only labels that double as a value display can be edited. The flags mean that a single click
    // opens the editor and that losing focus keeps the typed text, which arrives in
    // labelTextChanged.
    if (c.hasControlLabel())
    {
        label->setEditable (true, false, false);
        label->addListener (this);
    }

    parentOf (c).addAndMakeVisible (label);
}

void ControlPanel::setUpSlider (Control& c, juce::Slider& slider)
{
    const auto& s = c.entry;
    const auto range = s.fixedRange.value_or (s.parameter.range());

    slider.setLookAndFeel (&sliderLookAndFeel);

    switch (s.kind)
    {
        case ControlKind::vertical:    slider.setSliderStyle (juce::Slider::LinearVertical); break;
        case ControlKind::bar:         slider.setSliderStyle (juce::Slider::LinearBarVertical); break;
        case ControlKind::rotary:
        case ControlKind::boxedRotary:
        case ControlKind::combo:
        case ControlKind::toggle:      slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag); break;
    }

    slider.setRange (range.getStart(), range.getEnd(), s.interval);
    if (s.skewMidPoint.has_value())
        slider.setSkewFactorFromMidPoint (*s.skewMidPoint);

    slider.setValue (s.parameter.read(), juce::dontSendNotification);

    if (s.kind == ControlKind::bar)
    {
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 16);
        slider.setTextValueSuffix (s.suffix);
        slider.setSliderSnapsToMousePosition (false);
    }
    else if (s.kind == ControlKind::boxedRotary)
    {
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 56, 16);
    }
    else
    {
        // The value is shown in the control label instead of a text box.
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 56, 16);
    }

    slider.setDoubleClickReturnValue (true, s.returnValue);

    // Thumb alpha 1 of 255: the look and feel's thumb dot is practically invisible.
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0x01001300));

    if (s.kind == ControlKind::vertical)
    {
        slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x109f9f9f));
        slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff9f9f9f));
    }
    else if (s.kind != ControlKind::bar)
    {
        slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff9f9f9f));
        slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x109f9f9f));
    }

    for (const auto& [id, colour] : s.colours)
        slider.setColour (id, colour);

    slider.setTooltip (s.tooltip);
    slider.addListener (this);
    parentOf (c).addAndMakeVisible (slider);
}

void ControlPanel::makeWidget (Control& c)
{
    const auto& s = c.entry;

    if (s.parameter.get() == nullptr)
        return;

    switch (s.kind)
    {
        case ControlKind::rotary:
        case ControlKind::vertical:
        {
            juce::Slider* slider = nullptr;

            if (s.sliderClass == SliderClass::rate)
            {
                auto* note = learnable (c, new Learnable<StringToValueSlider>());
                c.sliderHover = note;
                slider = note;
            }
            else if (s.sliderClass == SliderClass::fadeIn)
            {
                auto* note = learnable (c, new Learnable<StringToValueSliderForFadeIn>());
                c.sliderHover = note;
                slider = note;
            }
            else
            {
                auto* custom = learnable (c, new Learnable<CustomSlider>());
                c.sliderHover = custom;
                slider = custom;
            }

            c.slider = sliders.add (slider);
            setUpSlider (c, *slider);
            break;
        }

        case ControlKind::bar:
        case ControlKind::boxedRotary:
            c.slider = sliders.add (learnable (c, new Learnable<juce::Slider>()));
            setUpSlider (c, *c.slider);
            break;

        case ControlKind::combo:
        {
            auto* box = comboBoxes.add (learnable (c, new Learnable<juce::ComboBox>()));
            box->setLookAndFeel (&comboBoxLookAndFeel);
            if (auto* choice = s.parameter.getChoice())
                box->addItemList (choice->choices, 1);
            box->setSelectedItemIndex (juce::roundToInt (s.parameter.read()), juce::dontSendNotification);
            box->setJustificationType (juce::Justification::centred);
            box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x01000b00));
            box->setColour (juce::ComboBox::textColourId, juce::Colour (0xff9f9f9f));
            box->setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff9f9f9f));
            box->setTooltip (s.tooltip);
            box->addListener (this);
            parentOf (c).addAndMakeVisible (box);
            c.comboBox = box;
            break;
        }

        case ControlKind::toggle:
        {
            auto* button = buttons.add (learnable (c, new Learnable<juce::DrawableButton> (juce::String(), juce::DrawableButton::ImageFitted)));
            auto off = makeTintedPicture (s.picture, Tints::off);
            auto on = makeTintedPicture (s.picture, s.onTint);
            button->setImages (off.get(), nullptr, nullptr, nullptr, on.get());
            button->setClickingTogglesState (true);
            button->setToggleState (s.parameter.read() >= 0.5, juce::dontSendNotification);
            button->setTooltip (s.tooltip);
            button->addListener (this);
            parentOf (c).addAndMakeVisible (button);
            c.button = button;
            break;
        }
    }
}

//==============================================================================
ControlPanel::Control* ControlPanel::findControl (const juce::Component& widget) noexcept
{
    // Searches all the controls for the one that owns this widget or label. The title label
    // belongs to none, so it gives null.
    for (auto& c : controls)
        if (c.slider == &widget || c.comboBox == &widget || c.button == &widget || c.label == &widget)
            return &c;

    return nullptr;
}

void ControlPanel::setControlName (Control& c, const juce::String& name)
{
    // Only the stored name changes. A label that doubles as a value display picks it up on the
    // next refresh; a plain label keeps its text.
    c.name = name;
}

void ControlPanel::sliderValueChanged (juce::Slider* slider)
{
    if (auto* c = findControl (*slider))
        c->entry.parameter.write (slider->getValue());
}

void ControlPanel::comboBoxChanged (juce::ComboBox* box)
{
    // The index is -1 when nothing is selected, and that must not be written to the parameter.
    if (auto* c = findControl (*box))
        if (box->getSelectedItemIndex() >= 0)
            c->entry.parameter.write (box->getSelectedItemIndex());
}

void ControlPanel::buttonClicked (juce::Button* button)
{
    if (auto* c = findControl (*button))
        c->entry.parameter.write (button->getToggleState() ? 1.0 : 0.0);
}

void ControlPanel::labelTextChanged (juce::Label* label)
{
    if (auto* c = findControl (*label))
        if (c->slider != nullptr && c->hasControlLabel())
            applyLabelText (*c, label->getText());
}

// Subclasses can override this to accept other text, such as note names. Here the leading number
// is used: "12.5 ms" gives 12.5, and text without a number gives 0.
void ControlPanel::applyLabelText (Control& c, const juce::String& text)
{
    // The slider clamps and snaps; its change reaches the parameter through sliderValueChanged.
    c.slider->setValue (text.getDoubleValue(), juce::sendNotificationSync);
}

//==============================================================================
void ControlPanel::timerCallback()
{
    refresh();

    // The waiting control pulses, and says so when a refused controller moved.
    if (learnIndicator != nullptr)
        updateLearning();
}

void ControlPanel::refresh()
{
    refreshControls();
    refreshLabels();
}

//==============================================================================
template <typename W>
W* ControlPanel::learnable (Control& c, W* widget)
{
    // Controls are never added after the table is built, so the index stays this control's.
    const auto index = (size_t) (&c - controls.data());
    widget->onMenu = [this, index] { showLearnMenu (index); };
    return widget;
}

int ControlPanel::parameterIdOf (const Control& c)
{
    auto* p = c.entry.parameter.get();
    return p != nullptr ? Parameters::parameterNumber (*p) : 0;
}

juce::Component* ControlPanel::widgetOf (const Control& c)
{
    if (c.slider != nullptr)   return c.slider;
    if (c.comboBox != nullptr) return c.comboBox;
    return c.button;
}

void ControlPanel::parentHierarchyChanged()
{
    auto* owner = findParentComponentOfClass<MidiLearnOwner>();
    if (owner == learnOwner)
        return;

    if (auto* learn = getMidiLearn())
        learn->removeListener (this);

    learnOwner = owner;

    if (auto* learn = getMidiLearn())
        learn->addListener (this);

    midiMapChanged();
}

juce::PopupMenu ControlPanel::makeLearnMenu (const Control& c)
{
    juce::PopupMenu menu;
    auto* learn = getMidiLearn();
    const auto id = parameterIdOf (c);
    if (learn == nullptr || id == 0)
        return menu;

    menu.addSectionHeader (c.entry.parameter.get()->getName (100));

    if (learn->getLearningParameter() == id)
        menu.addItem (cancelLearningItem, "Cancel Learning");
    else
        menu.addItem (learnItem, "Learn MIDI CC");

    if (const auto cc = learn->controllerOf (id); cc >= 0)
        menu.addItem (forgetItem, "Forget CC " + juce::String (cc));

    menu.addSeparator();
    menu.addItem (saveDefaultMapItem, "Save as Default Map");
    menu.addItem (clearMapItem, "Clear MIDI Map", ! learn->getMap().empty());
    return menu;
}

void ControlPanel::learnMenuItemChosen (const Control& c, int item)
{
    auto* learn = getMidiLearn();
    const auto id = parameterIdOf (c);
    if (learn == nullptr || id == 0)
        return;

    switch (item)
    {
        case learnItem:          learn->startLearning (id); break;
        case cancelLearningItem: learn->cancelLearning(); break;
        case forgetItem:         learn->forget (learn->controllerOf (id)); break;
        case saveDefaultMapItem: learnOwner->saveDefaultMidiMap(); break;
        case clearMapItem:       learn->clear(); break;
        default: break;
    }
}

void ControlPanel::showLearnMenu (size_t index)
{
    auto* widget = widgetOf (controls[index]);
    if (widget == nullptr || getMidiLearn() == nullptr)
        return;

    const auto options = juce::PopupMenu::Options().withTargetComponent (widget)
                                                   .withMousePosition()
                                                   .withDeletionCheck (*this);
    makeLearnMenu (controls[index]).showMenuAsync (options, [safe = juce::Component::SafePointer<ControlPanel> (this), index] (int result)
    {
        if (safe != nullptr && result != 0)
            safe->learnMenuItemChosen (safe->controls[index], result);
    });
}

const ControlPanel::Control* ControlPanel::getLearningControl() const
{
    auto* learn = getMidiLearn();
    const auto id = learn != nullptr ? learn->getLearningParameter() : 0;
    if (id == 0)
        return nullptr;

    // The first control of the parameter: the LFO panel shows some parameters twice.
    for (const auto& c : controls)
        if (parameterIdOf (c) == id && widgetOf (c) != nullptr && widgetOf (c)->isShowing())
            return &c;
    for (const auto& c : controls)
        if (parameterIdOf (c) == id && widgetOf (c) != nullptr)
            return &c;
    return nullptr;
}

void ControlPanel::midiMapChanged()
{
    updateTooltips();
    updateLearning();
}

void ControlPanel::updateTooltips()
{
    auto* learn = getMidiLearn();

    for (auto& c : controls)
    {
        auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*> (widgetOf (c));
        if (tooltipClient == nullptr)
            continue;

        const auto cc = learn != nullptr ? learn->controllerOf (parameterIdOf (c)) : -1;
        const auto named = cc >= 0 ? "MIDI CC " + juce::String (cc) : juce::String();
        tooltipClient->setTooltip (c.entry.tooltip.isEmpty() ? named
                                   : named.isEmpty() ? c.entry.tooltip
                                                     : c.entry.tooltip + "\n" + named);
    }
}

void ControlPanel::updateLearning()
{
    const auto* c = getLearningControl();
    auto* widget = c != nullptr ? widgetOf (*c) : nullptr;

    if (widget == nullptr)
    {
        const auto wasLearning = learnIndicator != nullptr;
        learnIndicator.reset();
        learnBubble.reset();
        learnMessage.clear();
        shownRefusal = -1;
        if (wasLearning && learnOwner != nullptr)
            learnOwner->midiLearnEnded();
        return;
    }

    if (learnIndicator == nullptr)
    {
        learnIndicator = std::make_unique<LearnIndicator>();
        learnIndicator->onEscape = [this] { if (auto* learn = getMidiLearn()) learn->cancelLearning(); };
        shownRefusal = -2;
    }

    auto& parent = *widget->getParentComponent();
    if (learnIndicator->getParentComponent() != &parent)
        parent.addAndMakeVisible (*learnIndicator);
    learnIndicator->setBounds (widget->getBounds().expanded (2));
    learnIndicator->toFront (false);
    learnIndicator->setPhase (++learnPhase);
    // The keys go to the waiting control, for Escape; the menu that started the learning may
    // have left no window of ours with the keyboard.
    if (! learnIndicator->hasKeyboardFocus (false) && learnIndicator->isShowing())
    {
        if (auto* window = getTopLevelComponent(); window != nullptr && window->isOnDesktop() && ! window->hasKeyboardFocus (true))
            window->toFront (true);
        learnIndicator->grabKeyboardFocus();
    }

    const auto refused = getMidiLearn()->refusedWhileLearning();
    if (refused != shownRefusal)
    {
        shownRefusal = refused;
        const auto name = c->entry.parameter.get()->getName (100);
        showLearnMessage (*c, refused >= 0 ? MidiLearn::refusal (refused) + ", so it cannot be learned.\nMove another controller for "
                                                 + name + ", or press Escape."
                                           : "Move a controller to learn it for " + name + ".\nEscape cancels.");
    }
}

void ControlPanel::showLearnMessage (const Control& c, const juce::String& text)
{
    learnMessage = text;

    auto* widget = widgetOf (c);
    auto* top = getTopLevelComponent();
    if (widget == nullptr || top == nullptr || top == this || ! widget->isShowing())
        return;

    if (learnBubble == nullptr)
    {
        learnBubble = std::make_unique<juce::BubbleMessageComponent>();
        learnBubble->setAlwaysOnTop (true);
        top->addChildComponent (*learnBubble);
    }

    juce::AttributedString message;
    message.append (text, juce::Font (14.0f), juce::Colours::white);
    message.setJustification (juce::Justification::centred);
    learnBubble->setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xf0303030));
    learnBubble->setColour (juce::BubbleComponent::outlineColourId, juce::Colour (LearnIndicator::colour));
    learnBubble->showAt (widget, message, 0, false, false);
}

void ControlPanel::refreshControls()
{
    for (auto& c : controls)
    {
        // No notification is sent; otherwise each tick would write the value straight back through
        // the listener callbacks.
        if (c.slider != nullptr)
            c.slider->setValue (c.entry.parameter.read(), juce::dontSendNotification);
        else if (c.comboBox != nullptr)
            c.comboBox->setSelectedItemIndex (juce::roundToInt (c.entry.parameter.read()), juce::dontSendNotification);
    }

    for (auto& c : controls)
        if (c.button != nullptr)
            c.button->setToggleState (c.entry.parameter.read() >= 0.5, juce::dontSendNotification);
}

void ControlPanel::refreshLabels()
{
    for (auto& c : controls)
    {
        // A label being edited is skipped, since a tick would otherwise replace the text while the
        // user types.
        if (! c.hasControlLabel() || c.label->isBeingEdited())
            continue;

        // Hovering over either the label or its slider counts. A cutoff label thus changes from
        // "Cutoff" to a text such as "20000.00 Hz" and back when the pointer leaves.
        const auto hovered = c.label->isHovering() || (c.sliderHover != nullptr && c.sliderHover->isHovering());
        c.label->setText (hovered ? valueText (c) : c.name, juce::dontSendNotification);
    }
}

juce::String ControlPanel::valueText (const Control& c) const
{
    // Reads the parameter and not the slider, so the text shows the value actually stored after
    // any rounding or limiting.
    return formatValue (c.entry.parameter.read(), c.entry.format, c.entry.suffix);
}
