// Kept apart from JUCE code: Xlib's macros clash with JUCE's names.
#include <X11/Xlib.h>

namespace
{
    int ignoreXError (Display*, XErrorEvent*) { return 0; }
}

void installQuietX11ErrorHandler()
{
    XSetErrorHandler (ignoreXError);
}
