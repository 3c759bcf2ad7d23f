// An Env that passes every call on to another Env and makes chosen file operations fail, so that the
// failure paths (a short read, a failed write, access denied) can be driven on purpose.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os/env.h"

namespace plat {

// Thrown by a FaultEnv at the write where the process is to vanish: nothing behind it runs, as
// when the process is killed, so no undo either. Nothing in the program catches it.
struct Vanished {};

enum class FileOp {
  Open,
  Create,
  ReadAt,
  WriteAt,
  Size,
  Close,
  ListDir,
  Remove,
  Rename,
  Link,
  Truncate,
  Sync,
  ImageStore,
};

class FaultEnv : public Env {
 public:
  explicit FaultEnv(Env& inner) : inner_(inner) {}

  // The nth call (counted from 1) of `op` whose path contains `path_part` fails with `code` and does
  // not reach the wrapped Env. Calls on a handle count under the path that the handle was opened with;
  // the write-back into the executable has no path.
  void FailNth(FileOp op, int nth, int code, std::string path_part = "") {
    faults_.push_back({op, nth, code, 0, 0, std::move(path_part)});
  }
  // The nth write-back into the executable fails with `code` at its step `position` (1 to 5), as if
  // the steps before it had passed; nothing reaches the wrapped Env.
  void FailImageStoreNth(int nth, uint16_t position, int code) {
    faults_.push_back({FileOp::ImageStore, nth, code, 0, position, ""});
  }
  // The nth ReadAt on a matching path delivers `missing` bytes fewer than it would have, and no error,
  // as when the file ends early.
  void ShortReadNth(int nth, size_t missing, std::string path_part = "") {
    faults_.push_back({FileOp::ReadAt, nth, kOk, missing, 0, std::move(path_part)});
  }
  // The process vanishes at the nth change of any file (counted from 1): a write, a truncation, a
  // creation, a rename, a link, a removal or the executable's write-back. 0: never.
  void DieAtChange(int nth) { die_at_ = nth; }
  // Called with the change's number just before each change of a file reaches the wrapped Env, as
  // another program that writes between this one's writes (a host that takes no lock).
  void BeforeChange(std::function<void(int)> hook) { before_change_ = std::move(hook); }
  // The process vanishes at the nth sync of a file or a folder (counted from 1), before it is made:
  // the moment after the changes before it and before they last. 0: never.
  void DieAtSync(int nth) { die_at_sync_ = nth; }
  // How many changes were made (or attempted) so far, and how many syncs.
  int Changes() const { return changes_; }
  int Syncs() const { return syncs_; }
  // How many calls of `op` on a matching path were made, failed ones included.
  int Calls(FileOp op, const std::string& path_part = "") const {
    int n = 0;
    for (const Call& c : calls_)
      if (c.op == op && c.path.find(path_part) != std::string::npos) ++n;
    return n;
  }

