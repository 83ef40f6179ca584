// The Standalone program: the framework's own application and window, with one more item in
// the window's Options menu, "Manual", which opens the manual in the desktop's browser.
// Compiled into the Standalone target only (JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP there); the
// rest of what the framework's standalone application does is repeated here unchanged.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "editor/Manual.h"

namespace
{
class MorvellaStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

private:
    enum { manualItem = 100 };

    // The framework's menu (items 1 to 4 are its own and go back to it), then the manual.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu m;
        m.addItem (1, TRANS ("Audio/MIDI Settings..."));
        m.addSeparator();
        m.addItem (2, TRANS ("Save current state..."));
        m.addItem (3, TRANS ("Load a saved state..."));
        m.addSeparator();
        m.addItem (4, TRANS ("Reset to default state"));
        m.addSeparator();
        m.addItem (manualItem, "Manual", Manual::find() != juce::File());

        m.showMenuAsync (juce::PopupMenu::Options(), [safe = SafePointer<MorvellaStandaloneWindow> (this)] (int result)
        {
            if (safe == nullptr || result == 0)
                return;
            if (result == manualItem)
                Manual::open();
            else
                safe->handleMenuResult (result);
        });
    }
};

class MorvellaStandaloneApp : public juce::JUCEApplication
{
public:
    MorvellaStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #else
        options.folderName = "";
       #endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        mainWindow = std::make_unique<MorvellaStandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false, juce::String(), nullptr,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>());
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<MorvellaStandaloneWindow> mainWindow;
};
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new MorvellaStandaloneApp(); }
