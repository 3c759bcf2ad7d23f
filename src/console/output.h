// Lines for the sysop: progress lines only when ScreenOutput is set, messages always.
#pragma once

#include <string_view>

namespace lumi {

// "■ " and the text, when ScreenOutput is set.
void Progress(std::string_view text);
// A fatal message: one line, whatever ScreenOutput says, then the end with exit code 1.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace lumi
