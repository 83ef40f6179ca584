// Kept apart from the JUCE sources: Xlib's macros clash with JUCE's names.
#include <X11/Xlib.h>

namespace
{
    int ignoreXError (Display*, XErrorEvent*) { return 0; }
}

// Under Xvfb with no window manager, windows of hosted editors cause harmless X errors (BadAtom)
// that Xlib's default handler turns into an exit.
void installQuietX11ErrorHandler()
{
    XSetErrorHandler (ignoreXError);
}
