#include "editor/presets/PresetBar.h"
#include "editor/PluginEditor.h"
#include "editor/EditorZoom.h"
#include "editor/Manual.h"
#include "editor/UserSettings.h"
#include "plugin/PluginProcessor.h"

namespace
{
const juce::Colour textColour (0xff9f9f9f);
const juce::Colour highlightColour = juce::Colours::white.withAlpha (0.8f);
constexpr float fontHeight = 12.0f;

// Item IDs of the presets: the index in the menu's list, plus one (0 means "nothing chosen").
constexpr int firstPresetItem = 1;

// The player's menu lists categories as they are; a long list of one category stays one submenu.
std::map<juce::String, juce::PopupMenu> byCategory (const std::vector<PresetLibrary::Preset>& presets, int firstIndex,
                                                    const juce::String& currentKey, juce::StringArray& order)
{
    std::map<juce::String, juce::PopupMenu> menus;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        const auto& preset = presets[i];
        if (! order.contains (preset.category))
            order.add (preset.category);
        menus[preset.category].addItem (firstIndex + (int) i, preset.name, true, preset.key() == currentKey);
    }
    return menus;
}

// The disabled line for files that could not be read; its tooltip names them.
struct UnreadableItem : juce::PopupMenu::CustomComponent, juce::SettableTooltipClient
{
    UnreadableItem (const juce::String& text, const juce::String& tip) : CustomComponent (false), line (text)
    {
        setTooltip (tip);
    }

    void getIdealSize (int& idealWidth, int& idealHeight) override
    {
        getLookAndFeel().getIdealPopupMenuItemSize (line, false, -1, idealWidth, idealHeight);
    }

    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuItem (g, getLocalBounds(), false, false, false, false, false, line, {}, nullptr, nullptr);
    }

    juce::String line;
};
}

//==============================================================================
PresetBar::ArrowButton::ArrowButton (const juce::String& name, bool pointsLeft) : juce::Button (name), left (pointsLeft)
{
    setTooltip (name);
}

void PresetBar::ArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // A small triangle, drawn as a path so it stays sharp at any zoom.
    const auto area = getLocalBounds().toFloat().withSizeKeepingCentre (6.0f, 8.0f);
    juce::Path arrow;
    if (left)
        arrow.addTriangle (area.getRight(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getCentreY());
    else
        arrow.addTriangle (area.getX(), area.getY(), area.getX(), area.getBottom(), area.getRight(), area.getCentreY());
    g.setColour (highlighted ? highlightColour : textColour);
    g.fillPath (arrow);
}

PresetBar::NameButton::NameButton() : juce::Button ("Preset")
{
    setTooltip ("Choose, save or manage presets");
}

void PresetBar::NameButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    g.setColour (highlighted ? highlightColour : textColour);
    g.setFont (juce::Font (fontHeight));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.75f);
}

//==============================================================================
PresetBar::PresetBar (MorvellaAudioProcessor& p, juce::File userFolder) : processor (p), library (std::move (userFolder))
{
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    nameButton.onClick = [this] { showMenu(); };

    for (auto* child : std::initializer_list<juce::Component*> { &previousButton, &nameButton, &nextButton })
        addAndMakeVisible (child);

    refresh();
}

PresetBar::~PresetBar() = default;

void PresetBar::resized()
{
    auto area = getLocalBounds();
    previousButton.setBounds (area.removeFromLeft (12));
    nextButton.setBounds (area.removeFromRight (12));
    nameButton.setBounds (area);
}

void PresetBar::refresh()
{
    const auto& current = processor.getCurrentPreset();
    const auto name = current.getName();
    // A state from before presets had names shows a dash.
    auto text = name.isEmpty() ? juce::String ("-") : name;
    if (current.isModified())
        text << " *";

    if (text != nameButton.getButtonText())
        nameButton.setButtonText (text);
}

juce::String PresetBar::getDisplayedText() const { return nameButton.getButtonText(); }

void PresetBar::step (int delta)
{
    const auto listing = library.list();
    const auto count = (int) listing.presets.size();
    if (count == 0)
        return;

    // From no known preset, "next" starts at the first and "previous" at the last.
    auto index = listing.indexOf (processor.getCurrentPreset().getKey());
    if (index < 0)
        index = delta > 0 ? -1 : count;

    load (listing.presets[(size_t) (((index + delta) % count + count) % count)]);
}

