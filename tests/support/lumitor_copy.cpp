#include "lumitor_copy.h"

#include <filesystem>
#include <stdexcept>

#include "fixtures.h"

namespace fixture {

void InstallLumitor(const std::string& from, const std::string& to, const lumi::SettingsBlock& settings) {
  std::string exe = ReadFile(from);
  // The stored area is constant-initialised data, so the built defaults appear in the file as they
  // are in memory (once for the live area, once for the copy of the defaults).
  std::string defaults(reinterpret_cast<const char*>(&lumi::DefaultStoredArea), sizeof lumi::DefaultStoredArea);
  lumi::StoredAreaBlock wanted = lumi::DefaultStoredArea;
  wanted.Settings = settings;
  std::string patched(reinterpret_cast<const char*>(&wanted), sizeof wanted);
  int found = 0;
  for (size_t at = exe.find(defaults); at != std::string::npos; at = exe.find(defaults, at + 1), ++found)
    exe.replace(at, patched.size(), patched);
  if (found == 0) throw std::runtime_error("no settings block in " + from);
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
