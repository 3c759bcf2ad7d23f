// The Env that lumitor-view reads a BBS folder through: every call goes on to the real Env, with
// paths that do not start with "/" taken from the BBS folder instead of the current one, so that
// the host's own readers (express.cf0, the DOS paths of the conferences) work as they do when
// lumitor runs in that folder. Nothing is written: every call that would change a file or take a
// lock answers kAccessDenied (a lock: kWriteProtected), and the console is kept in memory, for the
// one-line error that a reader's fatal end turns into.
#pragma once

#include <optional>
#include <string>

#include "os/env.h"
#include "os/env_wrapper.h"
#include "os/status.h"
#include "settings/stored_area.h"

namespace view {

class FolderEnv final : public plat::EnvWrapper {
 public:
  // `folder` is an absolute host path.
  FolderEnv(plat::Env& inner, std::string folder) : plat::EnvWrapper(inner), folder_(std::move(folder)) {}

  const std::string& folder() const { return folder_; }
  std::string console;  // every byte the readers wrote, CP437

  // A path as the real Env takes it: one without a leading "/" lies in the folder.
  std::string Host(const std::string& path) const;

  // ---- Reading, in the folder. What is read through a handle goes on unchanged.
  int Open(const std::string& path, bool write, plat::Handle* h) override;
  int ListDir(const std::string& dir, std::vector<plat::DirEntry>* entries) override {
    return target().ListDir(Host(dir), entries);
  }
  bool Exists(const std::string& path) override { return !path.empty() && target().Exists(Host(path)); }
  int SyncDir(const std::string& dir) override { return target().SyncDir(Host(dir)); }
  int Inspect(const std::string& path, plat::EntryInfo* info) override { return target().Inspect(Host(path), info); }
  int OpenOwn(const std::string& path, bool, plat::Handle* h, plat::EntryInfo* info) override {
    return target().OpenOwn(Host(path), false, h, info);
  }
  std::string OpenCause(const std::string& path, bool write) override { return target().OpenCause(Host(path), write); }
  std::string CurrentDir() override { return folder_; }

  // ---- Every change refused.
  int CreateFresh(const std::string&, plat::Handle* h) override {
    *h = -1;
    return plat::kAccessDenied;
  }
  int CreateShared(const std::string&, plat::Handle* h) override {
    *h = -1;
    return plat::kAccessDenied;
  }
  int WriteAt(plat::Handle, uint64_t, const void*, size_t) override { return plat::kAccessDenied; }
  // Env's own, over the WriteAt above: refused as it is.
  int WriteFields(plat::Handle h, const plat::FieldWrite* pieces, size_t n) override {
    return plat::Env::WriteFields(h, pieces, n);
  }
  int Append(plat::Handle h, const void* buf, size_t n, uint64_t* at) override {
    return plat::Env::Append(h, buf, n, at);
  }
  int Remove(const std::string&) override { return plat::kAccessDenied; }
  int Rename(const std::string&, const std::string&) override { return plat::kAccessDenied; }
  int Link(const std::string&, const std::string&) override { return plat::kAccessDenied; }
  int Truncate(plat::Handle, uint64_t) override { return plat::kAccessDenied; }
  int LockFolderFile(const std::string&, plat::Handle* h) override {
    *h = -1;
    return plat::kWriteProtected;
  }
  int LockHandle(plat::Handle) override { return plat::kOk; }
  // A reader takes no record lock: it never writes what the lock protects.
  int LockRange(plat::Handle, uint64_t, uint64_t) override { return plat::kOk; }
  int UnlockRange(plat::Handle, uint64_t, uint64_t) override { return plat::kOk; }
  // A database's read locks are taken, so that what is read is what a writer committed.
  int TryLockRange(plat::Handle h, uint64_t off, uint64_t len, RangeKind kind) override {
    return kind == RangeKind::Write ? plat::kAccessDenied : target().TryLockRange(h, off, len, kind);
  }
  int CreateLocked(const std::string&, plat::Handle* h) override {
    *h = -1;
    return plat::kAccessDenied;
  }
  int RemoveStale(const std::string&) override { return plat::kAccessDenied; }
  int SetOwnerMode(plat::Handle, uint32_t, uint32_t, uint32_t) override { return plat::kAccessDenied; }
  std::optional<plat::LockHolder> LockHolderOf(const std::string&) override { return std::nullopt; }

  // ---- No signal, no pause, no terminal: the console is kept, the keyboard ends at once.
  void CatchStopSignals(bool) override {}
  int StopSignal() override { return 0; }
  void Pause(int) override {}
  void ConsoleWrite(std::string_view cp437) override { console.append(cp437); }
  void ConsoleFlush() override {}
  bool TrueColorTerminal() override { return false; }
  void ErrorWrite(std::string_view) override {}
  void ScreenBegin() override {}
  void ScreenShow(const plat::TextScreen&) override {}
  void ScreenEnd() override {}
  int ReadKey() override { return 27; }
  bool KeyWaiting() override { return true; }

  // ---- The executable: its write-back refused, and Env's own prepare and commit over it.
  int ImageStore(const void*, size_t, uint16_t* position, std::string* hint) override {
    *position = 1;
    hint->clear();
    return plat::kAccessDenied;
  }
  int ImagePrepare(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    return plat::Env::ImagePrepare(addr, n, position, hint);
  }
  int ImageCommit(std::string* folder, std::string* hint) override { return plat::Env::ImageCommit(folder, hint); }
  void ImageAbandon() override { plat::Env::ImageAbandon(); }
  // The run's settings are the ones in memory: no file of its own that a check could look at.
  std::string ImagePath() override { return ""; }

 private:
  std::string folder_;
};

// The board's copy of lumitor for the folder of the Env in use: the one that lumitor-settings
// install put in the board's state folder, else a "lumitor" in the folder itself (any case).
std::optional<std::string> BoardCopy();

// The largest file a reader takes whole: a message base of millions of lines fits, and a sparse
// file of gigabytes is refused before anything is reserved.
inline constexpr uint64_t kLargestRead = uint64_t{256} << 20;
// The code of ReadWholeFile's failure for a file larger than that, beside the DOS codes.
inline constexpr int kTooLarge = -2;
// The whole file at `path` through the Env in use, read in one piece. Fails with the DOS code of
// the failing call, or kTooLarge.
plat::Status ReadWholeFile(const std::string& path, std::string* bytes);
// The stored area (settings and last run date) of the lumitor executable at `path`, found through
// its settings section and read without the rest of the file. Fails with kInvalidFormat for a file
// that is no lumitor, or the code of the failing read.
plat::Status ReadLumitorSettings(const std::string& path, lumi::StoredAreaBlock* area);

}  // namespace view
