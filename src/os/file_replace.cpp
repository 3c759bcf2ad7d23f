/*
 * Reads a whole file into memory, and replaces one by filling a locked copy beside it and renaming
 * that over the name. ReadWholeFile hands out the owner and mode that ReplaceFile takes as `as`,
 * so a caller can pass a file's facts from one to the other. Both work through Env and turn its
 * codes into messages with CodeWords. The helpers after them call the system directly.
 */
#include "os/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "os/posix_env.h"
#include "term/text.h"

namespace plat {

namespace {

constexpr size_t kRun = size_t{1} << 20;  // bytes per read or write

// Several causes share one code, so the words can be broader than the error: with PosixEnv a taken
// name (EEXIST) also reads "Permission denied".
std::string CodeWords(int code) {
  switch (code) {
    case kFileNotFound:
    case kPathNotFound:
      return "No such file or directory";
    case kAccessDenied:
      return "Permission denied";
    case kWriteProtected:
      return "the file system is read-only";
    case kDiskWrite:
      return "the disk is full or fails";
    case kDiskRead:
      return "the disk fails";
    case kTooManyOpenFiles:
      return "too many open files";
    default:
      return "DOS error " + std::to_string(code);
  }
}

}  // namespace

std::string SavingPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // Split at the first dot: "a.tar.gz" gives the extension "tar.gz", which is over three
  // characters and so takes the long name.
  const size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  auto dos = [](const std::string& part) {
    return std::all_of(part.begin(), part.end(), [](char c) {
      // The cast matters because isalnum is undefined for the negative values that bytes above 127
      // have where char is signed.
      return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
    });
  };
  // An empty stem covers ".profile" and a path that ends in "/".
  if (stem.empty() || stem.size() > 8 || ext.size() > 3 || !dos(stem) || !dos(ext)) return LegacySavingPath(path);
  return path.substr(0, path.size() - name.size()) + stem + ".$" + ext.substr(0, 2);
}

std::string LegacySavingPath(const std::string& path) { return path + ".saving"; }

Status ReadWholeFile(Env& env, const std::string& path, uint64_t limit, std::string* bytes, FileFacts* facts) {
  bytes->clear();
  EntryInfo entry;
  if (int code = env.Inspect(path, &entry); code != kOk) return Status(code, "cannot open " + path + ": " + CodeWords(code));
  if (entry.kind == EntryKind::Folder) return Refused(path + " is a folder, not a file");
  if (entry.kind == EntryKind::Other) return Refused(path + " is not a regular file (a FIFO, device or socket)");
  auto too_large = [&](uint64_t size) {
    return Status(kInvalidFormat, path + " is too large: " + std::to_string(size) + " bytes, more than the " +
                                      std::to_string(limit) + " this tool reads");
  };
  // Only a plain file can be judged here. Inspect does not follow a symlink, so a link's size is
  // not its target's and the check waits for the open handle.
  if (entry.kind == EntryKind::File && entry.size > limit) return too_large(entry.size);
  Handle h = -1;
  if (int code = env.Open(path, false, &h); code != kOk)
    return code == kFileNotFound ? Refused(path + " is not a regular file")
                                 : Status(code, "cannot open " + path + ": " + CodeWords(code));
  Status failed;
  uint64_t size = 0;
  if (int code = env.Size(h, &size); code != kOk) {
    failed = Status(code, "cannot read " + path + ": " + CodeWords(code));
  } else if (size > limit) {
    failed = too_large(size);
  } else {
    // The size is fixed here: bytes added later are not read, and a file that shrinks meanwhile
    // fails below instead of yielding a short result. An empty file skips the loop and succeeds.
    bytes->resize(static_cast<size_t>(size));
    for (uint64_t off = 0; off < size && failed.ok();) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(kRun, size - off));
      size_t got = 0;
      int read = env.ReadAt(h, off, bytes->data() + off, want, &got);
      if (read != kOk) failed = Status(read, "cannot read " + path + ": " + CodeWords(read));
      else if (got == 0) failed = Status(kDiskRead, "cannot read " + path + ": it ended early");
      off += got;
    }
  }
  env.Close(h);
  if (!failed.ok()) {
    bytes->clear();
    return failed;
  }
  // The facts of the file that was read: a symlink's are not its file's.
  if (entry.kind == EntryKind::Link) {
    EntryInfo target;
    if (env.Inspect(ResolvedPath(path), &target) == kOk) entry = target;
  }
  *facts = FileFacts{entry.uid, entry.gid, entry.mode};
  return {};
}

