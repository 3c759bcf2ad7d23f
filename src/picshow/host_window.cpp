// The window that stands in for mode 13h: the 320 x 200 frame through its palette, in the
// 4:3 shape, scaled by a whole number.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "host.h"

namespace picshow::host {

namespace {

// SDL falls back on these without a word when no real display answers (SDL 2.26 takes the
// offscreen one); a window there is seen by nobody, and waiting for its key would never end.
bool InvisibleDriver(const char* name) {
  std::string n = name ? name : "";
  return n == "offscreen" || n == "dummy" || n == "evdev";
}

bool DriverAskedFor(const char* name) {
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (!asked || !name) return false;
  std::string list = asked, wanted = name;
  for (char& c : list) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t from = 0;
  for (;;) {
    std::size_t comma = list.find(',', from);
    if (list.substr(from, comma == std::string::npos ? std::string::npos : comma - from) == wanted) return true;
    if (comma == std::string::npos) return false;
    from = comma + 1;
  }
}

// SDL wakes a thread waiting for events with a message that it sends to its own window over a
// second X connection, and it sends one whenever an event comes in during the wait: the key or
// the close that ends picshow, or a mouse move just before that key. picshow then destroys the
// window over the first connection, and the X server may carry the two out in either order: when
// the window goes first, it answers the message with BadWindow, which Xlib reads as SDL closes
// that connection, and Xlib's own handler prints it and ends the program with 1. An event sent to
// a window that is gone is lost and harms nothing, so that one error is let pass; every other goes
// on to the handler that was there before. Xlib keeps one handler for the whole process, so the
// one before has to be kept where the handler finds it. It is put in place before SDL starts: SDL
// chains its own handler to the one it finds, and puts that one back before it closes its
// connections.
XErrorHandler g_previous_x_handler = nullptr;

int LetPassEventsToGoneWindows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return g_previous_x_handler ? g_previous_x_handler(display, error) : 0;
}

class XErrorFilter {
 public:
  XErrorFilter() { g_previous_x_handler = XSetErrorHandler(LetPassEventsToGoneWindows); }
  ~XErrorFilter() {
    XSetErrorHandler(g_previous_x_handler);
    g_previous_x_handler = nullptr;
  }
  XErrorFilter(const XErrorFilter&) = delete;
  XErrorFilter& operator=(const XErrorFilter&) = delete;
};

struct Frame {
  SDL_Surface* surface = nullptr;
  ~Frame() { SDL_FreeSurface(surface); }
};

bool Present(SDL_Window* window, SDL_Surface* frame) {
  SDL_Surface* screen = SDL_GetWindowSurface(window);
  if (!screen) return false;
  SDL_Rect all{0, 0, frame->w, frame->h};
  return SDL_BlitSurface(frame, &all, screen, nullptr) == 0 && SDL_UpdateWindowSurface(window) == 0;
}

}  // namespace

bool ShowInWindow(const PictureBlock& block) {
  // Only the desktops that the environment names; SDL_VIDEODRIVER, when set, still decides.
  std::string drivers;
  if (const char* x = std::getenv("DISPLAY"); x && *x) drivers = "x11";
  if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w) drivers += drivers.empty() ? "wayland" : ",wayland";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  // The window surface of an indexed 320 x 200 picture needs no OpenGL: X's own framebuffer
  // path avoids GLX, which can stall a window on a busy virtual X server.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const XErrorFilter x_errors;
  // A busy X server now and then turns a connection away; the next attempt gets through.
  bool up = false;
  for (int attempt = 0; attempt < 3 && !up; ++attempt) {
    if (attempt > 0) SDL_Delay(200);
    up = SDL_Init(SDL_INIT_VIDEO) == 0;
  }
  if (!up) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (InvisibleDriver(driver) && !DriverAskedFor(driver)) {
    SDL_Quit();
    return false;
  }

  SDL_Rect desktop;
  if (SDL_GetDisplayUsableBounds(0, &desktop) != 0 && SDL_GetDisplayBounds(0, &desktop) != 0)
    desktop = {0, 0, kWidth, kShownHeight};
  const int scale = WindowScale(desktop.w, desktop.h);
  const int width = kWidth * scale, height = kShownHeight * scale;

  SDL_Window* window = SDL_CreateWindow("picshow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        width, height, SDL_WINDOW_SHOWN);
  if (!window) {
    SDL_Quit();
    return false;
  }

  {
    Frame frame;
    frame.surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    if (frame.surface) {
      SDL_SetSurfaceBlendMode(frame.surface, SDL_BLENDMODE_NONE);
      std::array<uint32_t, 256> colours;
      std::array<Rgb, 256> rgb = PaletteColours(block);
      for (std::size_t i = 0; i < 256; ++i) colours[i] = SDL_MapRGB(frame.surface->format, rgb[i].r, rgb[i].g, rgb[i].b);
      SDL_LockSurface(frame.surface);
      ScaleFrame(block, colours, width, height, static_cast<uint32_t*>(frame.surface->pixels),
                 static_cast<std::size_t>(frame.surface->pitch) / sizeof(uint32_t));
      SDL_UnlockSurface(frame.surface);
      Present(window, frame.surface);
    }
    SDL_RaiseWindow(window);

    bool done = false;
    while (!done) {
      SDL_Event event;
      if (SDL_WaitEvent(&event) == 0) break;
      switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_QUIT:
          done = true;
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) done = true;
          else if (frame.surface && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                     event.window.event == SDL_WINDOWEVENT_SHOWN ||
                                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            Present(window, frame.surface);
          break;
        default:
          break;
      }
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return true;
}

}  // namespace picshow::host
