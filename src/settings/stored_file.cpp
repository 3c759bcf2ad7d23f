/*
 * Finds the settings sections in the bytes of an ELF executable and copies the blocks out of them
 * or back into them. Loading reads the whole file, then the required area, then the optional extra
 * block; saving patches both into the held bytes and then replaces the file. The length of the
 * bytes never changes, since a block is only copied over the place where its section already lies.
 */
#include "settings/stored_file.h"

#include <algorithm>
#include <cstring>

#include "os/env.h"
#include "os/status.h"
#include "settings/setting_table.h"

namespace lumi {

namespace {

// Trusts the section header for the size and leaves *offset alone on failure. A section larger
// than asked for is accepted, so one with a longer block still works.
plat::Status LocateSection(const plat::ElfReader& read, const char* name, size_t size, uint64_t* offset) {
  plat::ElfSection home;
  if (int code = plat::FindElfSection(read, name, &home); code != plat::kOk) return plat::Status::Code(code);
  if (home.size < size) return plat::Status::Code(plat::kInvalidFormat);
  *offset = home.file_offset;
  return {};
}

plat::Status LocateSection(std::string_view file, const char* name, size_t size, uint64_t* offset) {
  // The bounds test subtracts instead of adding, because off + n could wrap round for a huge
  // offset in a damaged header and pass.
  auto read = [file](uint64_t off, void* buf, size_t n) {
    // Bytes the file does not have: it is no complete ELF file.
    if (off > file.size() || n > file.size() - off) return int{plat::kInvalidFormat};
    std::memcpy(buf, file.data() + off, n);
    return int{plat::kOk};
  };
  uint64_t at = 0;
  if (plat::Status s = LocateSection(read, name, size, &at); !s.ok()) return s;
  // The header may name a place outside the file, and the callers copy from the offset without a
  // check of their own.
  if (at > file.size() || size > file.size() - at) return plat::Status::Code(plat::kInvalidFormat);
  *offset = at;
  return {};
}

}  // namespace

plat::Status LocateStoredArea(const plat::ElfReader& read, uint64_t* offset) {
  return LocateSection(read, LUMITOR_SETTINGS_SECTION, sizeof(StoredAreaBlock), offset);
}

plat::Status LocateStoredArea(std::string_view file, uint64_t* offset) {
  return LocateSection(file, LUMITOR_SETTINGS_SECTION, sizeof(StoredAreaBlock), offset);
}

plat::Status LocateExtraSettings(std::string_view file, uint64_t* offset) {
  return LocateSection(file, LUMITOR_EXTRA_SECTION, sizeof(ExtraSettingsBlock), offset);
}

plat::Status ReadExtraSettings(std::string_view file, ExtraSettingsBlock* extra) {
  // The block's own layout says how many of its bytes it holds; the rest keep their defaults.
  uint64_t at = 0;
  // Asks for the smallest layout first, just to reach the Layout byte; the second search then
  // demands the size which that byte calls for, such as 812 for layout 2.
  if (plat::Status s = LocateSection(file, LUMITOR_EXTRA_SECTION, ExtraBlockSize(1), &at); !s.ok()) return s;
  const size_t held = ExtraBlockSize(static_cast<uint8_t>(file[at]));
  if (held == 0) return plat::Status::Code(plat::kInvalidFormat);
  if (plat::Status s = LocateSection(file, LUMITOR_EXTRA_SECTION, held, &at); !s.ok()) return s;
  *extra = DefaultExtraSettings;
  // The copy includes Layout itself, so a block read as layout 2 is also written back as 812
  // bytes.
  std::memcpy(static_cast<void*>(extra), file.data() + at, held);
  return {};
}

plat::Status WriteExtraSettings(std::string& file, const ExtraSettingsBlock& extra) {
  // The size follows the given block, not the file: a layout 3 block is refused when the section
  // has only 812 bytes.
  const size_t held = ExtraBlockSize(extra.Layout);
  uint64_t at = 0;
  if (held == 0) return plat::Status::Code(plat::kInvalidFormat);
  if (plat::Status s = LocateSection(file, LUMITOR_EXTRA_SECTION, held, &at); !s.ok()) return s;
  std::memcpy(file.data() + at, static_cast<const void*>(&extra), held);
  return {};
}

void CarryOverExtra(const ExtraSettingsBlock& from, ExtraSettingsBlock& to) {
  // Between layouts 1 and 3 this is 515, so WebPage and JsonFile are carried and the target keeps
  // its own settings from BoardName on. A layout of 0 on either side carries nothing.
  const size_t both = std::min(ExtraBlockSize(from.Layout), ExtraBlockSize(to.Layout));
  for (const SettingRow& f : SettingTable())
    if (f.block == SettingBlock::Extra && f.kind != SettingKind::Folder && f.offset + f.size <= both)
      std::memcpy(reinterpret_cast<uint8_t*>(&to) + f.offset, reinterpret_cast<const uint8_t*>(&from) + f.offset, f.size);
}

plat::Status ReadStoredArea(std::string_view file, StoredAreaBlock* area) {
  uint64_t at = 0;
  if (plat::Status s = LocateStoredArea(file, &at); !s.ok()) return s;
  std::memcpy(static_cast<void*>(area), file.data() + at, sizeof *area);
  return {};
}

plat::Status WriteStoredArea(std::string& file, const StoredAreaBlock& area) {
  uint64_t at = 0;
  if (plat::Status s = LocateStoredArea(file, &at); !s.ok()) return s;
  std::memcpy(file.data() + at, static_cast<const void*>(&area), sizeof area);
  return {};
}

plat::Status LoadStoredFile(plat::Env& env, const std::string& path, StoredFile* file) {
  file->path = path;
  if (plat::Status read = plat::ReadWholeFile(env, path, plat::kWholeFileLimit, &file->bytes, &file->facts);
      !read.ok())
    return read;
  if (!ReadStoredArea(file->bytes, &file->area).ok())
    return plat::Status(plat::kInvalidFormat, path + " is not a lumitor executable (it has no settings section)");
  // A failure here is no error: has_extra stays false, and SaveStoredFile then leaves any such
  // section untouched.
  file->has_extra = ReadExtraSettings(file->bytes, &file->extra).ok();
  return {};
}

plat::Status SaveStoredFile(plat::Env& env, StoredFile& file, const plat::FileFacts& as) {
  // Both blocks go into the bytes in memory first, so a refusal by either comes before the file on
  // disk is touched.
  if (!WriteStoredArea(file.bytes, file.area).ok() ||
      (file.has_extra && !WriteExtraSettings(file.bytes, file.extra).ok()))
    return plat::Status(plat::kInvalidFormat, file.path + " is not a lumitor executable");
  return plat::ReplaceFile(env, file.path, file.bytes, as);
}

}  // namespace lumi
