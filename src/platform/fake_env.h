// An Env that keeps everything in memory: files and folders, a fixed clock, captured console output,
// scripted keys and an executable image. Tests use it; it also backs the fault-injecting wrapper.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"

namespace plat {

class FakeEnv : public Env {
 public:
  FakeEnv();

  // ---- Test control.
  std::string cwd = "/bbs";
  DosDate date{2024, 3, 5, 2};
  DosTime time{12, 0, 0, 0};
  std::string console;  // every byte written, CP437 as given
  std::deque<int> keys;  // scripted keys; when they run out, ESC
  int paused_ms = 0;
  bool true_color = false;
  // The full-screen mode: whether it is on, and the screen as last shown (at each key read or pause).
  bool in_screen = false;
  int screen_begins = 0;
  int screen_shows = 0;
  TextScreen shown = NewTextScreen();
  bool keep_frames = false;  // keep every screen shown, in order
  std::vector<TextScreen> frames;
  std::map<char, std::string> drives;
  // Folders whose files may not be written (as on a read-only disk).
  std::set<std::string> read_only;

  // The executable: its bytes, and where in it the bytes at `image_base` in memory lie.
  std::vector<uint8_t> image;
  const void* image_base = nullptr;
  uint64_t image_offset = 0;
  bool image_writable = true;

  // Locks: paths locked by this Env's handles, and paths that another process holds.
  std::set<std::string> locked;
  std::set<std::string> foreign_locks;
  std::map<std::string, LockHolder> lock_holders;  // who holds a foreign lock, by absolute path
  std::string errors;  // every byte written to the standard error
  // Stop signals: whether they are caught, and the one a test lets arrive.
  bool catching_stops = false;
  int stop_signal = 0;
  int syncs = 0;
  // The user the program runs as: the owner of every entry a test does not give another.
  uint32_t user_id = 1000;

  // Appends keys, one per byte: "\0A" is F7.
  void Type(std::string_view bytes) {
    for (char c : bytes) keys.push_back(static_cast<unsigned char>(c));
  }
  void AddFile(const std::string& path, std::string bytes);
  void AddDir(const std::string& path);
  bool HasFile(const std::string& path) const;
  std::string FileBytes(const std::string& path) const;
  std::string Absolute(const std::string& path) const;
  int open_handles() const { return static_cast<int>(handles_.size()); }
  // Facts a test gives an existing entry in place of its own: another owner or mode, another kind
  // (a symlink, a FIFO: neither opens), or a size larger than its bytes (a sparse file).
  void SetEntry(const std::string& path, const EntryInfo& info);
  // The process ends: every handle closes and every lock it held is free.
  void EndProcess() {
    handles_.clear();
    locked.clear();
  }

  // ---- Env.
  int Open(const std::string& path, bool write, Handle* h) override;
  int Create(const std::string& path, Handle* h) override;
  int ReadAt(Handle h, uint64_t off, void* buf, size_t n, size_t* got) override;
  int WriteAt(Handle h, uint64_t off, const void* buf, size_t n) override;
  int Size(Handle h, uint64_t* size) override;
  int Close(Handle h) override;
  int ListDir(const std::string& dir, std::vector<DirEntry>* entries) override;
  bool Exists(const std::string& path) override;
  int Remove(const std::string& path) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Link(const std::string& from, const std::string& to) override;
  int Truncate(Handle h, uint64_t size) override;
  int Sync(Handle h) override { return handles_.count(h) ? (++syncs, kOk) : kInvalidHandle; }
  int SyncDir(const std::string& dir) override {
    auto it = nodes_.find(Absolute(dir));
    return it != nodes_.end() && it->second.is_dir ? (++syncs, kOk) : kPathNotFound;
  }
  int LockFolderFile(const std::string& path, Handle* h) override;
  void CatchStopSignals(bool on) override {
    catching_stops = on;
    if (!on) stop_signal = 0;
  }
  int StopSignal() override { return catching_stops ? stop_signal : 0; }
  std::optional<LockHolder> LockHolderOf(const std::string& path) override;
  std::string OpenCause(const std::string& path, bool write) override;
  std::string CurrentDir() override { return cwd; }
  std::optional<std::string> DriveFolder(char letter) override;
  DosDate Today() override { return date; }
  DosTime Now() override { return time; }
  void Pause(int ms) override { paused_ms += ms; }
  void ConsoleWrite(std::string_view cp437) override { console.append(cp437); }
  void ConsoleFlush() override {}
  bool TrueColorTerminal() override { return true_color; }
  void ErrorWrite(std::string_view utf8) override { errors.append(utf8); }
  void ScreenBegin() override {
    in_screen = true;
    ++screen_begins;
  }
  void ScreenShow(const TextScreen& screen) override {
    shown = screen;
    ++screen_shows;
    if (keep_frames) frames.push_back(screen);
  }
  void ScreenEnd() override { in_screen = false; }
  int ReadKey() override;
  bool KeyWaiting() override { return true; }
  int ImageStore(const void* addr, size_t n, uint16_t* position, std::string* hint) override;
  int Inspect(const std::string& path, EntryInfo* info) override;
  uint32_t UserId() override { return user_id; }
  int CreateLocked(const std::string& path, Handle* h) override;
  int RemoveStale(const std::string& path) override;
  int SetOwnerMode(Handle h, uint32_t uid, uint32_t gid, uint32_t mode) override;

 private:
  struct Node {
    bool is_dir = false;
    std::shared_ptr<std::string> bytes;
  };
  struct Open_ {
    std::shared_ptr<std::string> bytes;
    bool write;
    std::string lock;  // the path this handle holds a lock on, if any
  };
  std::string Parent(const std::string& abs) const;
  bool WritableFolder(const std::string& abs) const;

  std::map<std::string, Node> nodes_;
  std::map<Handle, Open_> handles_;
  // Owners, modes and kinds of files, by their bytes, so that they go with a rename or a link.
  std::map<std::shared_ptr<std::string>, EntryInfo> entries_;
  Handle next_ = 3;
};

}  // namespace plat
