/*
 * Makes a test's own executable by loading the built one, overwriting its settings block in memory
 * and saving the result under another name.
 */
#include "lumitor_copy.h"

#include <cstddef>
#include <filesystem>
#include <stdexcept>

#include "fixtures.h"
#include "stored_area_file.h"

namespace fixture {

void InstallLumitor(const std::string& from, const std::string& to, const lumi::SettingsBlock& settings) {
  std::string exe = ReadFile(from);
  uint64_t at = StoredAreaOffset(from) + offsetof(lumi::StoredAreaBlock, Settings);
  // Replaces exactly as many bytes as it writes, so everything behind the block keeps its offset.
  exe.replace(at, sizeof settings, reinterpret_cast<const char*>(&settings), sizeof settings);
  WriteFile(to, exe);
  std::filesystem::permissions(to, std::filesystem::perms::owner_all);
}

lumi::SettingsBlock QuietSettings() {
  lumi::SettingsBlock s = lumi::DefaultStoredArea.Settings;
  s.MakeMessage = 0;
  s.GiveReward = 0;
  s.ScreenOutput = 0;
  return s;
}

}  // namespace fixture