void PresetBar::load (const PresetLibrary::Preset& preset)
{
    PresetLibrary::load (processor, preset);
    refresh();
}

juce::PopupMenu PresetBar::makeMenu()
{
    const auto listing = library.list();
    menuPresets = listing.presets;
    const auto currentKey = processor.getCurrentPreset().getKey();
    juce::PopupMenu menu;

    const auto factoryCount = listing.numFactory;
    const std::vector<PresetLibrary::Preset> factory (menuPresets.begin(), menuPresets.begin() + (long) factoryCount);
    const std::vector<PresetLibrary::Preset> user (menuPresets.begin() + (long) factoryCount, menuPresets.end());

    juce::StringArray order;
    auto factoryMenus = byCategory (factory, firstPresetItem, currentKey, order);
    for (const auto& category : order)
        menu.addSubMenu (category, factoryMenus[category], true, nullptr, currentKey.startsWith (category + "/"));

    juce::StringArray userOrder;
    auto userMenus = byCategory (user, firstPresetItem + (int) factoryCount, currentKey, userOrder);
    if (! userOrder.isEmpty() || ! listing.unreadable.isEmpty())
    {
        menu.addSectionHeader ("User Presets");
        for (const auto& category : userOrder)
            menu.addSubMenu (category, userMenus[category], true, nullptr, currentKey.startsWith ("User/" + category + "/"));
    }

    if (! listing.unreadable.isEmpty())
    {
        const auto count = listing.unreadable.size();
        const auto line = juce::String (count) + (count == 1 ? " preset file" : " preset files") + " could not be read";
        juce::PopupMenu::Item item;
        item.itemID = unreadableItem;
        item.text = line;
        item.isEnabled = false;
        item.customComponent = new UnreadableItem (line, listing.unreadable.joinIntoString ("\n"));
        menu.addItem (std::move (item));
    }

    menu.addSeparator();
    menu.addItem (savePresetItem, "Save Preset...");
    if (library.currentUserPreset (processor))
    {
        menu.addItem (renamePresetItem, "Rename Preset...");
        menu.addItem (deletePresetItem, "Delete Preset...");
    }

    menu.addSeparator();

    juce::PopupMenu tuning;
    tuning.addItem (tuningDescriptionItem, processor.getTuningDescription(), false);
    tuning.addSeparator();
    tuning.addItem (loadScaleItem, "Load Scale...");
    tuning.addItem (loadMappingItem, "Load Keyboard Mapping...");
    tuning.addItem (standardTuningItem, "Standard Tuning", true, processor.isStandardTuning());
    menu.addSubMenu ("Tuning", tuning);

    if (auto* editor = findParentComponentOfClass<MorvellaAudioProcessorEditor>())
    {
        auto zoom = EditorZoom::sizesMenu (editor->getZoom(), zoomItemBase);
        zoom.addSeparator();
        EditorZoom::addAlwaysOpenItem (zoom, editor->getZoom(), UserSettings::readDefaultZoom(), zoomItemBase);
        menu.addSubMenu ("Zoom", zoom);
    }

    menu.addSeparator();
    menu.addItem (manualItem, "Manual", Manual::find() != juce::File());

    return menu;
}

void PresetBar::menuItemChosen (int itemId)
{
    if (itemId >= zoomItemBase)
    {
        if (auto* editor = findParentComponentOfClass<MorvellaAudioProcessorEditor>())
            editor->zoomMenuItemChosen (itemId - zoomItemBase);
    }
    else if (itemId == savePresetItem)   showSaveDialog();
    else if (itemId == renamePresetItem) showRenameDialog();
    else if (itemId == deletePresetItem) showDeleteDialog();
    else if (itemId == loadScaleItem)    showTuningChooser (true);
    else if (itemId == loadMappingItem)  showTuningChooser (false);
    else if (itemId == standardTuningItem) processor.resetTuning();
    else if (itemId == manualItem)       Manual::open();
    else if (itemId >= firstPresetItem && itemId < firstPresetItem + (int) menuPresets.size())
        load (menuPresets[(size_t) (itemId - firstPresetItem)]);
}

