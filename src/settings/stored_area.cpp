#include "settings/stored_area.h"

#include <string>

#include "console/output.h"
#include "platform/dos.h"
#include "platform/elf_section.h"
#include "platform/env.h"

namespace lumi {

namespace {

constexpr StoredAreaBlock MakeDefaults() {
  StoredAreaBlock a{};
  SettingsBlock& s = a.Settings;
  s.RunDay = 1;
  s.MakeMessage = 1;
  s.MessageConference = 2;
  s.MessageFrom = plat::MakePString<30>("Sysop");
  s.MessageTo = plat::MakePString<30>("EALL");
  s.MessageSubject = plat::MakePString<30>("Lumitor Upload & Downloaders");
  s.MessagePrivate = 0;
  s.MessageWeekMegs = 1;
  s.MakeFiles = 1;
  s.MakeAnsi = 1;
  s.MakeAscii = 1;
  s.FileWeekMegs = 1;
  s.GiveReward = 0;
  s.RewardMode = plat::MakePString<4>("TAKE");
  s.RewardTarget = plat::MakePString<8>("DOWNLOAD");
  s.RewardAmount = plat::MakePString<255>("UL10*2");
  s.WinnerMessage = 0;
  s.WinnerConference = 2;
  s.WinnerFrom = plat::MakePString<30>("Sysop");
  s.WinnerTo = plat::MakePString<30>("EALL");
  s.WinnerSubject = plat::MakePString<30>("The Winner!");
  s.WinnerPrivate = 0;
  s.ScreenOutput = 1;
  s.ShowUploaders = 0;
  s.ShowDownloaders = 0;
  s.ShowBoth = 1;
  return a;
}

}  // namespace

// In a section of its own, so that it can be found in the file without the symbol table; used so
// that the linker keeps it even where only tests read it.
[[gnu::used, gnu::section(LUMITOR_SETTINGS_SECTION)]] constinit StoredAreaBlock StoredArea = MakeDefaults();
constinit const StoredAreaBlock DefaultStoredArea = MakeDefaults();

// Every extra setting is off until the sysop turns it on.
[[gnu::used, gnu::section(LUMITOR_EXTRA_SECTION)]] constinit ExtraSettingsBlock ExtraSettings{kExtraLayout, 0, 0, {}, {}, {}, {}, {}};
constinit const ExtraSettingsBlock DefaultExtraSettings{kExtraLayout, 0, 0, {}, {}, {}, {}, {}};

size_t ExtraBlockSize(uint8_t layout) {
  if (layout == 0) return 0;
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
  if (!folder.empty()) folders->push_back(folder);
}

void DropExecutableCopy() { plat::TheEnv().ImageAbandon(); }

}  // namespace lumi
