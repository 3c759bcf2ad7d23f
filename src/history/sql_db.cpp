#include "history/sql_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

#include "os/env.h"
#include "os/posix_env.h"
#include "term/text.h"

namespace plat {

namespace {

// Why the last open through the library was refused; empty: none was.
std::string g_refused;
// What an Env call threw inside the library (a test's Env that makes the process vanish): held
// until the library's call returns, then thrown on. From then on the files do nothing but let go
// of their locks and handles, as those of a process that ended, until the next database opens.
std::exception_ptr g_thrown;
bool g_ended = false;

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash != std::string::npos ? path.substr(slash + 1) : path;
}

Env& FileEnv() {
  if (HasEnv()) return TheEnv();
  static const std::unique_ptr<Env> own = MakePosixEnv();
  return *own;
}

// The bytes of SQLite's locks, where its own unix files take them, so that the sysop's sqlite3
// and lumitor keep each other out as two sqlite3 do.
constexpr uint64_t kPendingByte = 0x40000000, kReservedByte = kPendingByte + 1, kSharedFirst = kPendingByte + 2,
                   kSharedSize = 510;

// The rollback journal's 8.3 name: lumitor.db-journal is lumitor.dbj. Only for a name X.db.
constexpr std::string_view kJournalSuffix = "-journal";
bool IsJournalName(const std::string& name) {
  return name.size() > kJournalSuffix.size() + 3 &&
         name.compare(name.size() - kJournalSuffix.size() - 3, std::string::npos, ".db-journal") == 0;
}
std::string ShortJournalName(const std::string& name) {
  return name.substr(0, name.size() - kJournalSuffix.size()) + "j";
}

}  // namespace

// A database's writes held in memory (Limits::hold_writes), in chunks of kChunk bytes by their
// index, over the file as it was at the open. Every page size of the library's is a multiple of
// the chunk, so a page's write fills whole chunks.
struct SqlDb::Held {
  static constexpr uint64_t kChunk = 512;
  Env* env = nullptr;
  std::string path;
  Handle h = -1;             // the file's handle; -1 while the file is not there yet
  bool existed = false;      // the file was there at the open
  uint64_t size_before = 0;  // its size then
  uint64_t size = 0;         // its size as the library sees it
  uint64_t floor = 0;        // the file's bytes from here on read as zeros (a truncation)
  std::map<uint64_t, std::string> chunks;
  // What the chunks change, as HeldChanges last told it; none once a write or a cut came after.
  std::optional<SqlDb::HeldChange> change;
};

namespace {

// The held writes of the database that SqlDb::Open is opening; null: none.
SqlDb::Held* g_opening = nullptr;

struct File {
  sqlite3_file base;  // first: the library's view of it
  SqlDb::Held* held = nullptr;  // the main database's writes, when they are held
  Env* env = nullptr;
  Handle h = -1;
  std::string path;           // as opened: the Env's own path
  int level = SQLITE_LOCK_NONE;
  bool sync_folder = false;   // a new journal: its folder is synced with its first sync
  bool in_memory = false;     // a temporary file of the library's, kept here
  std::string bytes;          // the bytes of one in memory
};

File* Of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

// Runs one call of the library's into the Env; what the Env throws ends the call as a failure.
template <typename F>
int Guarded(int failed, F&& body) {
  if (g_ended) return failed;
  try {
    return body();
  } catch (...) {
    g_thrown = std::current_exception();
    g_ended = true;
    return failed;
  }
}

int Close(sqlite3_file* f) {
  File* file = Of(f);
  if (file->held != nullptr) {
    file->h = file->held->h;
    file->held->h = -1;
  }
  if (!file->in_memory && file->h >= 0) {
    try {
      file->env->Close(file->h);
    } catch (...) {
    }
  }
  file->~File();
  return SQLITE_OK;
}

int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
  File* file = Of(f);
  const size_t want = static_cast<size_t>(n);
  size_t got = 0;
  if (file->in_memory) {
    const uint64_t at = static_cast<uint64_t>(off);
    if (at < file->bytes.size()) got = std::min<size_t>(want, file->bytes.size() - at);
    if (got != 0) std::memcpy(buf, file->bytes.data() + at, got);
  } else if (SqlDb::Held* held = file->held) {
    const uint64_t at = static_cast<uint64_t>(off), end = at + want;
    char* out = static_cast<char*>(buf);
    std::memset(out, 0, want);
    if (held->h >= 0 && at < held->floor) {
      const int rc = Guarded(SQLITE_IOERR_READ, [&] {
        size_t read = 0;
        return held->env->ReadAt(held->h, at, out, std::min<uint64_t>(end, held->floor) - at, &read) == kOk ? SQLITE_OK
                                                                                                           : SQLITE_IOERR_READ;
      });
      if (rc != SQLITE_OK) return rc;
    }
    constexpr uint64_t kChunk = SqlDb::Held::kChunk;
    for (auto it = held->chunks.lower_bound(at / kChunk); it != held->chunks.end() && it->first * kChunk < end; ++it) {
      const uint64_t from = std::max(at, it->first * kChunk), to = std::min(end, (it->first + 1) * kChunk);
      std::memcpy(out + (from - at), it->second.data() + (from - it->first * kChunk), to - from);
    }
    if (end > held->size) std::memset(out + (held->size > at ? held->size - at : 0), 0, end - std::max(at, held->size));
    got = held->size > at ? std::min<uint64_t>(want, held->size - at) : 0;
  } else {
    const int rc = Guarded(SQLITE_IOERR_READ, [&] {
      return file->env->ReadAt(file->h, static_cast<uint64_t>(off), buf, want, &got) == kOk ? SQLITE_OK
                                                                                            : SQLITE_IOERR_READ;
    });
    if (rc != SQLITE_OK) return rc;
  }
  if (got == want) return SQLITE_OK;
  // The library reads past the end of a file and takes zero bytes for what is not there.
  std::memset(static_cast<char*>(buf) + got, 0, want - got);
  return SQLITE_IOERR_SHORT_READ;
}