void PresetBar::showMenu()
{
    auto menu = makeMenu();
    menuTooltips = std::make_unique<juce::TooltipWindow> (nullptr, 500);

    const auto options = juce::PopupMenu::Options().withTargetComponent (&nameButton).withDeletionCheck (*this);
    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<PresetBar> (this)] (int result)
    {
        if (safe == nullptr)
            return;
        safe->menuTooltips.reset();
        if (result != 0)
            safe->menuItemChosen (result);
    });
}

//==============================================================================
juce::Result PresetBar::savePreset (const juce::String& category, const juce::String& name, bool replaceExisting)
{
    const auto result = library.save (processor, category, name, replaceExisting);
    if (result.wasOk())
        refresh();
    return result;
}

juce::Result PresetBar::renameCurrentPreset (const juce::String& newName, bool replaceExisting)
{
    const auto result = library.renameCurrent (processor, newName, replaceExisting);
    if (result.wasOk())
        refresh();
    return result;
}

juce::Result PresetBar::deleteCurrentPreset()
{
    return library.deleteCurrent (processor);
}

//==============================================================================
juce::Result PresetBar::loadTuningFile (const juce::File& file, bool isScale)
{
    // Real files are a few kilobytes; a larger one is refused by the parser with its own message,
    // so only reading it at all is limited here.
    if (! file.existsAsFile() || file.getSize() > 16 * 1024 * 1024)
        return juce::Result::fail (file.getFileName() + ": the file cannot be read");

    const auto text = file.loadFileAsString();
    return isScale ? processor.setTuningScale (text, file.getFileName())
                   : processor.setTuningMapping (text, file.getFileName());
}

void PresetBar::showTuningChooser (bool isScale)
{
    fileChooser = std::make_unique<juce::FileChooser> (isScale ? "Load Scale" : "Load Keyboard Mapping",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       isScale ? "*.scl" : "*.kbm");

    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    fileChooser->launchAsync (flags, [safe = juce::Component::SafePointer<PresetBar> (this), isScale] (const juce::FileChooser& chooser)
    {
        const auto file = chooser.getResult();
        if (safe == nullptr || file == juce::File())
            return;

        if (const auto r = safe->loadTuningFile (file, isScale); r.failed())
            safe->showProblem (isScale ? "Load Scale" : "Load Keyboard Mapping", r.getErrorMessage());
    });
}

std::unique_ptr<juce::AlertWindow> PresetBar::makeBox (juce::MessageBoxIconType icon, const juce::String& title,
                                                      const juce::String& message, const juce::String& button1,
                                                      const juce::String& button2, juce::Component* associatedComponent)
{
    auto& lf = associatedComponent != nullptr ? associatedComponent->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    return std::unique_ptr<juce::AlertWindow> (lf.createAlertWindow (title, message, button1, button2, {}, icon,
                                                                     button2.isEmpty() ? 1 : 2, associatedComponent));
}

void PresetBar::showDialog (std::unique_ptr<juce::AlertWindow> box, std::function<void (PresetBar&, juce::AlertWindow&, int)> answered)
{
    dialog = std::move (box);
    // Not deleted by the modal manager: the bar keeps the box so that the answer can be read from
    // it, and must therefore take it off the screen itself.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<PresetBar> (this),
                                                                         shown = juce::Component::SafePointer<juce::AlertWindow> (dialog.get()),
                                                                         answered] (int result)
    {
        auto* bar = safe.getComponent();
        if (bar == nullptr || shown == nullptr || bar->dialog.get() != shown.getComponent())
            return;

        const std::unique_ptr<juce::AlertWindow> closed = std::move (bar->dialog);
        closed->setVisible (false);
        if (auto* editor = bar->findParentComponentOfClass<MorvellaAudioProcessorEditor>())
            editor->takeKeyboardFocusBack();

        if (answered)
            answered (*bar, *closed, result);
    }), false);

    // A box that asks for a name takes the typing at once, its suggestion selected to be typed over.
    if (auto* field = dialog->getTextEditor ("name"))
        field->grabKeyboardFocus();
}

void PresetBar::showProblem (const juce::String& title, const juce::String& message)
{
    // Centred on the screen, as the framework's message boxes without a component are.
    showDialog (makeBox (juce::MessageBoxIconType::WarningIcon, title, message, "OK", {}, nullptr), {});
}

void PresetBar::askOkCancel (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                             std::function<void (PresetBar&)> confirmed)
{
    showDialog (makeBox (juce::MessageBoxIconType::QuestionIcon, title, message, confirmText, "Cancel", this),
                [confirmed] (PresetBar& bar, juce::AlertWindow&, int result)
                {
                    if (result != 0)
                        confirmed (bar);
                });
}

