/*
 * Holds the live settings and their defaults as constant-initialised data, and passes requests to
 * write them back on to the Env. A write-back is either one StoreInExecutable call, or a prepare
 * that is followed by a commit or by dropping the copy. A nonzero code from the storing, preparing
 * or committing call ends the program through Terminate, so those callers get no error back.
 */
#include "settings/stored_area.h"

#include <string>

#include "console/output.h"
#include "dos/dos.h"
#include "os/elf_section.h"
#include "os/env.h"
#include "settings/setting_table.h"

namespace lumi {

// In a section of its own, so that it can be found in the file without the symbol table; used so
// that the linker keeps it even where only tests read it.
[[gnu::used, gnu::section(LUMITOR_SETTINGS_SECTION)]] constinit StoredAreaBlock StoredArea = TableDefaults();
constinit const StoredAreaBlock DefaultStoredArea = TableDefaults();

[[gnu::used, gnu::section(LUMITOR_EXTRA_SECTION)]] constinit ExtraSettingsBlock ExtraSettings = TableExtraDefaults();
constinit const ExtraSettingsBlock DefaultExtraSettings = TableExtraDefaults();

size_t ExtraBlockSize(uint8_t layout) {
  if (layout == 0) return 0;
  // Each size is the offset of the first field the next layout added, so inserting or moving a
  // field would change what existing files are taken to hold.
  if (layout == 1) return offsetof(ExtraSettingsBlock, BoardName);
  return layout == 2 ? offsetof(ExtraSettingsBlock, BoardFolder) : sizeof(ExtraSettingsBlock);
}

namespace {

[[noreturn]] void Terminate(int code, uint16_t position, const std::string& hint, std::string_view text) {
  std::string head = "Terminated with error " + std::to_string(code) + " from position " + std::to_string(position);
  if (hint.empty()) FatalLines(code, {head, text});
  FatalLines(code, {head, hint, text});
}

}  // namespace

int32_t PackStamp(int year, int month, int day) {
  // For 2024-03-15 this is 44 * 512 + 3 * 32 + 15 = 22639, or 0x586F, and the result is
  // 0x586F0820.
  uint32_t date = static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day) & 0xFFFF;
  // 01:01:01 is 1 * 2048 + 1 * 32 + 1 / 2.
  return static_cast<int32_t>(date << 16 | 0x0820);
}

void HaltOnIoError(std::string_view text, uint16_t position) {
  int code = plat::IoResult();
  if (code != 0) Terminate(code, position, "", text);
}

void StoreInExecutable(const void* item, uint16_t count) {
  uint16_t position = 0;
  std::string hint;
  if (int code = plat::TheEnv().ImageStore(item, count, &position, &hint); code != 0) Terminate(code, position, hint, "");
}

}  // namespace lumi

namespace lumi {

void PrepareStoreInExecutable(const void* item, uint16_t count) {
  uint16_t position = 0;
  std::string hint;
  if (int code = plat::TheEnv().ImagePrepare(item, count, &position, &hint); code != 0) Terminate(code, position, hint, "");
}

void CommitStoreInExecutable(std::vector<std::string>* folders) {
  std::string hint, folder;
  if (int code = plat::TheEnv().ImageCommit(&folder, &hint); code != 0) Terminate(code, 5, hint, "");
  // An empty name means the working folder, which stays out of the list.
  if (!folder.empty()) folders->push_back(folder);
}

void DropExecutableCopy() { plat::TheEnv().ImageAbandon(); }

}  // namespace lumi
