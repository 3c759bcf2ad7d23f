#include "os/replace_hint.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "os/env.h"
#include "term/text.h"

namespace plat {

std::string UserNameOf(unsigned uid) {
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

std::string ReplaceCause(const std::string& path, int dos_code) {
  const std::string folder = FolderOf(path);
  const uid_t me = geteuid();
  const std::string user = "user " + UserNameOf(me);
  struct stat dir, file;
  if (stat(folder.c_str(), &dir) != 0) return "its folder is gone";
  if (lstat(path.c_str(), &file) != 0) return errno == ENOENT ? "the file is gone" : "the file cannot be examined";
  if (!S_ISREG(file.st_mode)) return "it is not a regular file";
  struct statvfs fs;
  bool have_fs = statvfs(folder.c_str(), &fs) == 0;
  if (have_fs && (fs.f_flag & ST_RDONLY) != 0) return "the file system is read-only";
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return errno == EROFS ? "the file system is read-only" : "the folder is not writable for " + user;
  // In a sticky folder only the owner of a file, or of the folder, may rename over it.
  if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && file.st_uid != me && dir.st_uid != me)
    return "the folder is sticky and the file belongs to user " + UserNameOf(file.st_uid);
  // Like DOS with a read-only file, the program does not replace a file it may not write.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return errno == EROFS ? "the file system is read-only" : "the file is not writable for " + user;
  if (dos_code == kWriteProtected) return "the file system is read-only";
  if (dos_code == kDiskWrite || (have_fs && fs.f_bavail == 0)) return "the disk is full";
  if (dos_code == kInvalidFormat) return "it holds no settings section";
  return "";
}

namespace {

// "owned by root, mode 0600": who may do what with an entry.
std::string OwnedBy(const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owned by " + UserNameOf(st.st_uid) + ", mode " + mode;
}

std::string KindCause(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return "";
}

bool ReadOnlyFileSystem(const std::string& path) {
  struct statvfs fs;
  return statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

std::string AccessCause(const std::string& path, int how, const char* doing) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? "missing" : "cannot be examined";
  if (std::string kind = KindCause(st); !kind.empty()) return kind;
  if ((how & W_OK) != 0 && ReadOnlyFileSystem(path)) return "the file system is read-only";
  if (faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) != 0)
    return errno == EROFS ? "the file system is read-only"
                          : std::string("not ") + doing + " for user " + UserNameOf(geteuid()) + " (" + OwnedBy(st) + ")";
  return "";
}

}  // namespace

std::string WriteInPlaceCause(const std::string& path) { return AccessCause(path, R_OK | W_OK, "writable"); }

std::string ReadCause(const std::string& path) { return AccessCause(path, R_OK, "readable"); }

std::string CreateCause(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return errno == ENOENT ? "missing" : "cannot be examined";
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (ReadOnlyFileSystem(folder)) return "the file system is read-only";
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return errno == EROFS ? "the file system is read-only"
                          : "the folder is not writable for user " + UserNameOf(geteuid()) + " (" + OwnedBy(st) + ")";
  return "";
}

bool FreeBytes(const std::string& folder, uint64_t* bytes) {
  struct statvfs fs;
  if (statvfs(folder.c_str(), &fs) != 0) return false;
  *bytes = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
  return true;
}

std::optional<uint32_t> CreationUmask(const std::string& folder) {
  if (getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) > 0) return std::nullopt;
  // The one way to read the umask is to set it: it is put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<uint32_t>(mask);
}

bool EnterFolder(const std::string& folder) { return chdir(folder.c_str()) == 0; }

std::string ReplaceHint(const std::string& path, int dos_code) {
  std::string cause = ReplaceCause(path, dos_code);
  return cause.empty() ? cause : "Cannot replace " + path + ": " + cause + ".";
}

}  // namespace plat
