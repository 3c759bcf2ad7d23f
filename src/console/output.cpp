#include "console/output.h"

#include <string>

#include "dos/console.h"
#include "os/env.h"

namespace lumi {

bool ShowProgress = true;

void Progress(std::string_view text) {
  if (ShowProgress) plat::WriteLn("\xFE " + std::string(text));
}

void FatalLines(int code, std::initializer_list<std::string_view> lines) {
  // A fatal line goes where it stays readable: the full-screen display is left first.
  plat::LeaveFullScreen();
  std::string joined;
  for (std::string_view line : lines) {
    plat::WriteLn(line);
    if (!line.empty()) joined += (joined.empty() ? "" : " ") + std::string(line);
  }
  // A host file that could not be opened because its name is another account's symlink: the line
  // after the file's own message names the link.
  if (std::string link = plat::TheEnv().RefusedLink(); !link.empty()) {
    std::string text = link + " is a symlink of another user's; lumitor does not follow it.";
    plat::WriteLn(text);
    joined += " " + text;
  }
  throw plat::FatalExit{code, joined};
}

void Fatal(std::string_view text) { FatalLines(1, {text}); }

}  // namespace lumi
