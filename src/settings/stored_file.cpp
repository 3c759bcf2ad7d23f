#include "settings/stored_file.h"

#include <algorithm>
#include <cstring>

#include "os/env.h"
#include "settings/setting_table.h"

namespace lumi {

namespace {

int LocateSection(const plat::ElfReader& read, const char* name, size_t size, uint64_t* offset) {
  plat::ElfSection home;
  if (int code = plat::FindElfSection(read, name, &home); code != plat::kOk) return code;
  if (home.size < size) return plat::kInvalidFormat;
  *offset = home.file_offset;
  return plat::kOk;
}

int LocateSection(std::string_view file, const char* name, size_t size, uint64_t* offset) {
  auto read = [file](uint64_t off, void* buf, size_t n) {
    // Bytes the file does not have: it is no complete ELF file.
    if (off > file.size() || n > file.size() - off) return int{plat::kInvalidFormat};
    std::memcpy(buf, file.data() + off, n);
    return int{plat::kOk};
  };
  uint64_t at = 0;
  if (int code = LocateSection(read, name, size, &at); code != plat::kOk) return code;
  if (at > file.size() || size > file.size() - at) return plat::kInvalidFormat;
  *offset = at;
  return plat::kOk;
}

}  // namespace

int LocateStoredArea(const plat::ElfReader& read, uint64_t* offset) {
  return LocateSection(read, LUMITOR_SETTINGS_SECTION, sizeof(StoredAreaBlock), offset);
}

int LocateStoredArea(std::string_view file, uint64_t* offset) {
  return LocateSection(file, LUMITOR_SETTINGS_SECTION, sizeof(StoredAreaBlock), offset);
}

int LocateExtraSettings(std::string_view file, uint64_t* offset) {
  return LocateSection(file, LUMITOR_EXTRA_SECTION, sizeof(ExtraSettingsBlock), offset);
}

int ReadExtraSettings(std::string_view file, ExtraSettingsBlock* extra) {
  // The block's own layout says how many of its bytes it holds; the rest keep their defaults.
  uint64_t at = 0;
  if (int code = LocateSection(file, LUMITOR_EXTRA_SECTION, ExtraBlockSize(1), &at); code != plat::kOk) return code;
  const size_t held = ExtraBlockSize(static_cast<uint8_t>(file[at]));
  if (held == 0) return plat::kInvalidFormat;
  if (int code = LocateSection(file, LUMITOR_EXTRA_SECTION, held, &at); code != plat::kOk) return code;
  *extra = DefaultExtraSettings;
  std::memcpy(static_cast<void*>(extra), file.data() + at, held);
  return plat::kOk;
}

int WriteExtraSettings(std::string& file, const ExtraSettingsBlock& extra) {
  const size_t held = ExtraBlockSize(extra.Layout);
  uint64_t at = 0;
  if (held == 0) return plat::kInvalidFormat;
  if (int code = LocateSection(file, LUMITOR_EXTRA_SECTION, held, &at); code != plat::kOk) return code;
  std::memcpy(file.data() + at, static_cast<const void*>(&extra), held);
  return plat::kOk;
}

void CarryOverExtra(const ExtraSettingsBlock& from, ExtraSettingsBlock& to) {
  const size_t both = std::min(ExtraBlockSize(from.Layout), ExtraBlockSize(to.Layout));
  for (const SettingRow& f : SettingTable())
    if (f.block == SettingBlock::Extra && f.kind != SettingKind::Folder && f.offset + f.size <= both)
      std::memcpy(reinterpret_cast<uint8_t*>(&to) + f.offset, reinterpret_cast<const uint8_t*>(&from) + f.offset, f.size);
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
  file->has_extra = ReadExtraSettings(file->bytes, &file->extra) == 0;
  return "";
}

std::string SaveStoredFile(plat::Env& env, StoredFile& file, const plat::FileFacts& as, int* code) {
  if (WriteStoredArea(file.bytes, file.area) != plat::kOk ||
      (file.has_extra && WriteExtraSettings(file.bytes, file.extra) != 0))
    return file.path + " is not a lumitor executable";
  return plat::ReplaceFile(env, file.path, file.bytes, as, code);
}

}  // namespace lumi
