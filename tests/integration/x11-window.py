"""What a window manager would do for the dialog check, on a display that has none.

    x11-window.py intern       make the window-manager protocol atoms (JUCE only names
                               protocols whose atoms already exist, as a desktop's do)
    x11-window.py close ID     send window ID the close request of a title bar's close button
"""
import sys

from Xlib import X, display
from Xlib.protocol import event

PROTOCOLS = ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING")


def main():
    d = display.Display()
    if sys.argv[1:] == ["intern"]:
        for name in PROTOCOLS:
            d.intern_atom(name)
    elif len(sys.argv) == 3 and sys.argv[1] == "close":
        window = d.create_resource_object("window", int(sys.argv[2], 0))
        data = (32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0])
        window.send_event(event.ClientMessage(window=window, client_type=d.intern_atom("WM_PROTOCOLS"), data=data))
    else:
        sys.exit(__doc__)
    d.sync()


if __name__ == "__main__":
    main()
