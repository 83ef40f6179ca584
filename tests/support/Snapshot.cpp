/*
 * Gives tests an output folder, which an environment variable can redirect, PNG pictures of
 * components inside it, and a way to let the message loop run.
 */
#include "Snapshot.h"

namespace testsupport
{
juce::File outputDirectory()
{
    auto dir = juce::SystemStats::getEnvironmentVariable ("MORVELLA_TEST_OUTPUT_DIR", {});
    auto folder = dir.isNotEmpty() ? juce::File (dir)
                                   : juce::File::getCurrentWorkingDirectory().getChildFile ("test-output");
    folder.createDirectory();
    return folder;
}

juce::File saveSnapshot (juce::Component& component, const juce::String& name)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    auto file = outputDirectory().getChildFile (name + ".png");
    // JUCE's file stream starts writing at the end of an existing file, so the old picture must go
    // first.
    file.deleteFile();

    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (stream.openedOk())
        png.writeImageToStream (image, stream);

    return file;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
}