Status ReplaceFile(Env& env, const std::string& path, std::string_view bytes, const FileFacts& as) {
  const std::string copy = SavingPath(path);
  int failed = kOk;
  std::string problem;
  Handle h = -1;
  // Keeps the first failure, whatever follows it. step(kOk) changes nothing and just asks whether
  // all went well so far.
  auto step = [&](int result) {
    if (result != kOk && failed == kOk) failed = result;
    return failed == kOk;
  };
  // A copy that an earlier lumitor left under the long name goes as a stale one, or is in the way.
  const std::string legacy = LegacySavingPath(path);
  if (legacy != copy && env.RemoveStale(legacy) != kFileNotFound && env.Exists(legacy)) {
    return Status(kAccessDenied, legacy + " is in the way: another save is writing it, or it is no copy of a save");
  }
  // The result can be ignored: CreateLocked makes a new file only, so a copy that could not be
  // removed makes it fail.
  env.RemoveStale(copy);
  if (int made = env.CreateLocked(copy, &h); made != kOk) {
    failed = made;
    // A folder that may not be written gives the same code, so Exists tells the two cases apart.
    if (made == kAccessDenied && env.Exists(copy))
      problem = copy + " is in the way: another save is writing it, or it is no copy of a save";
  } else {
    for (size_t off = 0; off < bytes.size() && step(kOk);) {
      size_t n = std::min(kRun, bytes.size() - off);
      step(env.WriteAt(h, off, bytes.data() + off, n));
      off += n;
    }
    // Set after the writes, since writing to a file can clear its set-id bits.
    if (step(kOk)) step(env.SetOwnerMode(h, as.uid, as.gid, as.mode));
    // Synced before the rename, so that a crash cannot leave the name on contents that never
    // reached the disk.
    if (step(kOk)) step(env.Sync(h));
    // The copy stays open, and so locked, until it has its place.
    if (step(kOk)) step(env.Rename(copy, path));
    // Removed while still locked: once closed, the name could already belong to another save's
    // copy.
    if (failed != kOk) env.Remove(copy);
    env.Close(h);
  }
  if (failed != kOk) return Status(failed, problem.empty() ? "cannot replace " + path + ": " + CodeWords(failed) : problem);
  // The rename is made; a folder that cannot be synced changes nothing of it.
  env.SyncDir(FolderOf(path));
  return {};
}

std::string OwnExecutable() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink adds no ending zero, so the length comes from n.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string InstalledTemplate(const std::string& built_in) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  // With "/a:/b" the parts start at 0 and 3, and at = 6 ends the loop. An empty PATH gives one
  // empty part, which is skipped.
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::string dir = dirs.substr(at, end - at);
    at = end + 1;
    if (dir.empty() || access((dir + "/lumitor-settings").c_str(), X_OK) != 0) continue;
    // The tree that the PATH names, then the one a symlink there leads into.
    for (const std::string& bin : {dir, FolderOf(ResolvedPath(dir + "/lumitor-settings"))}) {
      const std::string candidate = FolderOf(bin) + "/lib/lumitor/lumitor";
      if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    // Only the first folder holding lumitor-settings counts; without a template there, later ones
    // are not tried.
    break;
  }
  return access(built_in.c_str(), R_OK) == 0 ? built_in : "";
}

Status MakeFolder(const std::string& path, uint32_t mode) {
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  // Saved first, because lstat may overwrite errno.
  const int error = errno;
  struct stat st;
  if (error == EEXIST)
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? Status() : Refused("is no folder");
  return Status(DosCodeFromErrno(error, true), std::strerror(error));
}

std::string ExecProgram(const std::string& path, const std::vector<std::string>& args) {
  // The pointers borrow from `path` and `args`, which outlive the call; execv needs the null
  // pointer at the end.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  return std::strerror(errno);
}

std::string ResolvedPath(const std::string& path) {
  std::string out = path;
  // Given a null buffer, realpath allocates the result, which must be freed here. On failure `out`
  // keeps the path as given.
  if (char* real = realpath(path.c_str(), nullptr)) {
    out = real;
    std::free(real);
  }
  return out;
}

}  // namespace plat
