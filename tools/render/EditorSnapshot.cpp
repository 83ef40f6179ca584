#include "EditorSnapshot.h"

#include "plugin/PluginProcessor.h"
#include "editor/PluginEditor.h"

juce::Result writeEditorSnapshot (MorvellaAudioProcessor& processor, const juce::File& png, int zoomPercent)
{
    MorvellaAudioProcessorEditor editor (processor);
    editor.setZoom ((float) zoomPercent / 100.0f);

    // The panels pull the parameters into their controls every 50 ms, the oscilloscope every
    // 33 ms: a few of their ticks and the window shows what a player would see.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250);

    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    png.getParentDirectory().createDirectory();
    juce::TemporaryFile temporary (png);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            return juce::Result::fail ("cannot write " + png.getFullPathName());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write " + png.getFullPathName());

    return juce::Result::ok();
}
