// The processor's createEditor() names the window's constructor; the web build has no window
// (standins/editor/PluginEditor.h) and the page never asks for one. Linking this in place of it
// keeps every other missing symbol an error.
mergeInto(LibraryManager.library, {
    _ZN28MorvellaAudioProcessorEditorC1ER22MorvellaAudioProcessor: function () {
        abort("the web build has no plug-in window");
    }
});
