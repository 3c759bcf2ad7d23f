#include "console/output.h"

#include <string>

#include "platform/console.h"
#include "platform/env.h"
#include "settings/stored_area.h"

namespace lumi {

void Progress(std::string_view text) {
  if (Settings.ScreenOutput) plat::WriteLn("\xFE " + std::string(text));
}

void Fatal(std::string_view text) {
  // A fatal line goes where it stays readable: the full-screen display is left first.
  plat::LeaveFullScreen();
  plat::WriteLn(text);
  throw plat::FatalExit{1};
}

}  // namespace lumi
