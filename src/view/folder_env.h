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
#include "os/status.h"
#include "settings/stored_area.h"

namespace view {

class FolderEnv final : public plat::Env {
 public:
  // `folder` is an absolute host path.
  FolderEnv(plat::Env& inner, std::string folder) : inner_(inner), folder_(std::move(folder)) {}

  const std::string& folder() const { return folder_; }
  std::string console;  // every byte the readers wrote, CP437

  // A path as the real Env takes it: one without a leading "/" lies in the folder.
  std::string Host(const std::string& path) const;

  int Open(const std::string& path, bool write, plat::Handle* h) override;
  int Create(const std::string& path, plat::Handle* h) override;
  int ReadAt(plat::Handle h, uint64_t off, void* buf, size_t n, size_t* got) override {
    return inner_.ReadAt(h, off, buf, n, got);
  }
  int WriteAt(plat::Handle, uint64_t, const void*, size_t) override { return plat::kAccessDenied; }
  int Size(plat::Handle h, uint64_t* size) override { return inner_.Size(h, size); }
  int Close(plat::Handle h) override { return inner_.Close(h); }
  int ListDir(const std::string& dir, std::vector<plat::DirEntry>* entries) override {
    return inner_.ListDir(Host(dir), entries);
  }
  bool Exists(const std::string& path) override { return !path.empty() && inner_.Exists(Host(path)); }
  int Remove(const std::string&) override { return plat::kAccessDenied; }
  int Rename(const std::string&, const std::string&) override { return plat::kAccessDenied; }
  int Link(const std::string&, const std::string&) override { return plat::kAccessDenied; }
  int Truncate(plat::Handle, uint64_t) override { return plat::kAccessDenied; }
  int Sync(plat::Handle h) override { return inner_.Sync(h); }
  int SyncDir(const std::string& dir) override { return inner_.SyncDir(Host(dir)); }
  int LockFolderFile(const std::string&, plat::Handle* h) override {
    *h = -1;
    return plat::kWriteProtected;
  }
  int Inspect(const std::string& path, plat::EntryInfo* info) override { return inner_.Inspect(Host(path), info); }
  int OpenOwn(const std::string& path, bool, plat::Handle* h, plat::EntryInfo* info) override {
    return inner_.OpenOwn(Host(path), false, h, info);
  }
  int LockHandle(plat::Handle) override { return plat::kOk; }
  uint32_t UserId() override { return inner_.UserId(); }
  int CreateFresh(const std::string&, plat::Handle* h) override {
    *h = -1;
    return plat::kAccessDenied;
  }
  int CreateShared(const std::string&, plat::Handle* h) override {
    *h = -1;
    return plat::kAccessDenied;
  }
  std::string RefusedLink() override { return inner_.RefusedLink(); }
  // A reader takes no record lock: it never writes what the lock protects.
  int LockRange(plat::Handle, uint64_t, uint64_t) override { return plat::kOk; }
  int UnlockRange(plat::Handle, uint64_t, uint64_t) override { return plat::kOk; }
  // A database's read locks are taken, so that what is read is what a writer committed.
  int TryLockRange(plat::Handle h, uint64_t off, uint64_t len, RangeKind kind) override {
    return kind == RangeKind::Write ? plat::kAccessDenied : inner_.TryLockRange(h, off, len, kind);
  }
  int CreateLocked(const std::string&, plat::Handle* h) override {
    *h = -1;
    return plat::kAccessDenied;
  }
  int RemoveStale(const std::string&) override { return plat::kAccessDenied; }
  int SetOwnerMode(plat::Handle, uint32_t, uint32_t, uint32_t) override { return plat::kAccessDenied; }
  std::optional<plat::LockHolder> LockHolderOf(const std::string&) override { return std::nullopt; }
  std::string OpenCause(const std::string& path, bool write) override { return inner_.OpenCause(Host(path), write); }
  std::string CurrentDir() override { return folder_; }
  std::optional<std::string> DriveFolder(char letter) override { return inner_.DriveFolder(letter); }
  void CatchStopSignals(bool) override {}
  int StopSignal() override { return 0; }
  plat::DosDate Today() override { return inner_.Today(); }
  plat::DosTime Now() override { return inner_.Now(); }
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
  int ImageStore(const void*, size_t, uint16_t* position, std::string* hint) override {
    *position = 1;
    hint->clear();
    return plat::kAccessDenied;
  }
  // The run's settings are the ones in memory: no file of its own that a check could look at.
  std::string ImagePath() override { return ""; }

 private:
  plat::Env& inner_;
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
