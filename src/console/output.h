// Lines for the sysop: progress lines only when ShowProgress is set, messages always.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace lumi {

// Whether progress lines are shown: the program sets it from its settings at the start; on until then.
extern bool ShowProgress;

// "■ " and the text, when ShowProgress is set.
void Progress(std::string_view text);
// The one fatal end of the program: the full-screen display is left, the lines are written
// whatever ShowProgress says, and FatalExit carries `code` to main, which undoes an unfinished run.
[[noreturn]] void FatalLines(int code, std::initializer_list<std::string_view> lines);
// A fatal message of one line, exit code 1: the refusals and the missing files.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace lumi
