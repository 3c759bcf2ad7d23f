// picshow's own small platform piece: files, the console and terminal, and the window.
// Everything in picshow that calls POSIX or SDL video lives behind these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture.h"

namespace picshow::host {

// An open file, closed when it goes out of scope.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  ~File();
  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file opened later
// takes one of them and receives console text. Called first thing in main; ends the program with
// code 1 when /dev/null cannot be opened.
void ReopenClosedStandardDescriptors();

// The executable that argument 0 names: a name with a slash is a path as given, a bare name
// is looked up on PATH as the shell did to start it. Empty when a bare name is not there.
// Without argument 0 the kernel's own link to the running image is used.
std::string SelfPath(const char* argv0);

// Opens a regular file for reading only; an empty File when that fails.
File OpenForReading(const std::string& path);
uint64_t FileSize(const File& file);
// Reads up to length bytes at offset; returns how many arrived (fewer at the end of the
// file or on an error).
std::size_t ReadAt(const File& file, uint64_t offset, uint8_t* buffer, std::size_t length);

// Whole-file reading and writing for the attach tool. ReplaceFile writes a new file beside
// path and renames it over path, so a running copy of the old file is left alone and a
// failed write leaves nothing behind.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, unsigned& mode,
                   std::string& error);
bool ReplaceFile(const std::string& path, std::span<const uint8_t> bytes, unsigned mode,
                 std::string& error);

void WriteConsole(std::string_view text);
void WriteError(std::string_view text);

// A desktop is there to open a window on (DISPLAY or WAYLAND_DISPLAY is set).
bool HasDisplay();

// Shows the picture in a window, waits for a key (or the window being closed) and closes
// the window. False, with nothing shown, when no visible window can be opened.
bool ShowInWindow(const PictureBlock& block);

// Shows the picture on the terminal in half blocks, waits for one key and gives the
// terminal back as it was, also when a signal ends the program meanwhile.
void ShowInTerminal(const PictureBlock& block);

}  // namespace picshow::host
