#include "os/posix_env.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <linux/openat2.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "term/cp437.h"
#include "os/elf_section.h"
#include "os/file_cause.h"
#include "os/file_replace.h"
#include "term/key_decoder.h"
#include "term/posix_terminal.h"
#include "term/signals.h"
#include "term/render.h"
#include "os/replace_hint.h"
#include "term/text.h"

namespace plat {

int DosCodeFromErrno(int err, bool writing) {
  switch (err) {
    case 0:
      return kOk;
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:  // a name that must be free is taken, as DOS refuses it
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case EROFS:
      return kWriteProtected;
    case ENOSPC:
      return kDiskWrite;
    default:
      return writing ? kDiskWrite : kDiskRead;
  }
}

namespace {

int Errno(bool writing) { return DosCodeFromErrno(errno, writing); }

// A missing folder on the way is DOS's "path not found", a missing last component "file not found".
int OpenErrno(const std::string& path, bool writing) {
  int err = errno;
  if (err == ENOENT) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      struct stat st;
      if (stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) err = ENOTDIR;
    }
  }
  return DosCodeFromErrno(err, writing);
}

// A path is handed to the system as a C string, which would end it at a zero byte and name what
// stands before it. No entry's name holds a zero byte, so such a path names nothing: 0 when the
// path holds none, else DOS's code for a missing folder (a "/" follows the zero) or file.
int ZeroByteCode(const std::string& path) {
  auto zero = path.find('\0');
  if (zero == std::string::npos) return 0;
  return path.find('/', zero) != std::string::npos ? kPathNotFound : kFileNotFound;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}


// A symlink is followed only when it is the running user's, or root's: the system's own links,
// which no other account can have made. The owner of the folder it lies in counts for nothing, since
// on a board that is the BBS's own account.
bool FollowedLink(const struct stat& link) { return link.st_uid == geteuid() || link.st_uid == 0; }

void PushParts(std::deque<std::string>* parts, const std::string& path) {
  std::deque<std::string> mine;
  for (size_t i = 0; i <= path.size();) {
    size_t j = std::min(path.find('/', i), path.size());
    std::string part = path.substr(i, j - i);
    if (!part.empty() && part != ".") mine.push_back(part);
    i = j + 1;
  }
  parts->insert(parts->begin(), mine.begin(), mine.end());
}

// What a walk found at the end of a path: what it opened, or why it opened nothing.
struct Walk {
  int fd = -1;
  int err = 0;               // errno of the failure; ENOTDIR for a folder on the way that is missing
  bool refused = false;      // a symlink of another user's was on the way
  bool not_regular = false;  // the name is a folder, FIFO, device or socket, and was not opened
  std::string link;          // the refused symlink's path, as walked
};

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder == "/" ? "/" + name : folder + "/" + name;
}

