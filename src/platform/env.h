// The platform boundary. Everything the DOS program took from DOS, the BIOS and the VGA comes through
// one Env: the real one talks POSIX and the terminal, the fake one keeps everything in memory for tests.
// No code outside src/platform calls the operating system directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_screen.h"

namespace plat {

// DOS error codes, as the pending I/O result carries them.
enum DosCode : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInvalidFormat = 11,
  kDiskRead = 100,
  kDiskWrite = 101,
  kFileNotOpen = 103,
  kWriteProtected = 150,
};

// Thrown to end the program: main catches it, closes what is open, restores the terminal and exits.
struct FatalExit {
  int code;
};

// Thrown at the first I/O step after SIGINT, SIGTERM, SIGHUP or SIGQUIT arrived while stop signals
// were caught: the run ends through its undo and exits with 128 + the signal's number.
struct Stopped {
  int signal;
};

struct DosDate {
  int year;
  int month;    // 1..12
  int day;      // 1..31
  int weekday;  // 0 = Sunday
};

struct DosTime {
  int hour;
  int minute;
  int second;
  int hundredths;
};

using Handle = int;

struct DirEntry {
  std::string name;
  bool is_dir;
};

class Env {
 public:
  virtual ~Env() = default;

  // ---- Files, by host path. Every call returns a DOS code; 0 is success.
  // Opens an existing file; `write` asks for reading and writing.
  virtual int Open(const std::string& path, bool write, Handle* h) = 0;
  // Creates a file, or truncates an existing one, for reading and writing.
  virtual int Create(const std::string& path, Handle* h) = 0;
  // Reads up to n bytes at off; *got tells how many arrived (less at the end of the file).
  virtual int ReadAt(Handle h, uint64_t off, void* buf, size_t n, size_t* got) = 0;
  virtual int WriteAt(Handle h, uint64_t off, const void* buf, size_t n) = 0;
  virtual int Size(Handle h, uint64_t* size) = 0;
  virtual int Close(Handle h) = 0;
  // All entries of a folder, "." and ".." left out.
  virtual int ListDir(const std::string& dir, std::vector<DirEntry>* entries) = 0;
  // Whether any entry (file, folder, hidden or read-only) has this path.
  virtual bool Exists(const std::string& path) = 0;
  virtual int Remove(const std::string& path) = 0;
  // Renames a file over another in the same folder; an entry at `to` (a symlink too) is replaced.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Gives the file (or symlink, not followed) at `from` a second name `to`, which must be free.
  virtual int Link(const std::string& from, const std::string& to) = 0;
  // Cuts a file back to `size` bytes.
  virtual int Truncate(Handle h, uint64_t size) = 0;
  // Puts a file's bytes on the disk, or a folder's entries (creations, renames, removals).
  virtual int Sync(Handle h) = 0;
  virtual int SyncDir(const std::string& dir) = 0;
  // Takes an exclusive advisory lock on the file at `path`, created if missing, without waiting:
  // kOk with the handle that holds it until it is closed, kAccessDenied while another holds it,
  // kWriteProtected when the file can neither be made nor opened.
  virtual int LockFolderFile(const std::string& path, Handle* h) = 0;
  virtual std::string CurrentDir() = 0;
  // The drive map: the host folder that a DOS drive letter stands for, when the sysop set one.
  virtual std::optional<std::string> DriveFolder(char letter) = 0;

  // ---- Stop signals. While caught, SIGINT, SIGTERM, SIGHUP and SIGQUIT are only recorded.
  virtual void CatchStopSignals(bool on) = 0;
  // The first stop signal recorded since they were caught, or 0.
  virtual int StopSignal() = 0;

  // ---- Clock: local date and time, read anew at each call.
  virtual DosDate Today() = 0;
  virtual DosTime Now() = 0;
  virtual void Pause(int ms) = 0;

  // ---- Console in line mode: code page 437 bytes, translated for the terminal.
  virtual void ConsoleWrite(std::string_view cp437) = 0;
  virtual void ConsoleFlush() = 0;
  // Whether stdout is a terminal that takes 24-bit colour.
  virtual bool TrueColorTerminal() = 0;

  // ---- The full-screen text mode. Begin: on a terminal the alternate screen, autowrap off and the
  // keyboard raw (signals kept); End restores all of it. Show draws what changed since the last Show.
  virtual void ScreenBegin() = 0;
  virtual void ScreenShow(const TextScreen& screen) = 0;
  virtual void ScreenEnd() = 0;

  // ---- Keyboard: one byte at a time, cursor and function keys as 0 and a scan code.
  virtual int ReadKey() = 0;
  virtual bool KeyWaiting() = 0;

  // ---- The program's own executable, where the settings live.
  // Writes the n bytes at `addr` over their initial value in the executable, and answers a DOS code.
  // The write-back goes through five steps, numbered in *position when one fails: 1 opening the
  // file, 2 reading its header, 3 checking it, 4 locating the bytes, 5 writing them. A failure
  // leaves the executable as it was and nothing of the attempt behind, and puts into *hint a line
  // that names the file and the cause, or nothing. On success *position is 0.
  virtual int ImageStore(const void* addr, size_t n, uint16_t* position, std::string* hint) = 0;
};

// The Env in use. main sets the POSIX one; tests set a fake.
Env& TheEnv();
void SetEnv(Env* env);

}  // namespace plat