int Write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
  File* file = Of(f);
  const uint64_t at = static_cast<uint64_t>(off);
  if (file->in_memory) {
    if (file->bytes.size() < at + static_cast<size_t>(n)) file->bytes.resize(at + static_cast<size_t>(n));
    std::memcpy(file->bytes.data() + at, buf, static_cast<size_t>(n));
    return SQLITE_OK;
  }
  if (SqlDb::Held* held = file->held) {
    constexpr uint64_t kChunk = SqlDb::Held::kChunk;
    const uint64_t end = at + static_cast<uint64_t>(n);
    held->change.reset();
    for (uint64_t c = at / kChunk; c * kChunk < end; ++c) {
      auto it = held->chunks.find(c);
      if (it == held->chunks.end()) {
        std::string chunk(kChunk, '\0');
        if (c * kChunk < at || end < (c + 1) * kChunk) {
          // A part of the chunk: the rest as the library would read it.
          if (int rc = Read(f, chunk.data(), static_cast<int>(kChunk), static_cast<sqlite3_int64>(c * kChunk));
              rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
            return rc;
        }
        it = held->chunks.emplace(c, std::move(chunk)).first;
      }
      const uint64_t from = std::max(at, c * kChunk), to = std::min(end, (c + 1) * kChunk);
      std::memcpy(it->second.data() + (from - c * kChunk), static_cast<const char*>(buf) + (from - at), to - from);
    }
    held->size = std::max(held->size, end);
    return SQLITE_OK;
  }
  return Guarded(SQLITE_IOERR_WRITE, [&] {
    switch (file->env->WriteAt(file->h, at, buf, static_cast<size_t>(n))) {
      case kOk: return SQLITE_OK;
      case kDiskWrite: return SQLITE_FULL;
      default: return SQLITE_IOERR_WRITE;
    }
  });
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  File* file = Of(f);
  if (file->in_memory) {
    if (file->bytes.size() > static_cast<size_t>(size)) file->bytes.resize(static_cast<size_t>(size));
    return SQLITE_OK;
  }
  if (SqlDb::Held* held = file->held) {
    held->change.reset();
    constexpr uint64_t kChunk = SqlDb::Held::kChunk;
    const uint64_t to = static_cast<uint64_t>(size);
    if (to >= held->size) return SQLITE_OK;
    held->chunks.erase(held->chunks.lower_bound((to + kChunk - 1) / kChunk), held->chunks.end());
    if (auto it = held->chunks.find(to / kChunk); it != held->chunks.end())
      std::memset(it->second.data() + to % kChunk, 0, kChunk - to % kChunk);
    held->size = to;
    held->floor = std::min(held->floor, to);
    return SQLITE_OK;
  }
  return Guarded(SQLITE_IOERR_TRUNCATE, [&] {
    return file->env->Truncate(file->h, static_cast<uint64_t>(size)) == kOk ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
  });
}

