/*
 * Explains in words why a file cannot be replaced, by examining the folder, the file and the file
 * system after the failure. ReplaceCause returns the first obstacle it meets, so the order of its
 * checks decides the answer; ReplaceHint wraps that in a sentence.
 */
#include "platform/replace_hint.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/env.h"
#include "platform/text.h"

namespace plat {

std::string UserNameOf(unsigned uid) {
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // pw_name points into `buf`, and the returned string copies it before the buffer goes.
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

std::string ReplaceCause(const std::string& path, int dos_code) {
  const std::string folder = FolderOf(path);
  const uid_t me = geteuid();
  const std::string user = "user " + UserNameOf(me);
  struct stat dir, file;
  if (stat(folder.c_str(), &dir) != 0) return "its folder is gone";
  // lstat does not follow a symbolic link, so a link itself counts as not regular; callers resolve
  // it beforehand if they mean its target.
  if (lstat(path.c_str(), &file) != 0) return errno == ENOENT ? "the file is gone" : "the file cannot be examined";
  if (!S_ISREG(file.st_mode)) return "it is not a regular file";
  struct statvfs fs;
  bool have_fs = statvfs(folder.c_str(), &fs) == 0;
  if (have_fs && (fs.f_flag & ST_RDONLY) != 0) return "the file system is read-only";
  // Creating and renaming entries takes both write and search permission on the folder. AT_EACCESS
  // tests the effective user, the one named in the message.
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return errno == EROFS ? "the file system is read-only" : "the folder is not writable for " + user;
  // In a sticky folder only the owner of a file, or of the folder, may rename over it.
  if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && file.st_uid != me && dir.st_uid != me)
    return "the folder is sticky and the file belongs to user " + UserNameOf(file.st_uid);
  // Like DOS with a read-only file, the program does not replace a file it may not write.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return errno == EROFS ? "the file system is read-only" : "the file is not writable for " + user;
  if (dos_code == kWriteProtected) return "the file system is read-only";
  // `fs` is filled only when statvfs succeeded, hence the guard.
  if (dos_code == kDiskWrite || (have_fs && fs.f_bavail == 0)) return "the disk is full";
  if (dos_code == kInvalidFormat) return "it holds no settings section";
  return "";
}

std::string ReplaceHint(const std::string& path, int dos_code) {
  std::string cause = ReplaceCause(path, dos_code);
  return cause.empty() ? cause : "Cannot replace " + path + ": " + cause + ".";
}

}  // namespace plat
