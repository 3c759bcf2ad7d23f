/*
 * Turns DOS and run-time error codes, and what the system tells about a path or a lock, into
 * console lines, and ends the program with them where the failure is fatal. One table of texts
 * serves both the report that lets the program go on and the run-time error that stops it. The
 * lines about causes and holders come from queries to the Env and are empty when it has no answer,
 * which the fatal functions take as a sign to write their main message alone. Each fatal path
 * leaves through FatalLines, which throws, so nothing after such a call runs.
 */
#include "console/io_errors.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/output.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "os/env.h"
#include "os/replace_hint.h"
#include "term/text.h"

namespace lumi {

namespace {

// The codes have gaps, so the table is searched by code and not indexed by it.
constexpr std::pair<int, std::string_view> IoErrorTexts[] = {
    {1, "Invalid function number."},
    {2, "File not found."},
    {3, "Path not found."},
    {4, "Too many open files."},
    {5, "File access denied."},
    {6, "Invalid file handle."},
    {12, "Invalid file access code."},
    {15, "Invalid drive number."},
    {16, "Cannot remove current directory."},
    {17, "Cannot rename across drives."},
    {18, "No more files."},
    {100, "Disk read error."},
    {101, "Disk write error."},
    {102, "File not assigned."},
    {103, "File not open."},
    {104, "File not open for input."},
    {105, "File not open for output."},
    {106, "Invalid numeric format."},
    {150, "Disk is write-protected."},
    {151, "Bad drive request struct length."},
    {152, "Drive not ready."},
    {154, "CRC error in data."},
    {156, "Disk seek error."},
    {157, "Unknown media type."},
    {158, "Sector Not Found."},
    {159, "Printer out of paper."},
    {160, "Device write fault."},
    {161, "Device read fault."},
    {162, "Hardware failure."},
    {200, "Division by zero."},
    {201, "Range check error."},
    {202, "Stack overflow error."},
    {203, "Heap overflow error."},
    {204, "Invalid pointer operation."},
    {205, "Floating point overflow."},
    {206, "Floating point underflow."},
    {207, "Invalid floating point operation."},
    {208, "Overlay manager not installed."},
    {209, "Overlay file read error."},
    {210, "Object not initialized."},
    {211, "Call to abstract method."},
    {212, "Stream registration error."},
    {213, "Collection index out of range."},
    {214, "Collection overflow error."},
    {215, "Arithmetic overflow error."},
    {216, "General Protection fault."},
};
// A row added or dropped must change this count too, or the build stops.
static_assert(std::size(IoErrorTexts) == 46);

}  // namespace

// The view points at a string literal, so it stays valid after the call. Code 5 gives "File access
// denied."; code 7 has no row and gives an empty view.
std::string_view IoErrorText(int code) {
  for (const auto& [c, text] : IoErrorTexts)
    if (c == code) return text;
  return {};
}

// Taking the result clears it, so a second call in a row writes nothing. Code 0, no failure, has
// no row and is silent as well.
void ReportIoError() {
  std::string_view text = IoErrorText(plat::IoResult());
  if (!text.empty()) plat::WriteLn(text);
}

// Code 5 gives "Runtime error 5: File access denied." and exit code 5; a code without a text, such
// as 7, gives just "Runtime error 7".
void RunError(int code) {
  std::string line = "Runtime error " + std::to_string(code);
  std::string_view text = IoErrorText(code);
  if (!text.empty()) line += ": " + std::string(text);
  FatalLines(code, {line});
}

// `ok` has to come from an operation that leaves its code pending when it fails, because the
// number of the run-time error is taken from there.
void Must(bool ok) {
  if (!ok) RunError(plat::IoResult());
}

std::string EscapedWord(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // Where char is signed, a byte such as 0xE9 would be negative and its shifted value would
    // index before kHex; as unsigned it gives the digits E and 9.
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::string OpenCauseLine(const std::string& path, bool write) {
  std::string cause = plat::TheEnv().OpenCause(path, write);
  if (cause.empty()) return cause;
  // A missing file is named by its own name, as its folder follows.
  std::string name = path;
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is kept.
  if (cause.rfind("is not in ", 0) == 0) name = path.substr(path.rfind('/') + 1);
  // The joined sentence is escaped, not the name alone, so odd bytes inside the cause are covered
  // too.
  return EscapedWord(name + " " + cause + ".");
}

namespace {

// Four octal digits, filled from the right with three bits each: 0755 gives "0755", a sticky 01777
// gives "1777". Bits above the low twelve are dropped.
std::string ModeText(uint32_t mode) {
  static constexpr char kOctal[] = "01234567";
  std::string text = "0000";
  for (int i = 3; i >= 0; --i, mode >>= 3) text[static_cast<size_t>(i)] = kOctal[mode & 7];
  return text;
}

}  // namespace

// The first obstacle found wins: a folder at the name, then the sticky rule, then the folder's
// mode, then the file itself. `at` and `dir` are read only when their Inspect succeeded. User 0
// skips the sticky and mode tests, as permission bits do not hold root back.
std::string CreateCauseLine(const std::string& path) {
  plat::Env& env = plat::TheEnv();
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string folder = plat::FolderOf(path);
  const std::string shown = folder == "." ? env.CurrentDir() : folder;
  const uint32_t me = env.UserId();
  plat::EntryInfo at, dir;
  const bool have_dir = env.Inspect(folder, &dir) == plat::kOk;
  const bool have_file = env.Inspect(path, &at) == plat::kOk;
  if (have_file && at.kind == plat::EntryKind::Folder) return EscapedWord(name + " is a folder, not a file.");
  // In a sticky folder only the owner of a file, or of the folder, may rename over it.
  if (have_file && have_dir && (dir.mode & 01000) != 0 && me != 0 && at.uid != me && dir.uid != me)
    return EscapedWord(name + " belongs to user " + plat::UserNameOf(at.uid) + " in the sticky folder " + shown +
                       ", where only its owner may replace it.");
  // A folder that its mode keeps closed to this user (a group that may write is not judged here).
  const bool closed = have_dir && me != 0 && (dir.uid == me ? (dir.mode & 0200) == 0 : (dir.mode & 0022) == 0);
  // For a folder of another user, mode 0755 has neither write bit of 0022 and counts as closed,
  // while 0775 has the group's bit and passes.
  if (closed)
    return EscapedWord(name + " cannot be made in " + shown + ": the folder is not writable for user " +
                       plat::UserNameOf(me) + " (owned by " + plat::UserNameOf(dir.uid) + ", mode " +
                       ModeText(dir.mode & 07777) + ").");
  // Asked only for a file that exists: that a file is missing is no obstacle to making it.
  std::string cause = have_file ? env.OpenCause(path, true) : "";
  return cause.empty() ? cause : EscapedWord(name + " " + cause + ".");
}

void FatalFile(std::string_view message, const std::string& path, bool write) {
  std::string cause = OpenCauseLine(path, write);
  if (cause.empty()) FatalLines(1, {message});
  FatalLines(1, {message, cause});
}

namespace {

// What the holder's command does, for a lumitor: its options as the sysop gave them, the weekly run
// when it was started without one of the options that do something else.
std::string CommandText(const std::vector<std::string>& command) {
  std::string text;
  for (const std::string& word : command) {
    if (!text.empty()) text += ' ';
    text += EscapedWord(word);
    // Tested after each word, so a long command line is not gathered in full. The cut text has at
    // most 203 characters and returns without the note on the weekly run.
    if (text.size() > 200) return text.substr(0, 200) + "...";
  }
  if (command.empty()) return text;
  std::string_view program = command[0];
  // "/usr/bin/lumitor" has its last slash at 8, so 9 characters go; without a slash npos + 1 is 0
  // and none do.
  program.remove_prefix(std::min(program.size(), program.rfind('/') + 1));
  if (program != "lumitor") return text;
  std::string option = command.size() > 1 ? plat::UpperCase(command[1]) : "";
  // Only the first argument decides, in either case of letters: "lumitor /w" stays as it is, a
  // bare "lumitor" gets the note.
  if (option != "/W" && option != "/C" && option != "/R" && option != "/?") text += ", the weekly run";
  return text;
}

}  // namespace

// A holder whose command is unknown still gives a line, "Process 1234 holds it."
std::string LockHolderLine(const std::string& lock_path) {
  std::optional<plat::LockHolder> holder = plat::TheEnv().LockHolderOf(lock_path);
  if (!holder) return "";
  std::string command = CommandText(holder->command);
  return "Process " + std::to_string(holder->pid) + " holds it" + (command.empty() ? "" : ": " + command) + ".";
}

// The lock's name has no folder, so the holder is looked up relative to the current folder.
void FatalLocked() {
  std::string holder = LockHolderLine(std::string(plat::kLockFile));
  if (holder.empty()) FatalLines(1, {plat::kLockedText});
  FatalLines(1, {plat::kLockedText, holder});
}

}  // namespace lumi
