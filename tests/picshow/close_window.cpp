// close_window [--key] WINDOW-ID: asks an X window to close, as a window manager's close button
// does (WM_DELETE_WINDOW); Xvfb has no window manager to do it in the tests. With --key it sends
// the window an Escape key press instead. A key that xdotool sends through XTEST comes after a
// MappingNotify (the server switches keyboards for it), which a key from the desktop's own
// keyboard does not; this one comes alone, as that key does.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const bool key = argc == 3 && std::strcmp(argv[1], "--key") == 0;
  if (argc != 2 && !key) {
    std::fprintf(stderr, "usage: close_window [--key] WINDOW-ID\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "close_window: no display\n");
    return 1;
  }
  Window window = static_cast<Window>(std::strtoul(argv[argc - 1], nullptr, 0));
  XEvent event{};
  if (key) {
    event.xkey.type = KeyPress;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
    event.xkey.time = CurrentTime;
    XSendEvent(display, window, True, KeyPressMask, &event);
  } else {
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