// Opens `path` one name at a time, each relative to the folder opened before it, so that no name
// on the way is looked at twice: a symlink, at a folder on the way or at the name itself, is
// followed only under FollowedLink, and nothing is ever made through one. `flags` are those of the
// final open; with `folder` the end must be a folder, opened with O_PATH. A walk that creates
// makes a new file only: an entry at the name, a symlink too, fails it with EEXIST.
Walk WalkOpen(const std::string& path, int flags, mode_t mode, bool folder = false) {
  if ((flags & O_CREAT) != 0) flags |= O_EXCL;
  Walk w;
  std::deque<std::string> parts;
  PushParts(&parts, path);
  int dir = OpenRetrying(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return w.err = errno, w;
  auto fail = [&](int err) {
    ::close(dir);
    w.err = err;
    return w;
  };
  if (parts.empty()) {
    if (folder) return w.fd = dir, w;
    return w.not_regular = true, fail(EISDIR);
  }
  int hops = 0;
  std::string at = !path.empty() && path[0] == '/' ? "/" : "";  // the folder reached, as walked
  while (!parts.empty()) {
    std::string name = parts.front();
    parts.pop_front();
    bool last = parts.empty();
    int fd;
    do fd = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOENT && last && !folder && (flags & O_CREAT) != 0) {
      // Made only as a new file: whatever was put at the name since the look (a link, another
      // account's file, a second name of a file elsewhere) is refused as found.
      do fd = ::openat(dir, name.c_str(), flags | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      while (fd < 0 && errno == EINTR);
      if (fd < 0 && errno == ELOOP) w.refused = true, w.link = Joined(at, name);  // planted since the look
      if (fd < 0) return fail(errno);
      ::close(dir);
      return w.fd = fd, w;
    }
    if (fd < 0) return fail(errno == ENOENT && !last ? ENOTDIR : errno);
    if (last && !folder && (flags & O_EXCL) != 0) {
      ::close(fd);
      return fail(EEXIST);  // a name that must be free is taken, a symlink too
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (S_ISLNK(st.st_mode)) {
      char buf[PATH_MAX];
      ssize_t n = FollowedLink(st) && ++hops <= 40 ? readlinkat(fd, "", buf, sizeof buf) : -1;
      ::close(fd);
      if (!FollowedLink(st)) return w.refused = true, w.link = Joined(at, name), fail(EACCES);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return fail(ELOOP);
      std::string target(buf, static_cast<size_t>(n));
      PushParts(&parts, target);
      if (parts.empty()) parts.push_back(".");
      if (target[0] == '/') {
        at = "/";
        ::close(dir);
        dir = OpenRetrying("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return w.err = errno, w;
      }
      continue;
    }
    if (!last || folder) {
      if (!S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(ENOTDIR);
      }
      ::close(dir);
      dir = fd;
      at = Joined(at, name);
      continue;
    }
    ::close(fd);
    // Only a regular file is opened for real: no device is opened at all, and no FIFO waited for.
    if (!S_ISREG(st.st_mode)) return w.not_regular = true, fail(S_ISDIR(st.st_mode) ? EISDIR : ENXIO);
    do fd = ::openat(dir, name.c_str(), (flags & ~(O_CREAT | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno);
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
      ::close(fd);
      return fail(EAGAIN);  // replaced between the look and the open
    }
    if ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
      int err = errno;
      ::close(fd);
      return fail(err);
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~(O_NONBLOCK & ~flags));
    ::close(dir);
    return w.fd = fd, w;
  }
  if (folder) return w.fd = dir, w;
  return fail(EISDIR);
}

// Opens the name `name` in the folder `dir` as it stands: never through a symlink or out of the
// folder (openat2's RESOLVE_BENEATH where the kernel has it, O_NOFOLLOW on a plain name where not),
// never waiting for a FIFO.
int OpenBeneath(int dir, const std::string& name, int flags) {
  flags |= (flags & O_PATH) != 0 ? O_NOFOLLOW | O_CLOEXEC : O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  static bool no_openat2 = false;
  int fd = -1;
  if (!no_openat2) {
    struct open_how how{};
    how.flags = static_cast<__u64>(static_cast<unsigned int>(flags));
    how.resolve = static_cast<__u64>(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    do fd = static_cast<int>(syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how));
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    no_openat2 = true;  // an old kernel, or a seccomp filter that does not know the call
  }
  if (name.find('/') != std::string::npos || name == "..") return errno = EACCES, -1;
  do fd = ::openat(dir, name.c_str(), flags);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int LockFile(const std::string& path, Handle* h) {
  *h = -1;
  if (int code = ZeroByteCode(path)) return code;
  // The lock file is made for the running user alone, so that an account that cannot write the
  // folder cannot open it to hold a lock either; it is never made or opened through a symlink.
  // Once the lock is held, the file must still be the one at the name: one that was removed (or
  // replaced) meanwhile locks nothing, and the file now at the name is locked instead.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    // A lock file that may only be read still takes the lock; a folder where none can be made
    // answers "write-protected", never the "access denied" of a lock held by another.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
      fd = OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == ELOOP) return kAccessDenied;  // a symlink under the lock's name
    if (fd < 0) return errno == EACCES || errno == EPERM || errno == EROFS ? kWriteProtected : OpenErrno(path, true);
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return kAccessDenied;
    }
    int r;
    do r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
      int code = errno == EWOULDBLOCK ? kAccessDenied : Errno(true);
      ::close(fd);
      return code;
    }
    struct stat named;
    if (lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      *h = fd;
      return kOk;
    }
    ::close(fd);
  }
  return kAccessDenied;
}


void ReopenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so the lowest free one is `fd` itself.
    if (OpenRetrying("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) _exit(1);
  }
}

namespace {

// The copy of WriteFields' pieces into their mapping. A page that the file system cannot give
// (a hole on a full disk, a file cut short meanwhile) raises SIGBUS at the store: the handler jumps
// back here, and the pieces not yet marked are left to WriteAt.
sigjmp_buf g_map_fault;
volatile sig_atomic_t g_copying = 0;

void OnMapFault(int sig) {
  if (g_copying) siglongjmp(g_map_fault, 1);
  signal(sig, SIG_DFL);
  raise(sig);
}

void CopyIntoMap(char* map, uint64_t from, uint64_t end, const FieldWrite* pieces, size_t n,
                 std::vector<bool>* written) {
  static const bool handled = [] {
    struct sigaction sa {};
    sa.sa_handler = OnMapFault;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGBUS, &sa, nullptr) == 0;
  }();
  if (!handled) return;
  // A piece is marked once it is copied: what a jump leaves unmarked is written again.
  if (sigsetjmp(g_map_fault, 1) != 0) {
    g_copying = 0;
    return;
  }
  g_copying = 1;
  for (size_t i = 0; i < n; ++i) {
    const FieldWrite& p = pieces[i];
    if (p.n == 0 || p.off < from || p.off + p.n > end) continue;
    std::memcpy(map + (p.off - from), p.buf, p.n);
    (*written)[i] = true;
  }
  g_copying = 0;
}

