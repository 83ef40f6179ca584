#include "IdleWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/UserSettings.h"

int showIdleWindow()
{
    // Set up the window system as for an application, as in the Standalone: thread support and the
    // framework's X error handlers (a bare process would die on the first harmless X error).
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    // The editor's size at the zoom the player's settings give; nothing inside it changes, so
    // nothing repaints.
    const auto zoom = (float) UserSettings::readDefaultZoom() / 100.0f;
    juce::Component window ("Idle window");
    window.setOpaque (true);
    window.setSize (juce::roundToInt (1328 * zoom), juce::roundToInt (536 * zoom));
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);

    // The blocking loop of an application; the timed variant polls every millisecond.
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
