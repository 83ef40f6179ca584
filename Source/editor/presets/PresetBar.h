#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "presets/PresetLibrary.h"

class MorvellaAudioProcessor;

// The information panel's preset line: the current preset's name between a previous and a next
// arrow, with a trailing "*" once any parameter differs from the preset as loaded. A click on
// the name opens the preset menu: the factory presets, the player's own, saving, renaming,
// deleting, the tuning, the window's zoom and the manual. The bar draws and asks: what the
// presets are and what saving, renaming and deleting do is the preset library's.
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (MorvellaAudioProcessor&, juce::File userFolder = UserPresets::defaultFolder());
    ~PresetBar() override;

    void resized() override;

    // Reads the processor's current preset into the name line (the panel's 50 ms refresh).
    void refresh();
    juce::String getDisplayedText() const;

    // Steps through the library from the current preset and wraps around.
    void step (int delta);

    // The menu as it opens now, and what choosing its item does.
    juce::PopupMenu makeMenu();
    void menuItemChosen (int itemId);

    // What the dialogs do once the player has answered them (the library's save, rename and
    // delete, then the name line shows the result).
    juce::Result savePreset (const juce::String& category, const juce::String& name, bool replaceExisting);
    juce::Result renameCurrentPreset (const juce::String& newName, bool replaceExisting);
    juce::Result deleteCurrentPreset();

    // Reads a scale (.scl) or keyboard mapping (.kbm) file into the processor's tuning; on
    // failure the tuning stays and the result names the file and line.
    juce::Result loadTuningFile (const juce::File& file, bool isScale);

    // Menu item IDs beyond the presets'.
    enum MenuItem
    {
        savePresetItem = 90001, renamePresetItem, deletePresetItem, unreadableItem,
        loadScaleItem, loadMappingItem, standardTuningItem, tuningDescriptionItem, manualItem,
        zoomItemBase = 91000   // + the percent; zoomItemBase + 1000 is "Always Open at This Zoom"
    };

    juce::Button& getNameButton() noexcept { return nameButton; }
    juce::Button& getPreviousButton() noexcept { return previousButton; }
    juce::Button& getNextButton() noexcept { return nextButton; }

private:
    struct ArrowButton : juce::Button
    {
        ArrowButton (const juce::String& name, bool pointsLeft);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        bool left;
    };

    struct NameButton : juce::Button
    {
        NameButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    void showMenu();
    void showSaveDialog();
    void showRenameDialog();
    void showDeleteDialog();
    // Writes without replacing; where that fails because the file exists, asks the player and
    // writes again over it.
    void writeOrAskToReplace (const juce::String& failureTitle, const juce::String& category, const juce::String& name,
                              std::function<juce::Result (bool replaceExisting)> write);
    void showTuningChooser (bool isScale);

    // Adds the confirming button and "Cancel" to the dialog being built, shows it, and hands it
    // over once the player confirms (if the bar still exists).
    void runDialog (const juce::String& confirmText, std::function<void (PresetBar*, juce::AlertWindow&)> confirmed);

    // A box as the framework's own message boxes are made, with their buttons and keys: one
    // button answers 0, two answer 1 and 0.
    static std::unique_ptr<juce::AlertWindow> makeBox (juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                                                       const juce::String& button1, const juce::String& button2,
                                                       juce::Component* associatedComponent);

    // Shows one of the bar's boxes. Once it is answered (by a button, its keys or the window's
    // close button) the box leaves the screen, the instrument's window takes the keys back, and
    // then `answered` sees the box and the answer. The bar owns its box, so closing the
    // instrument's window closes the box with it.
    void showDialog (std::unique_ptr<juce::AlertWindow>, std::function<void (PresetBar&, juce::AlertWindow&, int result)> answered);
    void showProblem (const juce::String& title, const juce::String& message);
    void askOkCancel (const juce::String& title, const juce::String& message, const juce::String& confirmText,
                      std::function<void (PresetBar&)> confirmed);

    void load (const PresetLibrary::Preset&);

    MorvellaAudioProcessor& processor;
    PresetLibrary library;
    ArrowButton previousButton { "Previous Preset", true }, nextButton { "Next Preset", false };
    NameButton nameButton;

    // The presets the open menu offers, by item ID - 1.
    std::vector<PresetLibrary::Preset> menuPresets;

    // Popup menus live in windows of their own; the editor's tooltip window only serves its
    // own, so the menu brings one while it is open.
    std::unique_ptr<juce::TooltipWindow> menuTooltips;
    std::unique_ptr<juce::AlertWindow> dialog;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