  // ---- Files.
  int Open(const std::string& path, bool write, Handle* h) override {
    if (const Fault* f = Hit(FileOp::Open, path)) return *h = -1, f->code;
    int code = inner_.Open(path, write, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  int Create(const std::string& path, Handle* h) override {
    Change();
    if (const Fault* f = Hit(FileOp::Create, path)) return *h = -1, f->code;
    int code = inner_.Create(path, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  // A fresh creation counts as a creation, for its faults and its calls.
  int CreateFresh(const std::string& path, Handle* h) override {
    Change();
    if (const Fault* f = Hit(FileOp::Create, path)) return *h = -1, f->code;
    int code = inner_.CreateFresh(path, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  int CreateShared(const std::string& path, Handle* h) override {
    Change();
    if (const Fault* f = Hit(FileOp::Create, path)) return *h = -1, f->code;
    int code = inner_.CreateShared(path, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  int Inspect(const std::string& path, EntryInfo* info) override { return inner_.Inspect(path, info); }
  // Opening one of the program's own files counts as an open, for its faults and its calls.
  int OpenOwn(const std::string& path, bool write, Handle* h, EntryInfo* info) override {
    if (const Fault* f = Hit(FileOp::Open, path)) return *h = -1, *info = {}, f->code;
    int code = inner_.OpenOwn(path, write, h, info);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  int LockHandle(Handle h) override { return inner_.LockHandle(h); }
  uint32_t UserId() override { return inner_.UserId(); }
  std::string RefusedLink() override { return inner_.RefusedLink(); }
  int ReadAt(Handle h, uint64_t off, void* buf, size_t n, size_t* got) override {
    if (const Fault* f = Hit(FileOp::ReadAt, PathOf(h))) {
      if (f->code != kOk) return *got = 0, f->code;
      return inner_.ReadAt(h, off, buf, n > f->missing ? n - f->missing : 0, got);
    }
    return inner_.ReadAt(h, off, buf, n, got);
  }
  int WriteAt(Handle h, uint64_t off, const void* buf, size_t n) override {
    Change();
    if (const Fault* f = Hit(FileOp::WriteAt, PathOf(h))) return f->code;
    return inner_.WriteAt(h, off, buf, n);
  }
  // An append counts as a write, for its faults and its calls, and so does a WriteFields of many
  // pieces, which the system takes in one call: it is written whole or not at all.
  int WriteFields(Handle h, const FieldWrite* pieces, size_t n) override {
    Change();
    if (const Fault* f = Hit(FileOp::WriteAt, PathOf(h))) return f->code;
    return inner_.WriteFields(h, pieces, n);
  }
  int Append(Handle h, const void* buf, size_t n, uint64_t* at) override {
    Change();
    if (const Fault* f = Hit(FileOp::WriteAt, PathOf(h))) return *at = 0, f->code;
    return inner_.Append(h, buf, n, at);
  }
  int Size(Handle h, uint64_t* size) override {
    if (const Fault* f = Hit(FileOp::Size, PathOf(h))) return *size = 0, f->code;
    return inner_.Size(h, size);
  }
  int Close(Handle h) override {
    std::string path = PathOf(h);
    paths_.erase(h);
    int code = inner_.Close(h);
    // A failed close has still released the handle, as on DOS and Linux.
    if (const Fault* f = Hit(FileOp::Close, path)) return f->code;
    return code;
  }
  int ListDir(const std::string& dir, std::vector<DirEntry>* entries) override {
    if (const Fault* f = Hit(FileOp::ListDir, dir)) return entries->clear(), f->code;
    return inner_.ListDir(dir, entries);
  }
  bool Exists(const std::string& path) override { return inner_.Exists(path); }
  int Remove(const std::string& path) override {
    Change();
    if (const Fault* f = Hit(FileOp::Remove, path)) return f->code;
    return inner_.Remove(path);
  }
  int Rename(const std::string& from, const std::string& to) override {
    Change();
    if (const Fault* f = Hit(FileOp::Rename, to)) return f->code;
    return inner_.Rename(from, to);
  }
  int Link(const std::string& from, const std::string& to) override {
    Change();
    if (const Fault* f = Hit(FileOp::Link, to)) return f->code;
    return inner_.Link(from, to);
  }
  int Truncate(Handle h, uint64_t size) override {
    Change();
    if (const Fault* f = Hit(FileOp::Truncate, PathOf(h))) return f->code;
    return inner_.Truncate(h, size);
  }
  int Sync(Handle h) override {
    SyncStep();
    if (const Fault* f = Hit(FileOp::Sync, PathOf(h))) return f->code;
    return inner_.Sync(h);
  }
  int SyncDir(const std::string& dir) override {
    SyncStep();
    if (const Fault* f = Hit(FileOp::Sync, dir)) return f->code;
    return inner_.SyncDir(dir);
  }
  int LockFolderFile(const std::string& path, Handle* h) override {
    int code = inner_.LockFolderFile(path, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  int LockRange(Handle h, uint64_t off, uint64_t len) override { return inner_.LockRange(h, off, len); }
  int UnlockRange(Handle h, uint64_t off, uint64_t len) override { return inner_.UnlockRange(h, off, len); }
  int TryLockRange(Handle h, uint64_t off, uint64_t len, RangeKind kind) override {
    return inner_.TryLockRange(h, off, len, kind);
  }
  void CatchStopSignals(bool on) override { inner_.CatchStopSignals(on); }
  int StopSignal() override { return inner_.StopSignal(); }
  std::optional<LockHolder> LockHolderOf(const std::string& path) override { return inner_.LockHolderOf(path); }
  std::string OpenCause(const std::string& path, bool write) override { return inner_.OpenCause(path, write); }
  std::string CurrentDir() override { return inner_.CurrentDir(); }
  std::optional<std::string> DriveFolder(char letter) override { return inner_.DriveFolder(letter); }

  // ---- Clock, console, keyboard: passed on unchanged.
  DosDate Today() override { return inner_.Today(); }
  DosTime Now() override { return inner_.Now(); }
  void Pause(int ms) override { inner_.Pause(ms); }
  void ConsoleWrite(std::string_view cp437) override { inner_.ConsoleWrite(cp437); }
  void ConsoleFlush() override { inner_.ConsoleFlush(); }
  bool TrueColorTerminal() override { return inner_.TrueColorTerminal(); }
  void ErrorWrite(std::string_view utf8) override { inner_.ErrorWrite(utf8); }
  void ScreenBegin() override { inner_.ScreenBegin(); }
  void ScreenShow(const TextScreen& screen) override { inner_.ScreenShow(screen); }
  void ScreenEnd() override { inner_.ScreenEnd(); }
  int ReadKey() override { return inner_.ReadKey(); }
  bool KeyWaiting() override { return inner_.KeyWaiting(); }

  // ---- The executable's write-back. Only a write-back that reaches its last step changes the file.
  int ImageStore(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    if (const Fault* f = Hit(FileOp::ImageStore, "")) {
      *position = f->position != 0 ? f->position : 1;
      hint->clear();
      if (*position == 5) Change();
      return f->code;
    }
    Change();
    return inner_.ImageStore(addr, n, position, hint);
  }
  // A prepared copy changes nothing until its commit; a fault of the write-back hits the prepare.
  int ImagePrepare(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    if (const Fault* f = Hit(FileOp::ImageStore, "")) {
      *position = f->position != 0 ? f->position : 1;
      hint->clear();
      return f->code;
    }
    return inner_.ImagePrepare(addr, n, position, hint);
  }
  int ImageCommit(std::string* folder, std::string* hint) override {
    Change();
    return inner_.ImageCommit(folder, hint);
  }
  void ImageAbandon() override { inner_.ImageAbandon(); }
  std::string ImagePath() override { return inner_.ImagePath(); }

  // ---- Whole files replaced by a tool: a locked creation counts as a Create, a stale copy's
  // removal as a Remove.
  int CreateLocked(const std::string& path, Handle* h) override {
    Change();
    if (const Fault* f = Hit(FileOp::Create, path)) return *h = -1, f->code;
    int code = inner_.CreateLocked(path, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  int RemoveStale(const std::string& path) override {
    Change();
    if (const Fault* f = Hit(FileOp::Remove, path)) return f->code;
    return inner_.RemoveStale(path);
  }
  int SetOwnerMode(Handle h, uint32_t uid, uint32_t gid, uint32_t mode) override {
    return inner_.SetOwnerMode(h, uid, gid, mode);
  }

 private:
  struct Fault {
    FileOp op;
    int nth;
    int code;
    size_t missing;
    uint16_t position;  // of a failed write-back into the executable
    std::string path_part;
  };
  struct Call {
    FileOp op;
    std::string path;
  };

  std::string PathOf(Handle h) const {
    auto it = paths_.find(h);
    return it == paths_.end() ? std::string() : it->second;
  }

  void Change() {
    if (++changes_ == die_at_) throw Vanished{};
    if (before_change_) before_change_(changes_);
  }
  void SyncStep() {
    if (++syncs_ == die_at_sync_) throw Vanished{};
  }

  // Counts the call and answers the fault that it triggers, if any.
  const Fault* Hit(FileOp op, const std::string& path) {
    calls_.push_back({op, path});
    for (const Fault& f : faults_) {
      if (f.op != op || path.find(f.path_part) == std::string::npos) continue;
      if (Calls(op, f.path_part) == f.nth) return &f;
    }
    return nullptr;
  }

  Env& inner_;
  std::vector<Fault> faults_;
  std::vector<Call> calls_;
  std::map<Handle, std::string> paths_;
  std::function<void(int)> before_change_;
  int die_at_ = 0;
  int changes_ = 0;
  int die_at_sync_ = 0;
  int syncs_ = 0;
};

}  // namespace plat
