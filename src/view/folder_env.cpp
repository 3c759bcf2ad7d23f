/*
 * Takes paths into one folder before they reach the wrapped Env, and reads whole files or a single
 * stored area through the Env in use. Both readers follow the same course: open read-only, read
 * into the caller's buffer, close the handle whether or not the read went well, and hand the code
 * back as a Status.
 */
#include "view/folder_env.h"

#include "dos/dos.h"
#include "os/file_replace.h"
#include "settings/own_copy.h"
#include "settings/stored_file.h"

namespace view {

// With the folder "/srv/bbs", "data/x" becomes "/srv/bbs/data/x", "" and "." become "/srv/bbs",
// and "/etc/x" stays as it is.
std::string FolderEnv::Host(const std::string& path) const {
  if (!path.empty() && path[0] == '/') return path;
  if (path.empty() || path == ".") return folder_;
  return folder_ + "/" + path;
}

int FolderEnv::Open(const std::string& path, bool write, plat::Handle* h) {
  if (write) {
    *h = -1;
    return plat::kAccessDenied;
  }
  return target().Open(Host(path), false, h);
}

std::optional<std::string> BoardCopy() {
  plat::Env& env = plat::TheEnv();
  const std::string state = lumi::StateCopyPath(plat::ResolvedPath(env.CurrentDir()));
  if (env.Exists(state)) return state;
  return plat::FindEntry(".", "lumitor");
}

plat::Status ReadWholeFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  plat::Env& env = plat::TheEnv();
  plat::Handle h = -1;
  if (int code = env.Open(path, false, &h); code != plat::kOk) return plat::Status::Code(code);
  uint64_t size = 0;
  int code = env.Size(h, &size);
  if (code == plat::kOk && size > kLargestRead) code = kTooLarge;
  if (code == plat::kOk) {
    // A file that grows while it is read is taken as far as it was when its size was asked.
    bytes->resize(size);
    size_t got = 0;
    code = env.ReadAt(h, 0, bytes->data(), bytes->size(), &got);
    // The resize above filled the buffer with zero bytes; a file that shrank in between must not
    // leave them as its tail.
    bytes->resize(got);
  }
  env.Close(h);
  return plat::Status::Code(code);
}

plat::Status ReadLumitorSettings(const std::string& path, lumi::StoredAreaBlock* area) {
  plat::Env& env = plat::TheEnv();
  plat::Handle h = -1;
  if (int code = env.Open(path, false, &h); code != plat::kOk) return plat::Status::Code(code);
  // A short read counts as kDiskRead, so kOk here means that all n bytes are in the buffer.
  auto read = [&env, h](uint64_t off, void* buf, size_t n) {
    size_t got = 0;
    int code = env.ReadAt(h, off, buf, n, &got);
    return code != plat::kOk ? code : got == n ? int{plat::kOk} : int{plat::kDiskRead};
  };
  uint64_t at = 0;
  int code = lumi::LocateStoredArea(read, &at).code();
  // A file that ends inside the area is no lumitor either.
  if (code == plat::kOk) code = read(at, area, sizeof *area) == plat::kOk ? plat::kOk : plat::kInvalidFormat;
  if (code == plat::kDiskRead) code = plat::kInvalidFormat;
  env.Close(h);
  return plat::Status::Code(code);
}

}  // namespace view
