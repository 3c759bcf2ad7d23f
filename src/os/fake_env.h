// An Env that keeps everything in memory: files and folders, a fixed clock, captured console output,
// scripted keys and an executable image. Tests use it; it also backs the fault-injecting wrapper.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "os/env.h"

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
  // Owners: the running user's id, and the one that new entries (and those a test does not give
  // another) get.
  uint32_t user_id = 1000;
  uint32_t umask = 022;  // what CreateShared takes from 0666

  // ---- Power cuts, as a disk that keeps less than ext4 does. From TrackDurability on, each file's
  // bytes last only as far as its last Sync, and a folder's entries (creations, renames, links,
  // removals) only as they were at its last SyncDir; CutPower drops the rest, closes every handle
  // and lets go of every lock. With `zeros_for_growth`, a file that grew since its last sync keeps
  // its new size, with zero bytes for what was not synced, as an append can reach the disk.
  // The name operations made since their folder's last sync may also reach the disk in any subset,
  // each whole (a rename within one folder is one operation, one across folders two): bit i of
  // `keep` keeps the i-th of them, in the order UnsyncedNameOps counts them (those past the 64th
  // are lost).
  void TrackDurability();
  void CutPower(bool zeros_for_growth, uint64_t keep = 0);
  size_t UnsyncedNameOps() const { return pending_.size(); }

  // ---- Record locks, and the BBS host writing beside the run. `host` is called after every read
  // and every unlock or close of a handle, the moments at which the host could get its turn; it
  // may change files through HostWrite, which it should only do where HostMayWrite, since the
  // host waits for lumitor's record locks as lumitor waits for its.
  std::function<void(FakeEnv&)> host;
  bool HostMayWrite(const std::string& path, uint64_t off, uint64_t len) const;
  void HostWrite(const std::string& path, uint64_t off, std::string_view bytes);
  int range_locks = 0;  // how many were taken

  // Appends keys, one per byte: "\0A" is F7.
  void Type(std::string_view bytes) {
    for (char c : bytes) keys.push_back(static_cast<unsigned char>(c));
  }
  void AddFile(const std::string& path, std::string bytes);
  void AddDir(const std::string& path);
  // A symlink at `path` to `target` (relative to the link's folder unless it starts with "/").
  void AddSymlink(const std::string& path, const std::string& target, uint32_t owner);
  // Gives an entry (a symlink itself, not followed) another owner and permission bits.
  void SetOwner(const std::string& path, uint32_t owner, uint32_t mode);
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
  int CreateFresh(const std::string& path, Handle* h) override;
  int CreateShared(const std::string& path, Handle* h) override;
  int Inspect(const std::string& path, EntryInfo* info) override;
  int OpenOwn(const std::string& path, bool write, Handle* h, EntryInfo* info) override;
  int LockHandle(Handle h) override;
  uint32_t UserId() override { return user_id; }
  std::string RefusedLink() override { return std::exchange(refused_link_, std::string()); }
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
  int Sync(Handle h) override;
  int SyncDir(const std::string& dir) override;
  int LockFolderFile(const std::string& path, Handle* h) override;
  int LockRange(Handle h, uint64_t off, uint64_t len) override;
  int UnlockRange(Handle h, uint64_t off, uint64_t len) override;
  int TryLockRange(Handle h, uint64_t off, uint64_t len, RangeKind kind) override;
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
  int ImagePrepare(const void* addr, size_t n, uint16_t* position, std::string* hint) override;
  int ImageCommit(std::string* folder, std::string* hint) override;
  void ImageAbandon() override { image_pending.reset(); }
  // What ImagePath answers: a test that gives the image a file of the fake's sets it.
  std::string image_path;
  std::string ImagePath() override { return image_path; }
  // The copy that ImagePrepare made and ImageCommit puts in place.
  std::optional<std::vector<uint8_t>> image_pending;
  int CreateLocked(const std::string& path, Handle* h) override;
  int RemoveStale(const std::string& path) override;
  int SetOwnerMode(Handle h, uint32_t uid, uint32_t gid, uint32_t mode) override;

 private:
  int CreateNew(const std::string& path, uint32_t mode, Handle* h);
  struct Node {
    bool is_dir = false;
    std::shared_ptr<std::string> bytes;
    std::string link;  // a symlink's target; "" for a file or folder
    uint32_t owner = 0, group = 0, mode = 0644;
    uint64_t inode = 0;
  };
  struct Open_ {
    std::shared_ptr<std::string> bytes;
    bool write;
    std::string lock;  // the path this handle holds a lock on, if any
    std::string path;  // as opened, absolute
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // record locks: offset and length (0: to any end)
    // TryLockRange's locks: the bytes from `lo` up to `hi` (excluded) and their kind, none overlapping.
    struct Held {
      uint64_t lo, hi;
      RangeKind kind;
    };
    std::vector<Held> held;
  };
  void LetHostIn();
  bool in_host_ = false;
  std::string Parent(const std::string& abs) const;
  bool WritableFolder(const std::string& abs) const;
  Node MakeNode(bool is_dir);
  // Where a name leads once its symlinks are followed (at most 8); "" for a link that Open may not
  // follow, which is then kept in refused_link_.
  std::string Follow(const std::string& abs);
  // An absolute path as relative to the current folder when `path` was given so.
  std::string AsGiven(const std::string& path, const std::string& abs) const;
  std::string Placed(const std::string& path);
  std::string refused_link_;
  uint64_t next_inode_ = 1;
  // What a power cut keeps: the entries as their folders were last synced, and the bytes of each
  // file (by its contents' identity) as it was last synced.
  bool tracking_ = false;
  std::map<std::string, Node> durable_;
  // A name operation not yet made durable by its folder's sync: `path` gets `node` (or loses its
  // entry), and a rename's `from` loses its entry in the same step.
  struct NameOp {
    std::string path, from;
    std::optional<Node> node;
  };
  std::vector<NameOp> pending_;
  void Pending(const std::string& path, std::optional<Node> node, const std::string& from = "");
  std::map<std::shared_ptr<std::string>, std::string> synced_;  // kept alive: no identity is reused

  std::map<std::string, Node> nodes_;
  std::map<Handle, Open_> handles_;
  // Owners, modes and kinds of files, by their bytes, so that they go with a rename or a link.
  std::map<std::shared_ptr<std::string>, EntryInfo> entries_;
  Handle next_ = 3;
};

}  // namespace plat