int Sync(sqlite3_file* f, int) {
  File* file = Of(f);
  // Held writes are synced by WriteHeld, once.
  if (file->in_memory || file->held != nullptr) return SQLITE_OK;
  return Guarded(SQLITE_IOERR_FSYNC, [&] {
    if (file->env->Sync(file->h) != kOk) return SQLITE_IOERR_FSYNC;
    if (file->sync_folder) {
      if (file->env->SyncDir(FolderOf(file->path)) != kOk) return SQLITE_IOERR_DIR_FSYNC;
      file->sync_folder = false;
    }
    return SQLITE_OK;
  });
}

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  File* file = Of(f);
  if (file->in_memory) {
    *size = static_cast<sqlite3_int64>(file->bytes.size());
    return SQLITE_OK;
  }
  if (file->held != nullptr) {
    *size = static_cast<sqlite3_int64>(file->held->size);
    return SQLITE_OK;
  }
  return Guarded(SQLITE_IOERR_FSTAT, [&] {
    uint64_t n = 0;
    if (file->env->Size(file->h, &n) != kOk) return SQLITE_IOERR_FSTAT;
    *size = static_cast<sqlite3_int64>(n);
    return SQLITE_OK;
  });
}

// The locks as the library's unix files take them: SHARED a read lock on the shared bytes (taken
// under a read lock of the pending byte, so that a writer waiting for EXCLUSIVE lets no new reader
// in), RESERVED a write lock on the reserved byte, PENDING one on the pending byte, EXCLUSIVE one
// on the shared bytes. A lock held by another handle or process is SQLITE_BUSY, which the busy
// handler waits on.
int Tried(File* file, uint64_t off, uint64_t len, Env::RangeKind kind) {
  // A held database that is not there yet is no one else's to read.
  if (file->held != nullptr && file->held->h < 0) return SQLITE_OK;
  switch (file->env->TryLockRange(file->held != nullptr ? file->held->h : file->h, off, len, kind)) {
    case kOk: return SQLITE_OK;
    case kAccessDenied: return SQLITE_BUSY;
    default: return SQLITE_IOERR_LOCK;
  }
}

int Lock(sqlite3_file* f, int level) {
  File* file = Of(f);
  if (file->in_memory || file->level >= level) return SQLITE_OK;
  return Guarded(SQLITE_IOERR_LOCK, [&] {
    using K = Env::RangeKind;
    if (file->level == SQLITE_LOCK_NONE) {
      if (int rc = Tried(file, kPendingByte, 1, K::Read); rc != SQLITE_OK) return rc;
      const int rc = Tried(file, kSharedFirst, kSharedSize, K::Read);
      Tried(file, kPendingByte, 1, K::None);
      if (rc != SQLITE_OK) return rc;
      file->level = SQLITE_LOCK_SHARED;
    }
    if (level >= SQLITE_LOCK_RESERVED && file->level < SQLITE_LOCK_RESERVED && level != SQLITE_LOCK_EXCLUSIVE) {
      if (int rc = Tried(file, kReservedByte, 1, K::Write); rc != SQLITE_OK) return rc;
      file->level = SQLITE_LOCK_RESERVED;
    }
    if (level == SQLITE_LOCK_EXCLUSIVE) {
      if (file->level < SQLITE_LOCK_PENDING) {
        if (int rc = Tried(file, kPendingByte, 1, K::Write); rc != SQLITE_OK) return rc;
        file->level = SQLITE_LOCK_PENDING;
      }
      if (int rc = Tried(file, kSharedFirst, kSharedSize, K::Write); rc != SQLITE_OK) return rc;
      file->level = SQLITE_LOCK_EXCLUSIVE;
    }
    return SQLITE_OK;
  });
}

int Unlock(sqlite3_file* f, int level) {
  File* file = Of(f);
  if (file->in_memory || file->level <= level) return SQLITE_OK;
  // Letting go is no change of a file: it is done even after the process ended.
  try {
    using K = Env::RangeKind;
    if (level == SQLITE_LOCK_SHARED) {
      if (file->level == SQLITE_LOCK_EXCLUSIVE && Tried(file, kSharedFirst, kSharedSize, K::Read) != SQLITE_OK)
        return SQLITE_IOERR_RDLOCK;
      Tried(file, kPendingByte, 2, K::None);
    } else {
      Tried(file, kPendingByte, 2 + kSharedSize, K::None);
    }
  } catch (...) {
  }
  file->level = level;
  return SQLITE_OK;
}

