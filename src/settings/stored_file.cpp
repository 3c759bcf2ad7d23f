#include "settings/stored_file.h"

#include <cstring>

#include "platform/env.h"

namespace lumi {

int LocateStoredArea(const plat::ElfReader& read, uint64_t* offset) {
  plat::ElfSection home;
  if (int code = plat::FindElfSection(read, LUMITOR_SETTINGS_SECTION, &home); code != plat::kOk) return code;
  if (home.size < sizeof(StoredAreaBlock)) return plat::kInvalidFormat;
  *offset = home.file_offset;
  return plat::kOk;
}

int LocateStoredArea(std::string_view file, uint64_t* offset) {
  auto read = [file](uint64_t off, void* buf, size_t n) {
    // Bytes the file does not have: it is no complete ELF file.
    if (off > file.size() || n > file.size() - off) return int{plat::kInvalidFormat};
    std::memcpy(buf, file.data() + off, n);
    return int{plat::kOk};
  };
  uint64_t at = 0;
  if (int code = LocateStoredArea(read, &at); code != plat::kOk) return code;
  if (at > file.size() || sizeof(StoredAreaBlock) > file.size() - at) return plat::kInvalidFormat;
  *offset = at;
  return plat::kOk;
}

int ReadStoredArea(std::string_view file, StoredAreaBlock* area) {
  uint64_t at = 0;
  if (int code = LocateStoredArea(file, &at); code != plat::kOk) return code;
  std::memcpy(static_cast<void*>(area), file.data() + at, sizeof *area);
  return plat::kOk;
}

int WriteStoredArea(std::string& file, const StoredAreaBlock& area) {
  uint64_t at = 0;
  if (int code = LocateStoredArea(file, &at); code != plat::kOk) return code;
  std::memcpy(file.data() + at, static_cast<const void*>(&area), sizeof area);
  return plat::kOk;
}

std::string LoadStoredFile(plat::Env& env, const std::string& path, StoredFile* file) {
  file->path = path;
  if (std::string why = plat::ReadWholeFile(env, path, plat::kWholeFileLimit, &file->bytes, &file->facts);
      !why.empty())
    return why;
  if (ReadStoredArea(file->bytes, &file->area) != plat::kOk)
    return path + " is not a lumitor executable (it has no settings section)";
  return "";
}

std::string SaveStoredFile(plat::Env& env, StoredFile& file, const plat::FileFacts& as, int* code) {
  if (WriteStoredArea(file.bytes, file.area) != plat::kOk) return file.path + " is not a lumitor executable";
  return plat::ReplaceFile(env, file.path, file.bytes, as, code);
}

}  // namespace lumi
