// Lines for the sysop: progress lines only when ShowProgress is set, messages always.
#pragma once

#include <string_view>

namespace lumi {

// Whether progress lines are shown: the program sets it from its settings at the start; on until then.
extern bool ShowProgress;

// "■ " and the text, when ShowProgress is set.
void Progress(std::string_view text);
// A fatal message: one line, whatever ShowProgress says, then the end with exit code 1.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace lumi
