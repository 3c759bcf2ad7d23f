/*
 * Explains in words why a file would not open, and finds which process holds a lock on it. Both
 * lookups examine the file system afresh by path, after the event, and share no state, so each
 * answer describes the moment of the call. The cause is a phrase without a subject, to follow the
 * file's name; an empty one means that no obstacle was found.
 */
#include "os/file_cause.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "os/replace_hint.h"
#include "term/text.h"

namespace plat {

namespace {

// Falls back to the folder as given when realpath cannot resolve it.
std::string AbsoluteFolder(const std::string& path) {
  std::string folder = FolderOf(path);
  char buf[4096];
  if (realpath(folder.c_str(), buf) != nullptr) return buf;
  return folder;
}

// Keeps the setuid, setgid and sticky bits: 0100644 gives "0644", 0104755 gives "4755".
std::string Mode(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

}  // namespace

std::string HostOpenCause(const std::string& path, bool write) {
  // c_str() would end at an embedded NUL and a different path would be examined.
  if (path.empty() || path.find('\0') != std::string::npos) return "";
  const std::string user = "user " + UserNameOf(geteuid());
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Saved first, since the lstat below may overwrite errno.
    int e = errno;
    if (lstat(path.c_str(), &st) == 0) return "is a link to a file that is not there";
    if (e == ENOENT) {
      struct stat dir;
      if (stat(FolderOf(path).c_str(), &dir) != 0) return "is in a folder that is not there";
      return "is not in " + AbsoluteFolder(path);
    }
    if (e == EACCES) return "cannot be reached by " + user + ": a folder on the way is not searchable";
    if (e == ENOTDIR) return "is in a folder that is not there";
    return "cannot be examined";
  }
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  // AT_EACCESS checks with the effective ids, matching the user named in the message.
  if (faccessat(AT_FDCWD, path.c_str(), write ? R_OK | W_OK : R_OK, AT_EACCESS) != 0) {
    if (errno == EROFS) return "is on a read-only file system";
    bool readable = faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
    return std::string(readable ? "is not writable" : "is not readable") + " for " + user + ": owned by " +
           UserNameOf(st.st_uid) + ", mode " + Mode(st.st_mode);
  }
  return "";
}

std::optional<LockHolder> HostLockHolder(const std::string& path) {
  struct stat st;
  if (path.find('\0') != std::string::npos || stat(path.c_str(), &st) != 0) return std::nullopt;
  // Built as /proc/locks writes it: device numbers in hex, inode in decimal, as in "08:01:5678".
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  long pid = 0;
  while (pid == 0 && std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
    std::istringstream words(line);
    std::string number, type, kind, access, holder, file;
    if (!(words >> number >> type >> kind >> access >> holder >> file)) continue;
    // A waiter's "->" lands in `type`, so only a holder's line passes.
    if (type != "FLOCK" || file != id) continue;
    pid = std::strtol(holder.c_str(), nullptr, 10);
  }
  if (pid <= 0) return std::nullopt;
  LockHolder h;
  h.pid = pid;
  // Arguments are separated by NUL bytes. If the process has ended meanwhile, the command stays
  // empty and the pid is still returned.
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string word;
  // A command line longer than this is not shown whole anyway.
  for (int n = 0; n < 16 && std::getline(cmdline, word, '\0'); ++n) h.command.push_back(word.substr(0, 256));
  return h;
}

}  // namespace plat