int CheckReserved(sqlite3_file* f, int* out) {
  File* file = Of(f);
  *out = 0;
  if (file->in_memory) return SQLITE_OK;
  if (file->level >= SQLITE_LOCK_RESERVED) return *out = 1, SQLITE_OK;
  return Guarded(SQLITE_IOERR_CHECKRESERVEDLOCK, [&] {
    const int rc = Tried(file, kReservedByte, 1, Env::RangeKind::Read);
    if (rc == SQLITE_OK) Tried(file, kReservedByte, 1, Env::RangeKind::None);
    *out = rc == SQLITE_BUSY;
    return rc == SQLITE_BUSY ? SQLITE_OK : rc;
  });
}

int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSize(sqlite3_file*) { return 4096; }
// A write of some bytes leaves the others of its sector as they were, as on the unix files.
int Characteristics(sqlite3_file*) { return SQLITE_IOCAP_POWERSAFE_OVERWRITE; }

const sqlite3_io_methods kMethods = {
    1, &Close, &Read, &Write, &Truncate, &Sync, &FileSize, &Lock, &Unlock, &CheckReserved, &FileControl,
    &SectorSize, &Characteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

bool ShortNames(sqlite3_vfs* vfs) { return vfs->pAppData != nullptr; }

// The name that a journal's open, look or removal reaches. With short names, a journal of X.db is
// X.dbj, but a journal that an earlier lumitor or the sysop's sqlite3 left at X.db-journal is
// still found there, so that the library rolls back what it holds: X.dbj when it holds bytes or
// that one is missing, X.db-journal otherwise.
std::string Reached(sqlite3_vfs* vfs, Env& env, const std::string& name) {
  if (!ShortNames(vfs) || !IsJournalName(name)) return name;
  const std::string short_name = ShortJournalName(name);
  EntryInfo info;
  if (env.Inspect(short_name, &info) == kOk && (info.kind != EntryKind::File || info.size > 0)) return short_name;
  if (env.Inspect(name, &info) == kOk) return name;
  return short_name;
}

// Why the file just opened may not be read: the same checks on the handle itself as before the
// library read a byte of it. Empty: none.
std::string Refusal(const std::string& path, const EntryInfo& info, uint32_t user) {
  if (info.kind != EntryKind::File) return BaseName(path) + " is no plain file";
  if (info.uid != user && info.uid != 0)
    return BaseName(path) + " belongs to user " + std::to_string(info.uid) + ", not to this account";
  if (info.links != 1) return BaseName(path) + " has " + std::to_string(info.links) + " names";
  return "";
}

// The library's one way to open a file. No link is followed at the name, nothing waits (a FIFO is
// never opened), and the opened file is checked before the library sees it. A file it may create
// is opened as it is when it is there, and made only as a new one otherwise (for others to read,
// as the library makes its files), so that nothing put at the name in between is opened with it.
int OpenFile(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  File* file = new (f) File;
  file->base.pMethods = nullptr;
  if (name == nullptr || (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL)) == 0) {
    // A temporary file (a statement's journal, a sort): in memory, gone at its close.
    file->in_memory = true;
    file->base.pMethods = &kMethods;
    if (out_flags != nullptr) *out_flags = flags;
    return SQLITE_OK;
  }
  const int rc = Guarded(SQLITE_CANTOPEN, [&] {
    Env& env = FileEnv();
    file->env = &env;
    const std::string path = Reached(vfs, env, name);
    bool write = (flags & SQLITE_OPEN_READWRITE) != 0;
    const bool create = (flags & SQLITE_OPEN_CREATE) != 0;
    EntryInfo info;
    for (int tries = 0;; ++tries) {
      int code = env.OpenOwn(path, write, &file->h, &info);
      if (code == kAccessDenied && write && info.kind == EntryKind::File) {
        // A database that this account may only read is read, as the library does.
        write = false;
        code = env.OpenOwn(path, false, &file->h, &info);
      }
      if (code == kOk) break;
      if (code == kAccessDenied && info.kind == EntryKind::Link) g_refused = BaseName(path) + " is a symbolic link";
      else if (code == kAccessDenied && info.kind == EntryKind::Other) g_refused = BaseName(path) + " is no plain file";
      if (code != kFileNotFound || !create) return SQLITE_CANTOPEN;
      if (g_opening != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0) {
        // Held writes make the file at WriteHeld: until then nothing is there.
        file->h = -1;
        file->path = path;
        file->held = g_opening;
        file->held->env = &env;
        file->held->path = path;
        if (out_flags != nullptr) *out_flags = flags;
        return SQLITE_OK;
      }
      code = env.CreateShared(path, &file->h);
      if (code == kOk) {
        file->sync_folder = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
        info = EntryInfo{};
        info.uid = env.UserId();
        info.links = 1;
        break;
      }
      if (code != kAccessDenied || tries == 8) return SQLITE_CANTOPEN;
    }
    if (std::string why = Refusal(path, info, env.UserId()); !why.empty()) {
      env.Close(file->h);
      file->h = -1;
      g_refused = why;
      return SQLITE_CANTOPEN;
    }
    file->path = path;
    if (g_opening != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 && write) {
      SqlDb::Held* held = file->held = g_opening;
      held->env = &env;
      held->path = path;
      held->h = file->h;
      held->existed = true;
      if (env.Size(file->h, &held->size_before) != kOk) return SQLITE_CANTOPEN;
      held->size = held->floor = held->size_before;
    }
    if (out_flags != nullptr)
      *out_flags = write ? flags : (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    return SQLITE_OK;
  });
  if (rc != SQLITE_OK) {
    file->~File();
    return rc;
  }
  file->base.pMethods = &kMethods;
  return SQLITE_OK;
}

int DeleteFile(sqlite3_vfs* vfs, const char* name, int sync_folder) {
  return Guarded(SQLITE_IOERR_DELETE, [&] {
    Env& env = FileEnv();
    std::vector<std::string> names = {name};
    if (ShortNames(vfs) && IsJournalName(name)) names.insert(names.begin(), ShortJournalName(name));
    bool removed = false;
    for (const std::string& n : names) {
      if (!env.Exists(n)) continue;
      if (env.Remove(n) != kOk) return SQLITE_IOERR_DELETE;
      removed = true;
    }
    if (!removed) return SQLITE_IOERR_DELETE_NOENT;
    if (sync_folder != 0 && env.SyncDir(FolderOf(name)) != kOk) return SQLITE_IOERR_DIR_FSYNC;
    return SQLITE_OK;
  });
}

int Access(sqlite3_vfs* vfs, const char* name, int what, int* out) {
  *out = 0;
  return Guarded(SQLITE_IOERR_ACCESS, [&] {
    Env& env = FileEnv();
    const std::string path = Reached(vfs, env, name);
    EntryInfo info;
    if (env.Inspect(path, &info) != kOk) return SQLITE_OK;
    // An empty file is no journal to roll back, as the unix files have it.
    if (what == SQLITE_ACCESS_EXISTS) *out = info.kind != EntryKind::File || info.size > 0;
    else *out = env.OpenCause(path, what == SQLITE_ACCESS_READWRITE).empty();
    return SQLITE_OK;
  });
}

// The Env's own path, which it takes from the current folder: the folder does not change while a
// database is open. A symbolic link at the name is told, for the open that follows none.
int FullPath(sqlite3_vfs*, const char* name, int size, char* out) {
  return Guarded(SQLITE_CANTOPEN, [&] {
    const size_t n = std::strlen(name);
    if (n + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, name, n + 1);
    EntryInfo info;
    return FileEnv().Inspect(name, &info) == kOk && info.kind == EntryKind::Link ? SQLITE_OK_SYMLINK : SQLITE_OK;
  });
}

// Randomness, sleeping and the clock are the system library's own; they touch no file.
sqlite3_vfs* System() { return sqlite3_vfs_find(nullptr); }
int Randomness(sqlite3_vfs*, int n, char* out) { return System()->xRandomness(System(), n, out); }
int Sleep(sqlite3_vfs*, int us) { return System()->xSleep(System(), us); }
int CurrentTime(sqlite3_vfs*, double* now) { return System()->xCurrentTime(System(), now); }
int LastError(sqlite3_vfs*, int, char*) { return 0; }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
  sqlite3_vfs* s = System();
  if (s->iVersion >= 2 && s->xCurrentTimeInt64 != nullptr) return s->xCurrentTimeInt64(s, now);
  double days = 0;
  const int rc = s->xCurrentTime(s, &days);
  *now = static_cast<sqlite3_int64>(days * 86400000.0);
  return rc;
}

