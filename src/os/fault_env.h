// An Env that passes every call on to another Env and makes chosen file operations fail, so that the
// failure paths (a short read, a failed write, access denied) can be driven on purpose. It overrides
// the calls that it counts or fails; the others pass on unchanged.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os/env.h"
#include "os/env_wrapper.h"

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

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env& inner) : EnvWrapper(inner) {}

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
    int code = target().Open(path, write, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  // A fresh creation counts as a creation, for its faults and its calls.
  int CreateFresh(const std::string& path, Handle* h) override {
    Change();
    if (const Fault* f = Hit(FileOp::Create, path)) return *h = -1, f->code;
    int code = target().CreateFresh(path, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  int CreateShared(const std::string& path, Handle* h) override {
    Change();
    if (const Fault* f = Hit(FileOp::Create, path)) return *h = -1, f->code;
    int code = target().CreateShared(path, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  // Opening one of the program's own files counts as an open, for its faults and its calls.
  int OpenOwn(const std::string& path, bool write, Handle* h, EntryInfo* info) override {
    if (const Fault* f = Hit(FileOp::Open, path)) return *h = -1, *info = {}, f->code;
    int code = target().OpenOwn(path, write, h, info);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  int ReadAt(Handle h, uint64_t off, void* buf, size_t n, size_t* got) override {
    if (const Fault* f = Hit(FileOp::ReadAt, PathOf(h))) {
      if (f->code != kOk) return *got = 0, f->code;
      return target().ReadAt(h, off, buf, n > f->missing ? n - f->missing : 0, got);
    }
    return target().ReadAt(h, off, buf, n, got);
  }
  int WriteAt(Handle h, uint64_t off, const void* buf, size_t n) override {
    Change();
    if (const Fault* f = Hit(FileOp::WriteAt, PathOf(h))) return f->code;
    return target().WriteAt(h, off, buf, n);
  }
  // An append counts as a write, for its faults and its calls, and so does a WriteFields of many
  // pieces, which the system takes in one call: it is written whole or not at all.
  int WriteFields(Handle h, const FieldWrite* pieces, size_t n) override {
    Change();
    if (const Fault* f = Hit(FileOp::WriteAt, PathOf(h))) return f->code;
    return target().WriteFields(h, pieces, n);
  }
  int Append(Handle h, const void* buf, size_t n, uint64_t* at) override {
    Change();
    if (const Fault* f = Hit(FileOp::WriteAt, PathOf(h))) return *at = 0, f->code;
    return target().Append(h, buf, n, at);
  }
  int Size(Handle h, uint64_t* size) override {
    if (const Fault* f = Hit(FileOp::Size, PathOf(h))) return *size = 0, f->code;
    return target().Size(h, size);
  }
  int Close(Handle h) override {
    std::string path = PathOf(h);
    paths_.erase(h);
    int code = target().Close(h);
    // A failed close has still released the handle, as on DOS and Linux.
    if (const Fault* f = Hit(FileOp::Close, path)) return f->code;
    return code;
  }
  int ListDir(const std::string& dir, std::vector<DirEntry>* entries) override {
    if (const Fault* f = Hit(FileOp::ListDir, dir)) return entries->clear(), f->code;
    return target().ListDir(dir, entries);
  }
  int Remove(const std::string& path) override {
    Change();
    if (const Fault* f = Hit(FileOp::Remove, path)) return f->code;
    return target().Remove(path);
  }
  int Rename(const std::string& from, const std::string& to) override {
    Change();
    if (const Fault* f = Hit(FileOp::Rename, to)) return f->code;
    return target().Rename(from, to);
  }
  int Link(const std::string& from, const std::string& to) override {
    Change();
    if (const Fault* f = Hit(FileOp::Link, to)) return f->code;
    return target().Link(from, to);
  }
  int Truncate(Handle h, uint64_t size) override {
    Change();
    if (const Fault* f = Hit(FileOp::Truncate, PathOf(h))) return f->code;
    return target().Truncate(h, size);
  }
  int Sync(Handle h) override {
    SyncStep();
    if (const Fault* f = Hit(FileOp::Sync, PathOf(h))) return f->code;
    return target().Sync(h);
  }
  int SyncDir(const std::string& dir) override {
    SyncStep();
    if (const Fault* f = Hit(FileOp::Sync, dir)) return f->code;
    return target().SyncDir(dir);
  }
  int LockFolderFile(const std::string& path, Handle* h) override {
    int code = target().LockFolderFile(path, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }

  // ---- The executable's write-back. Only a write-back that reaches its last step changes the file.
  int ImageStore(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    if (const Fault* f = Hit(FileOp::ImageStore, "")) {
      *position = f->position != 0 ? f->position : 1;
      hint->clear();
      if (*position == 5) Change();
      return f->code;
    }
    Change();
    return target().ImageStore(addr, n, position, hint);
  }
  // A prepared copy changes nothing until its commit; a fault of the write-back hits the prepare.
  int ImagePrepare(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    if (const Fault* f = Hit(FileOp::ImageStore, "")) {
      *position = f->position != 0 ? f->position : 1;
      hint->clear();
      return f->code;
    }
    return target().ImagePrepare(addr, n, position, hint);
  }
  int ImageCommit(std::string* folder, std::string* hint) override {
    Change();
    return target().ImageCommit(folder, hint);
  }

  // ---- Whole files replaced by a tool: a locked creation counts as a Create, a stale copy's
  // removal as a Remove.
  int CreateLocked(const std::string& path, Handle* h) override {
    Change();
    if (const Fault* f = Hit(FileOp::Create, path)) return *h = -1, f->code;
    int code = target().CreateLocked(path, h);
    if (code == kOk) paths_[*h] = path;
    return code;
  }
  int RemoveStale(const std::string& path) override {
    Change();
    if (const Fault* f = Hit(FileOp::Remove, path)) return f->code;
    return target().RemoveStale(path);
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
