// An Env that passes every call on to another one, unchanged: the base of an Env that changes a
// few calls (makes them fail, reads from another folder, refuses to write) and overrides only
// those. The calls that Env gives a body of its own are passed on too, so that the wrapped Env's
// WriteFields and Append are the ones that run; a wrapper that wants Env's own (built on its
// WriteAt) names it, as plat::Env::WriteFields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/env.h"

namespace plat {

// Holds no state but the reference to its target, so handles, locks and the last refused link all
// live there, and a handle obtained here is the target's own. Wrappers can be stacked, since the
// target may itself be an EnvWrapper. Calls do not come back up: when a method of the target calls
// another of its own methods, the target's version runs, not an override in a class derived from
// this one.
class EnvWrapper : public Env {
 public:
  // The target is not owned and has to outlive the wrapper.
  explicit EnvWrapper(Env& target) : target_(target) {}

  // The Env that every call not overridden reaches.
  Env& target() const { return target_; }

  // ---- Files.
  int Open(const std::string& path, bool write, Handle* h) override { return target_.Open(path, write, h); }
  // A wrapper that refuses to write has to cover more than Open: the three create calls, Rename,
  // Link, Remove, RemoveStale and Truncate reach the target on their own.
  int CreateFresh(const std::string& path, Handle* h) override { return target_.CreateFresh(path, h); }
  int CreateShared(const std::string& path, Handle* h) override { return target_.CreateShared(path, h); }
  int OpenOwn(const std::string& path, bool write, Handle* h, EntryInfo* info) override {
    return target_.OpenOwn(path, write, h, info);
  }
  int LockHandle(Handle h) override { return target_.LockHandle(h); }
  // The path arrives at the target as given. A wrapper that maps names to another folder has to
  // map them in each call that takes a path, or Inspect and Open would speak of different files.
  int Inspect(const std::string& path, EntryInfo* info) override { return target_.Inspect(path, info); }
  uint32_t UserId() override { return target_.UserId(); }
  // Reports a link that the target refused. An override of Open that refuses one itself has to
  // override this too.
  std::string RefusedLink() override { return target_.RefusedLink(); }
  int ReadAt(Handle h, uint64_t off, void* buf, size_t n, size_t* got) override {
    return target_.ReadAt(h, off, buf, n, got);
  }
  int WriteAt(Handle h, uint64_t off, const void* buf, size_t n) override { return target_.WriteAt(h, off, buf, n); }
  // A class that overrides only WriteAt does not see these pieces, nor what Append writes; to fail
  // or count each write it has to handle all three.
  int WriteFields(Handle h, const FieldWrite* pieces, size_t n) override { return target_.WriteFields(h, pieces, n); }
  int Append(Handle h, const void* buf, size_t n, uint64_t* at) override { return target_.Append(h, buf, n, at); }
  int Size(Handle h, uint64_t* size) override { return target_.Size(h, size); }
  int Close(Handle h) override { return target_.Close(h); }
  int ListDir(const std::string& dir, std::vector<DirEntry>* entries) override { return target_.ListDir(dir, entries); }
  bool Exists(const std::string& path) override { return target_.Exists(path); }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  int Rename(const std::string& from, const std::string& to) override { return target_.Rename(from, to); }
  int Link(const std::string& from, const std::string& to) override { return target_.Link(from, to); }
  int Truncate(Handle h, uint64_t size) override { return target_.Truncate(h, size); }
  int Sync(Handle h) override { return target_.Sync(h); }
  int SyncDir(const std::string& dir) override { return target_.SyncDir(dir); }
  int LockFolderFile(const std::string& path, Handle* h) override { return target_.LockFolderFile(path, h); }
  // An override that keeps range locks of its own has to replace the unlock call as well, since
  // the target would know nothing of the range to be released.
  int LockRange(Handle h, uint64_t off, uint64_t len) override { return target_.LockRange(h, off, len); }
  int UnlockRange(Handle h, uint64_t off, uint64_t len) override { return target_.UnlockRange(h, off, len); }
  int TryLockRange(Handle h, uint64_t off, uint64_t len, RangeKind kind) override {
    return target_.TryLockRange(h, off, len, kind);
  }
  std::optional<LockHolder> LockHolderOf(const std::string& path) override { return target_.LockHolderOf(path); }
  // The target explains the path as it sees it, so a failure invented by an override of Open is
  // unknown here; FakeEnv, for one, then answers with an empty string.
  std::string OpenCause(const std::string& path, bool write) override { return target_.OpenCause(path, write); }
  std::string CurrentDir() override { return target_.CurrentDir(); }
  std::optional<std::string> DriveFolder(char letter) override { return target_.DriveFolder(letter); }

  // ---- Stop signals.
  void CatchStopSignals(bool on) override { target_.CatchStopSignals(on); }
  int StopSignal() override { return target_.StopSignal(); }

  // ---- Clock.
  DosDate Today() override { return target_.Today(); }
  DosTime Now() override { return target_.Now(); }
  void Pause(int ms) override { target_.Pause(ms); }

  // ---- Console, screen, keyboard.
  void ConsoleWrite(std::string_view cp437) override { target_.ConsoleWrite(cp437); }
  void ConsoleFlush() override { target_.ConsoleFlush(); }
  bool TrueColorTerminal() override { return target_.TrueColorTerminal(); }
  void ErrorWrite(std::string_view utf8) override { target_.ErrorWrite(utf8); }
  void ScreenBegin() override { target_.ScreenBegin(); }
  void ScreenShow(const TextScreen& screen) override { target_.ScreenShow(screen); }
  void ScreenEnd() override { target_.ScreenEnd(); }
  int ReadKey() override { return target_.ReadKey(); }
  bool KeyWaiting() override { return target_.KeyWaiting(); }

  // ---- The executable.
  int ImageStore(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    return target_.ImageStore(addr, n, position, hint);
  }
  // FakeEnv keeps the prepared image inside itself until ImageCommit, so both calls have to reach
  // the same target.
  int ImagePrepare(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    return target_.ImagePrepare(addr, n, position, hint);
  }
  int ImageCommit(std::string* folder, std::string* hint) override { return target_.ImageCommit(folder, hint); }
  void ImageAbandon() override { target_.ImageAbandon(); }
  std::string ImagePath() override { return target_.ImagePath(); }

  // ---- Whole files that a tool replaces.
  int CreateLocked(const std::string& path, Handle* h) override { return target_.CreateLocked(path, h); }
  int RemoveStale(const std::string& path) override { return target_.RemoveStale(path); }
  int SetOwnerMode(Handle h, uint32_t uid, uint32_t gid, uint32_t mode) override {
    return target_.SetOwnerMode(h, uid, gid, mode);
  }

 private:
  // Being a reference, it is fixed at construction, and a wrapper cannot be assigned to. Derived
  // classes reach it through target().
  Env& target_;
};

}  // namespace plat