sqlite3_vfs MakeVfs(const char* name, bool short_names) {
  sqlite3_vfs vfs{};
  vfs.iVersion = 2;
  vfs.szOsFile = sizeof(File);
  vfs.mxPathname = 4096;
  vfs.zName = name;
  static int mark = 0;
  vfs.pAppData = short_names ? &mark : nullptr;
  vfs.xOpen = &OpenFile;
  vfs.xDelete = &DeleteFile;
  vfs.xAccess = &Access;
  vfs.xFullPathname = &FullPath;
  vfs.xRandomness = &Randomness;
  vfs.xSleep = &Sleep;
  vfs.xCurrentTime = &CurrentTime;
  vfs.xGetLastError = &LastError;
  vfs.xCurrentTimeInt64 = &CurrentTimeInt64;
  return vfs;
}

// The two ways of naming the journal, each a VFS of its own, registered once.
const char* EnvVfs(bool short_names) {
  static sqlite3_vfs plain = MakeVfs("lumitor-env", false), dos = MakeVfs("lumitor-env-dos", true);
  static const bool registered = [] {
    return System() != nullptr && sqlite3_vfs_register(&plain, 0) == SQLITE_OK &&
           sqlite3_vfs_register(&dos, 0) == SQLITE_OK;
  }();
  if (!registered) return nullptr;
  return short_names ? dos.zName : plain.zName;
}

