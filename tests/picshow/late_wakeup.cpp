// A library preloaded into picshow by the window test. SDL wakes its own waiting thread with a
// "_SDL_WAKEUP" client message that it sends to the window over a second X connection, also
// when the event that ends picshow has just arrived. The X server may carry that message out
// after the window has been destroyed over the first connection; on a busy machine it now and
// then does. This library makes that order certain: it holds the wake-up back until the window
// it goes to has been destroyed and the server has done so, then sends it.
// With LATE_WAKEUP_LOG set, it appends "wake-up held back" to that file each time it does so.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Held {
  Display* display;
  Window window;
  XEvent event;
};

std::vector<Held>& HeldBack() {
  static std::vector<Held> held;
  return held;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool IsWakeup(Display* display, const XEvent* event) {
  if (event->type != ClientMessage) return false;
  char* name = XGetAtomName(display, event->xclient.message_type);
  const bool wakeup = name && std::strcmp(name, "_SDL_WAKEUP") == 0;
  if (name) XFree(name);
  return wakeup;
}

}  // namespace

extern "C" Status XSendEvent(Display* display, Window window, Bool propagate, long mask, XEvent* event) {
  using Fn = Status (*)(Display*, Window, Bool, long, XEvent*);
  static const Fn real = Real<Fn>("XSendEvent");
  if (IsWakeup(display, event)) {
    HeldBack().push_back({display, window, *event});
    return 1;
  }
  return real(display, window, propagate, mask, event);
}

extern "C" int XDestroyWindow(Display* display, Window window) {
  using Fn = int (*)(Display*, Window);
  using SendFn = Status (*)(Display*, Window, Bool, long, XEvent*);
  static const Fn real = Real<Fn>("XDestroyWindow");
  static const SendFn send = Real<SendFn>("XSendEvent");
  const int result = real(display, window);
  XSync(display, False);
  std::vector<Held>& held = HeldBack();
  for (auto it = held.begin(); it != held.end();) {
    if (it->window != window) {
      ++it;
      continue;
    }
    // Written first: the flush may already read the server's answer, and Xlib's own handler
    // ends the program there.
    if (const char* log = std::getenv("LATE_WAKEUP_LOG")) {
      if (std::FILE* f = std::fopen(log, "a")) {
        std::fputs("wake-up held back\n", f);
        std::fclose(f);
      }
    }
    send(it->display, it->window, False, NoEventMask, &it->event);
    XFlush(it->display);
    it = held.erase(it);
  }
  return result;
}