void PresetBar::writeOrAskToReplace (const juce::String& failureTitle, const juce::String& category, const juce::String& name,
                                     std::function<juce::Result (bool replaceExisting)> write)
{
    const auto written = write (false);
    if (written.wasOk())
        return;

    if (! library.holds (category, name))
        return showProblem (failureTitle, written.getErrorMessage());

    askOkCancel ("Replace Preset", "A preset named \"" + name + "\" already exists in \"" + category + "\". Replace it?", "Replace",
                 [failureTitle, write] (PresetBar& bar)
                 {
                     if (const auto again = write (true); again.failed())
                         bar.showProblem (failureTitle, again.getErrorMessage());
                 });
}

void PresetBar::runDialog (const juce::String& confirmText, std::function<void (PresetBar*, juce::AlertWindow&)> confirmed)
{
    dialog->addButton (confirmText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    showDialog (std::move (dialog), [confirmed] (PresetBar& bar, juce::AlertWindow& answered, int result)
    {
        if (result != 0)
            confirmed (&bar, answered);
    });
}

void PresetBar::showSaveDialog()
{
    const auto current = library.currentUserPreset (processor);
    const auto categories = library.userCategories();

    dialog = std::make_unique<juce::AlertWindow> ("Save Preset", "Save the current sound as a preset of your own.",
                                                  juce::MessageBoxIconType::NoIcon, this);
    const auto name = processor.getCurrentPreset().getName();
    dialog->addTextEditor ("name", name == "Init" ? juce::String() : name, "Name:");
    dialog->addComboBox ("category", categories, "Category (choose one or type a new one):");
    auto* category = dialog->getComboBoxComponent ("category");
    category->setEditableText (true);
    category->setText (current ? current->category : categories.isEmpty() ? juce::String ("My Sounds") : categories[0],
                       juce::dontSendNotification);
    runDialog ("Save", [] (PresetBar* bar, juce::AlertWindow& answered)
    {
        const auto chosenName = answered.getTextEditorContents ("name");
        const auto chosenCategory = answered.getComboBoxComponent ("category")->getText();

        for (const auto& [what, text] : { std::pair { "name", chosenName }, std::pair { "category", chosenCategory } })
            if (const auto problem = PresetLibrary::nameProblem (text); problem.isNotEmpty())
                return bar->showProblem ("Cannot Save Preset", juce::String ("The ") + what + " \"" + text + "\" cannot be used. " + problem);

        bar->writeOrAskToReplace ("Cannot Save Preset", chosenCategory, chosenName, [bar, chosenCategory, chosenName] (bool replace)
        {
            return bar->savePreset (chosenCategory, chosenName, replace);
        });
    });
}

void PresetBar::showRenameDialog()
{
    const auto current = library.currentUserPreset (processor);
    if (! current)
        return;

    dialog = std::make_unique<juce::AlertWindow> ("Rename Preset", "A new name for \"" + current->name + "\":",
                                                  juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor ("name", current->name, "Name:");
    runDialog ("Rename", [] (PresetBar* bar, juce::AlertWindow& answered)
    {
        const auto newName = answered.getTextEditorContents ("name");
        if (const auto problem = PresetLibrary::nameProblem (newName); problem.isNotEmpty())
            return bar->showProblem ("Cannot Rename Preset", "The name \"" + newName + "\" cannot be used. " + problem);

        const auto renamed = bar->library.currentUserPreset (bar->processor);
        const auto category = renamed ? renamed->category : juce::String();
        bar->writeOrAskToReplace ("Cannot Rename Preset", category, newName, [bar, newName] (bool replace)
        {
            return bar->renameCurrentPreset (newName, replace);
        });
    });
}

void PresetBar::showDeleteDialog()
{
    const auto current = library.currentUserPreset (processor);
    if (! current)
        return;

    askOkCancel ("Delete Preset", "Delete your preset \"" + current->name + "\" from \"" + current->category + "\"? Its file is removed.",
                 "Delete", [] (PresetBar& bar)
                 {
                     if (const auto deleted = bar.deleteCurrentPreset(); deleted.failed())
                         bar.showProblem ("Cannot Delete Preset", deleted.getErrorMessage());
                 });
}