// The DOS code nearest to a failure of the library's (its extended result code): a damaged file
// is of no format that lumitor reads, a full disk is a failed write, and a lock, a refusal, a file
// that cannot be opened or a statement stopped is a denied access.
int DosCodeOf(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_READONLY:
      return kWriteProtected;
    case SQLITE_FULL:
      return kDiskWrite;
    case SQLITE_IOERR:
      return rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ ? kDiskRead : kDiskWrite;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return kInvalidFormat;
    default:
      return kAccessDenied;
  }
}

// Throws on what an Env call threw inside the library's call that just returned.
void ThrowOn() {
  if (g_thrown) std::rethrow_exception(std::exchange(g_thrown, nullptr));
}

}  // namespace

Status SqlDb::Open(const std::string& path, Mode mode, int busy_ms, Limits limits) {
  Close();
  // A new database is opened by a process that runs: what an earlier one's Env threw is over.
  g_ended = false;
  g_thrown = nullptr;
  const char* vfs = EnvVfs(limits.short_journal_name);
  if (vfs == nullptr) return Refused("the SQLite library takes no files of lumitor's");
  int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // Each connection belongs to one thread; the library's own mutexes are not needed. A symbolic
  // link at the name is refused, so that a link planted in the folder sends no write elsewhere.
  flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  g_refused.clear();
  held_.reset();
  if (limits.hold_writes && mode == Mode::ReadWrite) held_ = std::make_shared<Held>();
  g_opening = held_.get();
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, vfs);
  g_opening = nullptr;
  ThrowOn();
  if (rc != SQLITE_OK) {
    Status why = !g_refused.empty() ? Refused(g_refused)
                 : db_ != nullptr    ? Status(DosCodeOf(sqlite3_extended_errcode(db_)), sqlite3_errmsg(db_))
                                     : Status(DosCodeOf(rc), sqlite3_errstr(rc));
    Close();
    return why;
  }
  busy_ms_ = busy_ms;
  limits_ = std::move(limits);
  sqlite3_extended_result_codes(db_, 0);
  sqlite3_busy_handler(db_, &SqlDb::OnBusy, this);
  sqlite3_progress_handler(db_, 1000, &SqlDb::OnProgress, this);
  // The database lies in a folder that others may write, so its schema is not trusted: triggers and
  // views may call no function with side effects, and the file cannot be changed past the library's
  // own checks (writes to its schema table, a corrupting page size).
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  return {};
}

namespace {

// Equal bytes between two differences that are kept in one piece rather than split it: fewer than
// a piece's own offset and length in the journal.
constexpr size_t kAlikeInPiece = 16;

// The pieces where `after` differs from `before`, both of the bytes from `at` on (`before` shorter,
// or empty, where it lies past the file's old end; `after` shorter where the file is cut there).
void AddDifferences(uint64_t at, std::string_view before, std::string_view after,
                    std::vector<SqlDb::HeldChange::Piece>* pieces) {
  const size_t n = std::max(before.size(), after.size());
  auto alike = [&](size_t i) { return i < before.size() && i < after.size() && before[i] == after[i]; };
  for (size_t i = 0; i < n;) {
    if (alike(i)) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    for (size_t j = end; j < n && j - end < kAlikeInPiece; ++j)
      if (!alike(j)) end = j + 1;
    auto part = [&](std::string_view bytes) {
      return std::string(i < bytes.size() ? bytes.substr(i, std::min(end, bytes.size()) - i) : std::string_view());
    };
    pieces->push_back({at + i, part(before), part(after)});
    i = end;
  }
}

// Whether every byte from `off` to `end` is in a chunk that the library wrote.
bool AllHeld(const SqlDb::Held& held, uint64_t off, uint64_t end) {
  constexpr uint64_t kChunk = SqlDb::Held::kChunk;
  for (uint64_t c = off / kChunk; c * kChunk < end; ++c)
    if (held.chunks.count(c) == 0) return false;
  return true;
}

// Those bytes.
std::string HeldBytes(const SqlDb::Held& held, uint64_t off, uint64_t end) {
  constexpr uint64_t kChunk = SqlDb::Held::kChunk;
  std::string out;
  for (uint64_t c = off / kChunk; c * kChunk < end; ++c) {
    const uint64_t from = std::max(off, c * kChunk), to = std::min(end, (c + 1) * kChunk);
    out.append(held.chunks.at(c), static_cast<size_t>(from - c * kChunk), static_cast<size_t>(to - from));
  }
  return out;
}

}  // namespace

