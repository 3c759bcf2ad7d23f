/*
 * Reads a regular file whole and replaces one by writing a temporary copy in its folder, then
 * renaming that over it. The copy gets its bytes, owner and mode and is synced before the rename,
 * so whoever opens the path finds either the old file or the finished new one. FileFacts filled by
 * a read or by PathFacts can be handed back to ReplaceFile to keep owner and mode. Errors travel
 * as texts, which ReplaceFile words with ReplaceCause where that finds a cause.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/replace_hint.h"
#include "platform/text.h"

namespace plat {

namespace {

std::string Failed(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

FileFacts FactsOf(const struct stat& st) {
  return FileFacts{st.st_uid, st.st_gid, static_cast<uint32_t>(st.st_mode & 07777), S_ISDIR(st.st_mode)};
}

// write may take only part of the bytes, so the view shrinks by what was taken; a signal just
// repeats the call.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

}  // namespace

std::string PathFacts(const std::string& path, FileFacts* facts, bool* exists) {
  struct stat st;
  *exists = false;
  // A missing path is no error here: the text is empty and `exists` stays false.
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : Failed("cannot examine", path, errno);
  *exists = true;
  *facts = FactsOf(st);
  return "";
}

std::string ReadWholeFile(const std::string& path, std::string* bytes, FileFacts* facts) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failed("cannot open", path, errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // close may change errno, so it is saved first.
    int err = errno;
    ::close(fd);
    return Failed("cannot examine", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return "not a regular file: " + path;
  }
  *facts = FactsOf(st);
  bytes->assign(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes->size()) {
    ssize_t r = ::read(fd, bytes->data() + got, bytes->size() - got);
    if (r < 0 && errno == EINTR) continue;
    // A file that shrank since fstat ends the loop early, and the size check below reports it.
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  int err = errno;
  ::close(fd);
  if (got != bytes->size()) return Failed("cannot read", path, got < bytes->size() ? err : EIO);
  return "";
}

std::string ReplaceFile(const std::string& named, std::string_view bytes, const FileFacts& as) {
  // Through a symbolic link the file it names is replaced, and the link stays.
  std::string path = named;
  if (char* real = realpath(named.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  // The same folder means the same file system, which rename needs. mkostemp fills in the X's, so
  // `tmp` then holds the real name.
  std::string tmp = path + ".newXXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    bool exists = false;
    FileFacts now;
    PathFacts(path, &now, &exists);
    std::string cause = exists ? ReplaceCause(path, 0) : "";
    return "cannot replace " + path + ": " + (cause.empty() ? std::strerror(err) : cause);
  };
  if (fd < 0) {
    int err = errno;
    // No temporary file exists, so fail must have no name to unlink.
    tmp.clear();
    return fail(err);
  }
  if (!WriteAll(fd, bytes)) return fail(errno != 0 ? errno : EIO);
  // The owner goes first: changing it clears set-id bits that the mode then restores. Only root may
  // give a file away; anyone else keeps at least the group where they belong to it.
  if (fchown(fd, as.uid, as.gid) != 0) {
    if (geteuid() == 0) return fail(errno);
    if (fchown(fd, static_cast<uid_t>(-1), as.gid) != 0) {
      // keeps our own group
    }
  }
  if (fchmod(fd, as.mode & 07777) != 0 || fsync(fd) != 0) return fail(errno);
  // fail closes `fd` while it is not negative; clearing it first prevents a second close.
  int closing = fd;
  fd = -1;
  if (::close(closing) != 0 && errno != EINTR) return fail(errno);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    if (fsync(dir) != 0) {
      // the rename is made; a folder that cannot be synced changes nothing of it
    }
    ::close(dir);
  }
  return "";
}

std::string OwnExecutable() {
  char buf[4096];
  // readlink writes no terminating zero, so the text is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace plat