class PosixEnv final : public Env {
 public:
  PosixEnv() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) self_path_.assign(buf, static_cast<size_t>(n));
    // The running image, which the write-back must find at the path before it replaces that file.
    struct stat st;
    if (!self_path_.empty() && stat("/proc/self/exe", &st) == 0) image_ = FileId{st.st_dev, st.st_ino, true};
    if (!self_path_.empty()) {
      RemoveStaleCopy(CopyPath());
      if (LegacyCopyPath() != CopyPath()) RemoveStaleCopy(LegacyCopyPath());
    }
    keyboard_tty_ = isatty(STDIN_FILENO) == 1;
    screen_tty_ = isatty(STDOUT_FILENO) == 1;
    // The console never fails the program: lines for a pipe whose reader went away are dropped,
    // so a run that did its work still ends with its own exit code.
    sig::IgnoreBrokenPipe();
  }
  ~PosixEnv() override {
    ScreenEnd();
    ConsoleFlush();
  }

  int Open(const std::string& path, bool write, Handle* h) override {
    *h = -1;
    if (int code = ZeroByteCode(path)) return code;
    // Only regular files hold the host's data: a folder, FIFO or device under the name counts as
    // missing, and is never opened.
    Walk w = WalkOpen(path, write ? O_RDWR : O_RDONLY, 0);
    if (w.refused) return refused_link_ = w.link, kAccessDenied;
    if (w.not_regular) return kFileNotFound;
    if (w.fd < 0) return w.err == EAGAIN ? kAccessDenied : DosCodeFromErrno(w.err, write);
    *h = w.fd;
    return kOk;
  }

  int OpenOwn(const std::string& path, bool write, Handle* h, EntryInfo* info) override {
    *h = -1;
    *info = {};
    if (int code = ZeroByteCode(path)) return code;
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int dir = AT_FDCWD;
    if (slash != std::string::npos) {
      Walk w = WalkOpen(slash == 0 ? "/" : path.substr(0, slash), O_PATH, 0, true);
      if (w.refused) return refused_link_ = w.link, kAccessDenied;
      if (w.fd < 0) return DosCodeFromErrno(w.err == ENOENT ? ENOTDIR : w.err, write);
      dir = w.fd;
    }
    struct Closer {
      int fd;
      ~Closer() {
        if (fd != AT_FDCWD) ::close(fd);
      }
    } closer{dir};
    if (name.empty() || name == "." || name == "..") return kFileNotFound;
    // First the entry itself, opened as a path only: what is no regular file is told, never opened.
    int look = OpenBeneath(dir, name, O_PATH);
    if (look < 0) return DosCodeFromErrno(errno, write);
    struct stat st;
    int got = fstat(look, &st);
    ::close(look);
    if (got != 0) return Errno(false);
    Describe(st, info);
    if (!S_ISREG(st.st_mode)) return kAccessDenied;
    int fd = OpenBeneath(dir, name, write ? O_RDWR : O_RDONLY);
    if (fd < 0) return *info = {}, DosCodeFromErrno(errno, write);
    struct stat now;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
      ::close(fd);
      return *info = {}, kAccessDenied;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    Describe(now, info);
    *h = fd;
    return kOk;
  }

  int LockHandle(Handle h) override {
    int r;
    do r = ::flock(h, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r == 0) return kOk;
    return errno == EWOULDBLOCK ? kAccessDenied : errno == EBADF ? kInvalidHandle : Errno(true);
  }

  static void Describe(const struct stat& st, EntryInfo* info) {
    info->kind = S_ISREG(st.st_mode)   ? EntryKind::File
                 : S_ISDIR(st.st_mode) ? EntryKind::Folder
                 : S_ISLNK(st.st_mode) ? EntryKind::Link
                                       : EntryKind::Other;
    info->uid = st.st_uid;
    info->gid = st.st_gid;
    info->mode = st.st_mode & 07777;
    info->device = st.st_dev;
    info->inode = st.st_ino;
    info->size = static_cast<uint64_t>(st.st_size);
    info->links = st.st_nlink;
  }

  int CreateFresh(const std::string& path, Handle* h) override { return CreateNew(path, 0600, h); }
  // The kernel takes the umask, or the folder's default ACL, from 0666.
  int CreateShared(const std::string& path, Handle* h) override { return CreateNew(path, 0666, h); }
  int CreateNew(const std::string& path, mode_t mode, Handle* h) {
    if (int code = ZeroByteCode(path)) return *h = -1, code;
    // Made in its folder as Open walks to it: never through another account's link on the way.
    Walk w = WalkOpen(path, O_RDWR | O_CREAT | O_EXCL, mode);
    if (w.refused) return *h = -1, refused_link_ = w.link, kAccessDenied;
    if (w.fd < 0) return *h = -1, DosCodeFromErrno(w.err, true);
    *h = w.fd;
    return kOk;
  }

  int Inspect(const std::string& path, EntryInfo* info) override {
    *info = {};
    if (int code = ZeroByteCode(path)) return code;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return OpenErrno(path, false);
    Describe(st, info);
    return kOk;
  }

  uint32_t UserId() override { return geteuid(); }

  std::string RefusedLink() override { return std::exchange(refused_link_, std::string()); }

  int ReadAt(Handle h, uint64_t off, void* buf, size_t n, size_t* got) override {
    *got = 0;
    auto* p = static_cast<char*>(buf);
    while (*got < n) {
      ssize_t r = pread(h, p + *got, n - *got, static_cast<off_t>(off + *got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return Errno(false);
      if (r == 0) break;
      *got += static_cast<size_t>(r);
    }
    return kOk;
  }

  int WriteAt(Handle h, uint64_t off, const void* buf, size_t n) override {
    const auto* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < n) {
      ssize_t r = pwrite(h, p + done, n - done, static_cast<off_t>(off + done));
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return kDiskWrite;
      if (r < 0) {
        // A handle that is open, but for reading only, is DOS's "access denied".
        int err = errno;
        if (err == EBADF && fcntl(h, F_GETFL) >= 0) err = EACCES;
        return DosCodeFromErrno(err, true);
      }
      done += static_cast<size_t>(r);
    }
    return kOk;
  }

  // Many small writes go through a shared mapping of the bytes that they span, which puts each
  // piece into the file's pages, where every handle sees it, and no byte between: two system calls
  // for any number of pieces, where a write each would cost one call a piece. A piece that lies
  // beyond the file's end, a file that cannot be mapped, or a page that the disk cannot hold (the
  // system's SIGBUS, caught) goes by WriteAt, which also gives a failure its code.
  int WriteFields(Handle h, const FieldWrite* pieces, size_t n) override {
    if (n == 0) return kOk;
    if (n == 1) return WriteAt(h, pieces[0].off, pieces[0].buf, pieces[0].n);
    int flags = fcntl(h, F_GETFL);
    if (flags < 0) return kInvalidHandle;
    if ((flags & O_ACCMODE) == O_RDONLY) return kAccessDenied;
    struct stat st;
    uint64_t lo = UINT64_MAX, hi = 0;
    if (fstat(h, &st) == 0 && S_ISREG(st.st_mode)) {
      const auto size = static_cast<uint64_t>(st.st_size);
      for (size_t i = 0; i < n; ++i)
        if (pieces[i].n > 0 && pieces[i].off + pieces[i].n <= size) {
          lo = std::min(lo, pieces[i].off);
          hi = std::max(hi, pieces[i].off + pieces[i].n);
        }
    }
    std::vector<bool> written(n, false);
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t from = lo == UINT64_MAX ? 0 : lo / page * page;
    if (lo != UINT64_MAX && hi - from <= kMostMapped) {
      void* map = mmap(nullptr, hi - from, PROT_READ | PROT_WRITE, MAP_SHARED, h, static_cast<off_t>(from));
      if (map != MAP_FAILED) {
        CopyIntoMap(static_cast<char*>(map), from, hi, pieces, n, &written);
        munmap(map, hi - from);
      }
    }
    for (size_t i = 0; i < n; ++i)
      if (!written[i])
        if (int code = WriteAt(h, pieces[i].off, pieces[i].buf, pieces[i].n); code != kOk) return code;
    return kOk;
  }

  // The append takes the end in the system's write itself; the file position that it moves tells
  // where it went.
  int Append(Handle h, const void* buf, size_t n, uint64_t* at) override {
    *at = 0;
    iovec iov{const_cast<void*>(buf), n};
    ssize_t r;
    do r = pwritev2(h, &iov, 1, -1, RWF_APPEND);
    while (r < 0 && errno == EINTR);
    if (r < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)) {
      // A system without the per-write flag: the handle appends for this one write.
      int flags = fcntl(h, F_GETFL);
      if (flags < 0) return Errno(true);
      if (fcntl(h, F_SETFL, flags | O_APPEND) != 0) return Errno(true);
      do r = ::write(h, buf, n);
      while (r < 0 && errno == EINTR);
      int err = errno;
      fcntl(h, F_SETFL, flags);
      errno = err;
    }
    if (r < 0) {
      int err = errno;
      if (err == EBADF && fcntl(h, F_GETFL) >= 0) err = EACCES;
      return DosCodeFromErrno(err, true);
    }
    if (static_cast<size_t>(r) != n) return kDiskWrite;
    off_t end = lseek(h, 0, SEEK_CUR);
    if (end < 0 || static_cast<uint64_t>(end) < n) return kDiskWrite;
    *at = static_cast<uint64_t>(end) - n;
    return kOk;
  }

  int Size(Handle h, uint64_t* size) override {
    struct stat st;
    if (fstat(h, &st) != 0) return *size = 0, Errno(false);
    *size = static_cast<uint64_t>(st.st_size);
    return kOk;
  }

  int Close(Handle h) override {
    // A close that fails with EINTR has still released the descriptor on Linux: no retry.
    if (::close(h) != 0 && errno != EINTR) return Errno(true);
    return kOk;
  }

  int ListDir(const std::string& dir, std::vector<DirEntry>* entries) override {
    entries->clear();
    if (ZeroByteCode(dir)) return kPathNotFound;
    DIR* d = opendir(dir.c_str());
    // A folder that is not there is DOS's "path not found", however much of it is missing.
    if (d == nullptr) return DosCodeFromErrno(errno == ENOENT ? ENOTDIR : errno, false);
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
        struct stat st;
        is_dir = stat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      entries->push_back({name, is_dir});
    }
    closedir(d);
    return kOk;
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    return ZeroByteCode(path) == 0 && lstat(path.c_str(), &st) == 0;
  }

  // A name's folder, opened as Open walks to it, and the name in it: renames, links and removals
  // happen in the folder that was walked, never through another account's link on the way. The
  // folder is named by its descriptor under /proc/self/fd, so that the calls stay the system's
  // plain rename, link and unlink; where /proc is missing, their *at forms take the descriptor.
  struct Named {
    int dir = AT_FDCWD;
    std::string name, path;
    Named() = default;
    Named(const Named&) = delete;
    Named& operator=(const Named&) = delete;
    ~Named() {
      if (dir != AT_FDCWD && dir >= 0) ::close(dir);
    }
  };
  // kOk, or the code of the failure: kAccessDenied for a refused link, kFileNotFound for a missing
  // folder, as the system's own calls answer it.
  int Place(const std::string& path, Named* at) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return at->name = at->path = path, kOk;
    at->name = path.substr(slash + 1);
    Walk w = WalkOpen(slash == 0 ? "/" : path.substr(0, slash), O_PATH, 0, true);
    if (w.refused) return refused_link_ = w.link, kAccessDenied;
    if (w.fd < 0) return DosCodeFromErrno(w.err == ENOTDIR ? ENOENT : w.err, true);
    at->dir = w.fd;
    static const bool proc = access("/proc/self/fd", X_OK) == 0;
    at->path = proc ? "/proc/self/fd/" + std::to_string(w.fd) + "/" + at->name : std::string();
    return kOk;
  }

  int Remove(const std::string& path) override {
    if (int code = ZeroByteCode(path)) return code;
    Named at;
    if (int code = Place(path, &at)) return code;
    int r = !at.path.empty() ? ::unlink(at.path.c_str()) : ::unlinkat(at.dir, at.name.c_str(), 0);
    return r == 0 ? kOk : Errno(true);
  }

  int Rename(const std::string& from, const std::string& to) override {
    if (int code = ZeroByteCode(from)) return code;
    if (int code = ZeroByteCode(to)) return code;
    Named a, b;
    if (int code = Place(from, &a)) return code;
    if (int code = Place(to, &b)) return code;
    int r = !a.path.empty() && !b.path.empty() ? ::rename(a.path.c_str(), b.path.c_str())
                                               : ::renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str());
    return r == 0 ? kOk : Errno(true);
  }

  int Link(const std::string& from, const std::string& to) override {
    if (int code = ZeroByteCode(from)) return code;
    if (int code = ZeroByteCode(to)) return code;
    Named a, b;
    if (int code = Place(from, &a)) return code;
    if (int code = Place(to, &b)) return code;
    int r = !a.path.empty() && !b.path.empty() ? ::link(a.path.c_str(), b.path.c_str())
                                               : ::linkat(a.dir, a.name.c_str(), b.dir, b.name.c_str(), 0);
    return r == 0 ? kOk : Errno(true);
  }

  int Truncate(Handle h, uint64_t size) override {
    // A handle that is open, but for reading only, is DOS's "access denied", as for a write.
    int flags = fcntl(h, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return kAccessDenied;
    int r;
    do r = ::ftruncate(h, static_cast<off_t>(size));
    while (r != 0 && errno == EINTR);
    return r == 0 ? kOk : Errno(true);
  }

  int Sync(Handle h) override {
    int r;
    do r = ::fsync(h);
    while (r != 0 && errno == EINTR);
    return r == 0 ? kOk : Errno(true);
  }

  int SyncDir(const std::string& dir) override {
    if (int code = ZeroByteCode(dir)) return code;
    int fd = OpenRetrying(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that is not there is DOS's "path not found", however much of it is missing.
    if (fd < 0) return DosCodeFromErrno(errno == ENOENT ? ENOTDIR : errno, false);
    int code = Sync(fd);
    ::close(fd);
    return code;
  }

  int LockFolderFile(const std::string& path, Handle* h) override { return LockFile(path, h); }
  std::optional<LockHolder> LockHolderOf(const std::string& path) override { return HostLockHolder(path); }
  std::string OpenCause(const std::string& path, bool write) override { return HostOpenCause(path, write); }

  int LockRange(Handle h, uint64_t off, uint64_t len) override { return RangeLock(h, off, len, F_WRLCK); }
  int UnlockRange(Handle h, uint64_t off, uint64_t len) override { return RangeLock(h, off, len, F_UNLCK); }

  int TryLockRange(Handle h, uint64_t off, uint64_t len, RangeKind kind) override {
    int flags = fcntl(h, F_GETFL);
    if (flags < 0) return kInvalidHandle;
    if (kind == RangeKind::Write && (flags & O_ACCMODE) == O_RDONLY) return kAccessDenied;
    struct flock fl{};
    fl.l_type = static_cast<short>(kind == RangeKind::None ? F_UNLCK : kind == RangeKind::Read ? F_RDLCK : F_WRLCK);
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // an open file description's lock
    int r;
    do r = fcntl(h, F_OFD_SETLK, &fl);
    while (r != 0 && errno == EINTR);
    if (r == 0) return kOk;
    return errno == EAGAIN || errno == EACCES ? kAccessDenied : errno == EBADF ? kInvalidHandle : Errno(true);
  }

  static int RangeLock(Handle h, uint64_t off, uint64_t len, short type) {
    int flags = fcntl(h, F_GETFL);
    if (flags < 0) return kInvalidHandle;
    if (type == F_WRLCK && (flags & O_ACCMODE) == O_RDONLY) return kAccessDenied;
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // an open file description's lock
    int r;
    do r = fcntl(h, F_OFD_SETLKW, &fl);
    while (r != 0 && errno == EINTR);
    return r == 0 ? kOk : Errno(true);
  }

  void CatchStopSignals(bool on) override { sig::CatchStops(on); }

  int StopSignal() override { return sig::StopSignal(); }

  std::string CurrentDir() override {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
  }

  std::optional<std::string> DriveFolder(char letter) override {
    char up = UpperAscii(letter);
    std::string name = std::string("LUMITOR_DRIVE_") + up;
    const char* v = std::getenv(name.c_str());
    if (v == nullptr || *v == 0) return std::nullopt;
    return std::string(v);
  }

  DosDate Today() override {
    struct tm t = LocalNow();
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday};
  }

  DosTime Now() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm t;
    localtime_r(&ts.tv_sec, &t);
    return {t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ts.tv_nsec / 10000000)};
  }

  void Pause(int ms) override {
    ConsoleFlush();
    struct timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) Redraw();
  }

  void ConsoleWrite(std::string_view cp437) override {
    for (char c : cp437) {
      if (c == '\n' || c == '\r') {
        out_ += c;
      } else {
        out_ += Cp437Glyph(static_cast<unsigned char>(c));
      }
    }
    // Every finished line goes out at once: the console is the run's only report, and a run that
    // hangs or is stopped still shows how far it came.
    if (out_.size() > 8192 || cp437.find('\n') != std::string_view::npos) ConsoleFlush();
  }

  void ConsoleFlush() override {
    term::WriteOut(out_);
    out_.clear();
  }

  void ErrorWrite(std::string_view utf8) override {
    ConsoleFlush();
    term::WriteErr(utf8);
  }

  bool TrueColorTerminal() override {
    if (!isatty(STDOUT_FILENO)) return false;
    const char* ct = std::getenv("COLORTERM");
    return ct != nullptr && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0);
  }

  // ---- The full-screen mode.
  void ScreenBegin() override {
    ConsoleFlush();
    term::Begin(keyboard_tty_, screen_tty_);
    view_ = TermView{};
    in_screen_ = true;
  }

  void ScreenShow(const TextScreen& screen) override {
    last_ = screen;
    Draw();
  }

  void ScreenEnd() override {
    if (!in_screen_) return;
    in_screen_ = false;
    term::End();
  }

  int ReadKey() override {
    ConsoleFlush();
    if (!keyboard_tty_) {
      unsigned char c;
      for (;;) {
        ssize_t r = ::read(STDIN_FILENO, &c, 1);
        if (r == 1) return c;
        if (r < 0 && errno == EINTR) {
          Redraw();
          continue;
        }
        return 27;  // the end of the input reads as ESC, so that every loop ends
      }
    }
    for (;;) {
      if (decoder_.HasKey()) return decoder_.Next();
      Redraw();
      bool blinking = in_screen_ && screen_tty_ && AnyBlinking(last_);
      // A lone ESC is told from the start of a sequence by the pause behind it.
      int timeout = decoder_.Pending() ? 40 : blinking ? 267 : -1;
      struct pollfd p{STDIN_FILENO, POLLIN, 0};
      int n = poll(&p, 1, timeout);
      if (n < 0) {
        if (errno == EINTR) continue;
        return 27;
      }
      if (n == 0) {
        if (decoder_.Pending()) {
          decoder_.Timeout();
        } else {
          blink_on_ = !blink_on_;
          Draw();
        }
        continue;
      }
      if (!FeedAvailable()) {
        decoder_.Timeout();
        if (decoder_.HasKey()) continue;
        return 27;  // the terminal is gone
      }
    }
  }

  bool KeyWaiting() override {
    if (decoder_.HasKey() || decoder_.Pending()) return true;
    struct pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (!keyboard_tty_) return true;
    if (!FeedAvailable()) return true;  // the end of the input reads as ESC
    return decoder_.HasKey() || decoder_.Pending();
  }

  // ---- The write-back into the executable. Linux refuses writes to a running executable, so the
  // changed bytes go into a copy beside it that is then renamed over it. The copy has one fixed name
  // per executable and is locked while it is written, so that a copy left by a killed write-back is
  // recognised and removed at the next start.
  int ImageStore(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    *position = 0;
    hint->clear();
    ImageAbandon();
    WriteBack w;
    int code = Store(w, addr, n, position);
    if (code == kOk && (code = Publish(w)) != kOk) *position = 5;
    w.Abandon();
    if (code != kOk) *hint = !w.problem.empty() ? w.problem : self_path_.empty() ? "" : ReplaceHint(self_path_, code);
    // The file is replaced now, so the write-back has happened and must not report a failure: its
    // callers take a failure for a file left as it was. A folder that cannot be synced here is
    // synced again by the run's commit, which syncs the BBS folder.
    if (code == kOk) SyncDir(FolderOf(self_path_));
    return code;
  }

  int ImagePrepare(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    *position = 0;
    hint->clear();
    ImageAbandon();
    auto w = std::make_unique<WriteBack>();
    int code = Store(*w, addr, n, position);
    if (code != kOk) {
      w->Abandon();
      *hint = !w->problem.empty() ? w->problem : self_path_.empty() ? "" : ReplaceHint(self_path_, code);
      return code;
    }
    pending_ = std::move(w);
    return kOk;
  }

  int ImageCommit(std::string* folder, std::string* hint) override {
    folder->clear();
    hint->clear();
    if (!pending_) return kInvalidHandle;
    int code = Publish(*pending_);
    if (code != kOk) *hint = !pending_->problem.empty() ? pending_->problem : ReplaceHint(self_path_, code);
    ImageAbandon();
    if (code != kOk) return code;
    // The working folder is synced by the caller with its own renames.
    struct stat here, there;
    std::string dir = FolderOf(self_path_);
    if (stat(".", &here) != 0 || stat(dir.c_str(), &there) != 0 || here.st_dev != there.st_dev ||
        here.st_ino != there.st_ino)
      *folder = dir;
    return kOk;
  }

  void ImageAbandon() override {
    if (pending_) pending_->Abandon();
    pending_.reset();
  }

  // ---- Whole files replaced by a tool.
  int CreateLocked(const std::string& path, Handle* h) override {
    *h = -1;
    if (int code = ZeroByteCode(path)) return code;
    int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EROFS ? kAccessDenied : OpenErrno(path, true);
    // Locked, and still the file at the name: a stale-copy removal in between took it away.
    struct stat held, named;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 || lstat(path.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      ::close(fd);
      return kAccessDenied;
    }
    *h = fd;
    return kOk;
  }

  int RemoveStale(const std::string& path) override {
    if (int code = ZeroByteCode(path)) return code;
    struct stat named;
    if (lstat(path.c_str(), &named) != 0) return errno == ENOENT ? kFileNotFound : Errno(true);
    // Nothing but a regular file of ours is opened at all: no FIFO, no device, no link.
    if (!S_ISREG(named.st_mode) || named.st_uid != geteuid()) return kAccessDenied;
    int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kFileNotFound : kAccessDenied;
    int code = kAccessDenied;
    struct stat held;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      code = ::unlink(path.c_str()) == 0 ? kOk : Errno(true);
    ::close(fd);
    return code;
  }

  int SetOwnerMode(Handle h, uint32_t uid, uint32_t gid, uint32_t mode) override {
    // The owner goes first: changing it clears set-id bits that the mode then restores.
    if (fchown(h, uid, gid) != 0) {
      if (errno == EBADF) return kInvalidHandle;
      if (geteuid() == 0) return kAccessDenied;
      if (fchown(h, static_cast<uid_t>(-1), gid) != 0) {
        // not in that group: the file keeps ours
      }
    }
    if (fchmod(h, mode & 07777) != 0) return errno == EBADF ? kInvalidHandle : kAccessDenied;
    return kOk;
  }

 private:
  struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
  };

  // What one write-back holds while it runs: the executable open for reading, the copy locked and
  // open for writing, and the reason in words when the cause is no error of the system.
  struct WriteBack {
    int src_fd = -1;
    int tmp_fd = -1;
    std::string tmp_path;
    struct stat src_stat {};
    Elf64_Ehdr ehdr{};
    uint64_t item_offset = 0;
    std::string problem;

    // Closes both files, and removes the copy unless it has taken the executable's place.
    void Abandon() {
      if (tmp_fd >= 0 && !tmp_path.empty()) ::unlink(tmp_path.c_str());
      if (tmp_fd >= 0) ::close(tmp_fd);
      tmp_fd = -1;
      tmp_path.clear();
      if (src_fd >= 0) ::close(src_fd);
      src_fd = -1;
    }
    ~WriteBack() { Abandon(); }
  };

  // The steps in the order of their positions; the first that fails sets *position and answers.
  int Store(WriteBack& w, const void* addr, size_t n, uint16_t* position) {
    int code = kOk;
    auto failed = [&](uint16_t step, int result) {
      code = result;
      if (code != kOk) *position = step;
      return code != kOk;
    };
    if (failed(1, OpenImage(w)) || failed(2, ReadImageHeader(w)) || failed(3, CheckImageHeader(w)) ||
        failed(4, LocateItem(w, addr, n)) || failed(5, WriteItem(w, addr, n)))
      return code;
    return kOk;
  }

  int OpenImage(WriteBack& w) {
    if (self_path_.empty()) return kFileNotFound;
    // Writable by us? ETXTBSY means it is, but it is running.
    int probe = OpenRetrying(self_path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe >= 0) {
      ::close(probe);
    } else if (errno != ETXTBSY) {
      return Errno(true);
    }
    w.src_fd = OpenRetrying(self_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (w.src_fd < 0) return Errno(false);
    if (fstat(w.src_fd, &w.src_stat) != 0) return Errno(false);
    // Another build installed at the path since the start keeps its settings at other places.
    if (!IsImage(w.src_stat)) return Replaced(w);
    if (int code = CreateCopy(w); code != kOk) return code;
    return CopyImage(w);
  }

  int ReadImageHeader(WriteBack& w) {
    size_t got = 0;
    if (int code = ReadAt(w.src_fd, 0, &w.ehdr, sizeof w.ehdr, &got); code != kOk) return code;
    return got == sizeof w.ehdr ? kOk : kDiskRead;
  }

  int CheckImageHeader(WriteBack& w) {
    const unsigned char* id = w.ehdr.e_ident;
    if (std::memcmp(id, ELFMAG, SELFMAG) != 0 || id[EI_CLASS] != ELFCLASS64 || id[EI_DATA] != ELFDATA2LSB ||
        w.ehdr.e_phentsize != sizeof(Elf64_Phdr) || w.ehdr.e_phnum == 0)
      return kInvalidFormat;
    return kOk;
  }

  int LocateItem(WriteBack& w, const void* addr, size_t n) {
    // The load bias of the main program, from the loader; the settings section from the file itself.
    struct Found {
      uintptr_t bias = 0;
      bool ok = false;
    } found;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
          auto* f = static_cast<Found*>(data);
          if (info->dlpi_name == nullptr || info->dlpi_name[0] == 0) {
            f->bias = info->dlpi_addr;
            f->ok = true;
            return 1;
          }
          return 0;
        },
        &found);
    if (!found.ok) return kInvalidFormat;
    auto a = reinterpret_cast<uintptr_t>(addr) - found.bias;
    ElfSection home;
    auto read = [this, &w](uint64_t off, void* buf, size_t len) {
      size_t got = 0;
      int code = ReadAt(w.src_fd, off, buf, len, &got);
      return code != kOk ? code : got == len ? kOk : kDiskRead;
    };
    if (int code = FindElfSection(read, LUMITOR_SETTINGS_SECTION, &home); code != kOk) return code;
    if (a < home.address || a + n > home.address + home.size) return kInvalidFormat;
    w.item_offset = home.file_offset + (a - home.address);
    return kOk;
  }

  int WriteItem(WriteBack& w, const void* addr, size_t n) {
    if (int code = WriteAt(w.tmp_fd, w.item_offset, addr, n); code != kOk) return code;
    // Keeping the owner only works for root or when it is us already; either way nothing is lost.
    // The owner goes first: changing it clears set-user and set-group bits that the mode then restores.
    if (fchown(w.tmp_fd, w.src_stat.st_uid, w.src_stat.st_gid) != 0 && geteuid() == 0) return Errno(true);
    if (fchmod(w.tmp_fd, w.src_stat.st_mode & 07777) != 0) return Errno(true);
    if (fsync(w.tmp_fd) != 0) return Errno(true);
    // A sticky folder lets the copy take the file's name only for the owner of one of them: that
    // is known now, before the caller changes anything else.
    struct stat dir;
    uid_t me = geteuid();
    if (stat(FolderOf(self_path_).c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && me != 0 &&
        dir.st_uid != me && w.src_stat.st_uid != me)
      return kAccessDenied;
    return kOk;
  }

  // Renames the written copy over the executable, unless another file has its name by now.
  int Publish(WriteBack& w) {
    struct stat now;
    if (stat(self_path_.c_str(), &now) != 0) return Errno(false);
    if (!IsImage(now)) return Replaced(w);
    struct stat copy;
    if (fstat(w.tmp_fd, &copy) != 0) return Errno(false);
    // The copy stays open, and so locked, until it has its place.
    if (::rename(w.tmp_path.c_str(), self_path_.c_str()) != 0) return Errno(true);
    w.tmp_path.clear();
    // From here on the program's file is the copy: a later write-back starts from it.
    image_ = FileId{copy.st_dev, copy.st_ino, true};
    return kOk;
  }

  bool IsImage(const struct stat& st) const {
    return !image_.known || (st.st_dev == image_.dev && st.st_ino == image_.ino);
  }

  int Replaced(WriteBack& w) {
    w.problem = self_path_ + " is not the file this program was started from any more: nothing was written to it.";
    return kAccessDenied;
  }

  // The copy's name: the executable's own with a fixed ending, so that it is found again; an 8.3
  // name beside an 8.3 executable, which a BBS folder may hold. An earlier lumitor's copy had the
  // long name.
  std::string CopyPath() const { return SavingPath(self_path_); }
  std::string LegacyCopyPath() const { return LegacySavingPath(self_path_); }

 public:
  std::string ImagePath() override { return self_path_; }

 private:

  // Removes a copy that no write-back holds any more, and nothing else: a regular file at exactly
  // that name whose lock is free. Answers whether the name is free now.
  bool RemoveStaleCopy(const std::string& path) {
    int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    bool removed = false;
    struct stat held, named;
    // Only a copy of the running user's own is removed: one that another account left there is no
    // stale save of this program's.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      removed = ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
  }

  int CreateCopy(WriteBack& w) {
    std::string path = CopyPath();
    // What an earlier lumitor's save left at the long name goes as a stale copy, or is in the way.
    if (const std::string legacy = LegacyCopyPath(); legacy != path && !RemoveStaleCopy(legacy)) {
      w.problem = legacy + " is in the way: another save is writing it, or it is no copy of a save.";
      return kAccessDenied;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
      int fd = OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno != EEXIST) return Errno(true);
        if (RemoveStaleCopy(path)) continue;
        w.problem = path + " is in the way: another save is writing it, or it is no copy of a save.";
        return kAccessDenied;
      }
      // Locked, and still the file at the name: a start that cleared the name in between is no harm.
      struct stat held, named;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        w.tmp_fd = fd;
        w.tmp_path = path;
        return kOk;
      }
      ::close(fd);
    }
    return kAccessDenied;
  }

  // The whole file into the copy, in pieces of a megabyte.
  int CopyImage(WriteBack& w) {
    std::vector<char> buf(size_t{1} << 20);
    for (uint64_t off = 0;; off += buf.size()) {
      size_t got = 0;
      if (int code = ReadAt(w.src_fd, off, buf.data(), buf.size(), &got); code != kOk) return code;
      if (got > 0 && WriteAt(w.tmp_fd, off, buf.data(), got) != kOk) return kDiskWrite;
      if (got < buf.size()) return kOk;
    }
  }


  static struct tm LocalNow() {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    return t;
  }

  // Reads what the terminal has sent; false at its end.
  bool FeedAvailable() {
    unsigned char buf[256];
    for (;;) {
      ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      for (ssize_t i = 0; i < r; ++i) decoder_.Feed(buf[i]);
      return true;
    }
  }

  // After a resize or a return from a stop, everything is drawn anew.
  void Redraw() {
    if (!term::TakeRedraw() || !in_screen_) return;
    view_.valid = false;
    Draw();
  }

  void Draw() {
    if (!in_screen_) return;
    if (!screen_tty_) {
      // Not a terminal: the whole screen as text at every flush, for scripts.
      term::WriteOut(RenderText(last_));
      return;
    }
    RenderOptions opt;
    opt.true_color = TrueColorTerminal();
    opt.blink_on = blink_on_;
    term::Size(&opt.cols, &opt.rows);
    if (opt.cols != cols_ || opt.rows != rows_) view_.valid = false;
    cols_ = opt.cols;
    rows_ = opt.rows;
    std::string bytes = RenderFrame(last_, view_, opt);
    if (!bytes.empty()) term::WriteOut(bytes);
  }

  std::string out_;
  std::string refused_link_;
  bool keyboard_tty_ = false;
  bool screen_tty_ = false;
  bool in_screen_ = false;
  bool blink_on_ = true;
  int cols_ = 0, rows_ = 0;
  KeyDecoder decoder_;
  TextScreen last_ = NewTextScreen();
  TermView view_;
  std::string self_path_;
  // The running image's file, known from the start: the write-back replaces only that file.
  FileId image_;
  std::unique_ptr<WriteBack> pending_;  // a copy that ImagePrepare made, waiting for ImageCommit

  // The most bytes that one WriteFields maps: a span of users.dat far beyond any board's, so that a
  // sparse file's pieces far apart go by WriteAt.
  static constexpr uint64_t kMostMapped = uint64_t{1} << 30;
};

}  // namespace

std::unique_ptr<Env> MakePosixEnv() { return std::make_unique<PosixEnv>(); }

}  // namespace plat