Status SqlDb::HeldChanges(HeldChange* change) const {
  *change = HeldChange{};
  if (!held_) return Status(kFileNotOpen, "no writes are held");
  Held& held = *held_;
  if (held.change) {
    *change = *held.change;
    return {};
  }
  change->created = !held.existed;
  change->size_before = held.size_before;
  change->size_after = held.size;
  constexpr uint64_t kChunk = Held::kChunk;
  for (auto it = held.chunks.begin(); it != held.chunks.end();) {
    // Chunks side by side (a page is eight) are compared as one run: the bytes they replace are
    // read in one, and each piece is the bytes that differ, with the few alike between two of them.
    auto last = it;
    uint64_t count = 1;
    for (auto next = std::next(last); next != held.chunks.end() && next->first == last->first + 1; last = next++) ++count;
    const uint64_t first = it->first * kChunk;
    std::string replaced, after;
    if (held.h >= 0 && first < held.size_before) {
      replaced.assign(static_cast<size_t>(std::min<uint64_t>(count * kChunk, held.size_before - first)), '\0');
      size_t got = 0;
      if (held.env->ReadAt(held.h, first, replaced.data(), replaced.size(), &got) != kOk || got != replaced.size())
        return Status(kDiskRead, "disk I/O error");
    }
    for (uint64_t k = 0; k < count; ++k, ++it) after += it->second;
    after.resize(static_cast<size_t>(std::min<uint64_t>(after.size(), held.size > first ? held.size - first : 0)));
    AddDifferences(first, replaced, after, &change->pieces);
  }
  if (held.h >= 0 && held.size < held.size_before) {
    // The bytes that a cut drops.
    HeldChange::Piece cut{held.size, std::string(held.size_before - held.size, '\0'), ""};
    size_t got = 0;
    if (held.env->ReadAt(held.h, cut.off, cut.before.data(), cut.before.size(), &got) != kOk || got != cut.before.size())
      return Status(kDiskRead, "disk I/O error");
    change->pieces.push_back(std::move(cut));
  }
  held.change = *change;
  return {};
}

Status SqlDb::WriteHeld() {
  if (!held_) return Status(kFileNotOpen, "no writes are held");
  Held& held = *held_;
  HeldChange change;
  if (Status why = HeldChanges(&change); !why.ok()) return why;
  // Whatever part of them is written now is no longer what the file held.
  held.change.reset();
  Env& env = *held.env;
  if (held.h < 0) {
    if (int code = env.CreateShared(held.path, &held.h); code != kOk) return Status(code, "unable to open database file");
    held.existed = true;
  }
  // The pieces in one block of the file system are written as one, with the held bytes between
  // them, which are the file's own.
  constexpr uint64_t kBlock = 4096;
  const std::vector<HeldChange::Piece>& pieces = change.pieces;
  for (size_t i = 0; i < pieces.size();) {
    if (pieces[i].after.empty()) {
      ++i;
      continue;
    }
    const uint64_t from = pieces[i].off;
    uint64_t to = from + pieces[i].after.size();
    size_t j = i + 1;
    for (; j < pieces.size() && !pieces[j].after.empty() && pieces[j].off / kBlock == (to - 1) / kBlock &&
           AllHeld(held, to, pieces[j].off);
         ++j)
      to = pieces[j].off + pieces[j].after.size();
    const std::string bytes = j == i + 1 ? pieces[i].after : HeldBytes(held, from, to);
    if (int code = env.WriteAt(held.h, from, bytes.data(), bytes.size()); code != kOk)
      return Status(code, "database or disk is full");
    i = j;
  }
  if (held.size < held.size_before)
    if (int code = env.Truncate(held.h, held.size); code != kOk) return Status(code, "disk I/O error");
  if (int code = env.Sync(held.h); code != kOk) return Status(code, "disk I/O error");
  held.chunks.clear();
  held.size_before = held.floor = held.size;
  return {};
}

