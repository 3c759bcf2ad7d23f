// The texts of DOS and run-time error codes, and the run-time error that ends the program.
#pragma once

#include <string_view>

namespace lumi {

// The message of a code, empty for a code without one.
std::string_view IoErrorText(int code);

// Takes the pending I/O result and writes its message, if it has one. The program goes on.
void ReportIoError();

// The run-time error of a heap that has no room left.
inline constexpr int kHeapOverflow = 203;

// Ends the program the way an unchecked failure does: "Runtime error N: text" and exit code N.
[[noreturn]] void RunError(int code);
// For file operations whose failure nobody checks: a failure ends the program with a run-time error.
void Must(bool ok);

}  // namespace lumi
