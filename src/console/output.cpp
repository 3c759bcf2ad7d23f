#include "console/output.h"

#include <string>

#include "platform/console.h"
#include "platform/env.h"

namespace lumi {

bool ShowProgress = true;
std::string FatalText;

void Progress(std::string_view text) {
  if (ShowProgress) plat::WriteLn("\xFE " + std::string(text));
}

void FatalLines(int code, std::initializer_list<std::string_view> lines) {
  // A fatal line goes where it stays readable: the full-screen display is left first.
  plat::LeaveFullScreen();
  FatalText.clear();
  for (std::string_view line : lines) {
    plat::WriteLn(line);
    if (!line.empty()) FatalText += (FatalText.empty() ? "" : " ") + std::string(line);
  }
  throw plat::FatalExit{code};
}

void Fatal(std::string_view text) { FatalLines(1, {text}); }

}  // namespace lumi