void SqlDb::Close() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  ThrowOn();
}

SqlDb::~SqlDb() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SqlDb::Starting() {
  g_refused.clear();
  ended_.clear();
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits_.statement_ms);
  // A short statement may end before the progress handler is first called: a stop is asked here too.
  if (Stopping()) ended_ = "stopped by a signal";
  return ended_.empty();
}

bool SqlDb::Stopping() const { return stoppable_ && limits_.stop && limits_.stop(); }

int SqlDb::OnProgress(void* self) {
  auto* db = static_cast<SqlDb*>(self);
  if (db->Stopping()) {
    db->ended_ = "stopped by a signal";
    return 1;
  }
  if (std::chrono::steady_clock::now() > db->deadline_) {
    const int ms = db->limits_.statement_ms;
    db->ended_ = "a statement took longer than " +
                 (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms");
    return 1;
  }
  return 0;
}

int SqlDb::OnBusy(void* self, int count) {
  auto* db = static_cast<SqlDb*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) db->busy_since_ = now;
  if (db->Stopping()) {
    db->ended_ = "stopped by a signal";
    return 0;
  }
  if (now - db->busy_since_ >= std::chrono::milliseconds(db->busy_ms_)) return 0;
  sqlite3_sleep(count < 10 ? 2 : 20);
  return 1;
}

Status SqlDb::Exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  // A rollback puts back what a stopped statement began: nothing stops it.
  stoppable_ = sql != "ROLLBACK";
  const bool go = Starting();
  stoppable_ = true;
  if (!go) return Refused(ended_);
  if (sql == "ROLLBACK") stoppable_ = false;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  stoppable_ = true;
  if (g_thrown) sqlite3_free(message);
  ThrowOn();
  if (rc == SQLITE_OK) return {};
  Status why = !ended_.empty()     ? Refused(ended_)
               : !g_refused.empty() ? Refused(g_refused)
                                    : Status(DosCodeOf(sqlite3_extended_errcode(db_)),
                                             message != nullptr ? message : sqlite3_errstr(rc));
  sqlite3_free(message);
  return why;
}

Status SqlDb::LastError() const {
  if (db_ == nullptr) return Status(kFileNotOpen, "no database is open");
  if (!ended_.empty()) return Refused(ended_);
  if (!g_refused.empty()) return Refused(g_refused);
  return Status(DosCodeOf(sqlite3_extended_errcode(db_)), sqlite3_errmsg(db_));
}

int64_t SqlDb::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

SqlStatement::~SqlStatement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Status SqlStatement::Prepare(SqlDb& db, std::string_view sql) {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  db_ = &db;
  started_ = false;
  // Preparing reads the schema from the file the first time.
  if (!db.Starting()) return Refused(db.ended_);
  const int rc = sqlite3_prepare_v2(db.db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  ThrowOn();
  if (rc != SQLITE_OK) return db.LastError();
  return {};
}

void SqlStatement::Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void SqlStatement::Bind(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SqlStatement::BindNull(int index) { sqlite3_bind_null(stmt_, index); }

SqlStatement::Step SqlStatement::Next() {
  if (!started_) {
    if (!db_->Starting()) return Step::Failed;
    deadline_ = db_->deadline_;
    started_ = true;
  }
  // Statements run by turns (one gives rows while another runs for each of them): each keeps its
  // own time.
  db_->deadline_ = deadline_;
  const int rc = sqlite3_step(stmt_);
  ThrowOn();
  switch (rc) {
    case SQLITE_ROW: return Step::Row;
    case SQLITE_DONE: return Step::Done;
    default: return Step::Failed;
  }
}

Status SqlStatement::Run() {
  Step s;
  do s = Next();
  while (s == Step::Row);
  Status why = s == Step::Failed ? db_->LastError() : Status();
  Reset();
  return why;
}

void SqlStatement::Reset() {
  sqlite3_reset(stmt_);
  ThrowOn();
  sqlite3_clear_bindings(stmt_);
  started_ = false;
}

int64_t SqlStatement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string SqlStatement::Text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool SqlStatement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

}  // namespace plat
