// The texts of DOS and run-time error codes, and the run-time error that ends the program.
#pragma once

#include <string>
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

// A text from outside the program (a file name, another process's command line) as a console line
// may show it: printable ASCII stays, every other byte becomes \xNN.
std::string EscapedWord(std::string_view text);

// The line that names a file and why it cannot be opened (for writing when `write`), as the system
// tells it: "users.dat is a folder, not a file."; empty when the system shows nothing in the way.
std::string OpenCauseLine(const std::string& path, bool write);
// The line that names a file that cannot be made (written new and renamed to its name) and why, as
// the system tells it: "lumitor.ans is a folder, not a file.", a folder that is not writable for
// the running user, a sticky folder where only the file's owner may replace it; empty when the
// system shows nothing in the way.
std::string CreateCauseLine(const std::string& path);
// A fatal message about a host file that is missing or cannot be opened, and the line of its cause.
[[noreturn]] void FatalFile(std::string_view message, const std::string& path, bool write);

// The line after a refusal by the folder's lock that names the process holding it and its command
// ("Process 1234 holds it: lumitor /W."), or empty when the system cannot tell.
std::string LockHolderLine(const std::string& lock_path);
// The end of a start that another start's lock refuses: the refusal and, when known, its holder.
[[noreturn]] void FatalLocked();

}  // namespace lumi
