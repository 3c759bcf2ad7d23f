#include "console/output.h"

#include <string>

#include "platform/console.h"
#include "platform/env.h"

namespace lumi {

bool ShowProgress = true;

void Progress(std::string_view text) {
  if (ShowProgress) plat::WriteLn("\xFE " + std::string(text));
}

void Fatal(std::string_view text) {
  // A fatal line goes where it stays readable: the full-screen display is left first.
  plat::LeaveFullScreen();
  plat::WriteLn(text);
  throw plat::FatalExit{1};
}

}  // namespace lumi
