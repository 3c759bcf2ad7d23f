// lumitor-settings: shows and changes the settings stored in a lumitor executable, carries them
// from one executable into another, and installs or upgrades the lumitor of a BBS folder.
//   lumitor-settings show LUMITOR
//   lumitor-settings set LUMITOR Name=Value...
//   lumitor-settings copy FROM TO
//   lumitor-settings install BBSDIR [TEMPLATE]
// It never runs any part of the weekly run and touches no file of the BBS but the executable.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/file_replace.h"
#include "platform/posix_env.h"
#include "platform/text.h"
#include "settings/settings_text.h"
#include "settings/stored_file.h"

#ifndef LUMITOR_TEMPLATE
#define LUMITOR_TEMPLATE "/usr/local/lib/lumitor/lumitor"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: lumitor-settings show LUMITOR\n"
    "       lumitor-settings set LUMITOR Name=Value...\n"
    "       lumitor-settings copy FROM TO\n"
    "       lumitor-settings install BBSDIR [TEMPLATE]\n";

// A refusal: the message goes to standard error, the program ends with exit code 1.
struct Refused {
  std::string message;
};

// Every command that writes an executable first calls this with the folder that holds it, and
// holds the BBS's lock from here to its end, so it never writes while lumitor runs there. A folder
// where no lock file can be made is not refused here: writing the executable there fails on its own.
void LockBbsFolder(const std::string& folder) {
  plat::Handle lock = -1;
  int code = plat::LockFile(folder + "/" + std::string(plat::kLockFile), &lock);
  if (code == plat::kAccessDenied) throw Refused{std::string(plat::kLockedText)};
  // The descriptor stays open, and the lock held, until the program ends.
}

struct Executable {
  std::string path;
  std::string bytes;
  plat::FileFacts facts;
  lumi::StoredAreaBlock area{};
  // An older lumitor has no extra settings.
  bool has_extra = false;
  lumi::ExtraSettingsBlock extra = lumi::DefaultExtraSettings;
};

Executable Load(const std::string& path) {
  Executable e;
  e.path = path;
  if (std::string why = plat::ReadWholeFile(path, &e.bytes, &e.facts); !why.empty()) throw Refused{why};
  if (lumi::ReadStoredArea(e.bytes, &e.area) != 0)
    throw Refused{path + " is not a lumitor executable (it has no settings section)"};
  e.has_extra = lumi::ReadExtraSettings(e.bytes, &e.extra) == 0;
  return e;
}

void Save(Executable& e, const plat::FileFacts& as) {
  if (lumi::WriteStoredArea(e.bytes, e.area) != 0 || (e.has_extra && lumi::WriteExtraSettings(e.bytes, e.extra) != 0))
    throw Refused{e.path + " is not a lumitor executable"};
  if (std::string why = plat::ReplaceFile(e.path, e.bytes, as); !why.empty()) throw Refused{why};
}

int Show(const std::string& path) {
  Executable e = Load(path);
  std::string out;
  for (const std::string& line : lumi::SettingsLines(e.area, e.has_extra ? &e.extra : nullptr)) out += line + "\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

int Set(const std::string& path, const std::vector<std::string>& assignments) {
  LockBbsFolder(plat::FolderOf(path));
  Executable e = Load(path);
  if (std::string why = lumi::ApplySettings(e.area, e.has_extra ? &e.extra : nullptr, assignments); !why.empty()) throw Refused{why};
  Save(e, e.facts);
  return 0;
}

// The settings block, the last run date and the extra settings; the reserved bytes stay as the
// target has them. From an older lumitor the target keeps the extra settings it has.
void CarryOver(const Executable& from, Executable& to) {
  to.area.LastRunDate = from.area.LastRunDate;
  to.area.Settings = from.area.Settings;
  if (from.has_extra) lumi::CarryOverExtra(from.extra, to.extra);
}

int Copy(const std::string& from, const std::string& to) {
  LockBbsFolder(plat::FolderOf(to));
  Executable source = Load(from);
  Executable target = Load(to);
  CarryOver(source, target);
  Save(target, target.facts);
  return 0;
}

std::string DefaultTemplate() {
  // Beside an installed lumitor-settings first, so that a relocated tree finds its own template.
  std::string self = plat::OwnExecutable();
  if (!self.empty()) {
    std::string beside = plat::FolderOf(plat::FolderOf(self)) + "/lib/lumitor/lumitor";
    bool exists = false;
    plat::FileFacts facts;
    if (plat::PathFacts(beside, &facts, &exists).empty() && exists) return beside;
  }
  return LUMITOR_TEMPLATE;
}

int Install(const std::string& folder, std::string template_path) {
  plat::FileFacts dir;
  bool exists = false;
  if (std::string why = plat::PathFacts(folder, &dir, &exists); !why.empty()) throw Refused{why};
  if (!exists || !dir.directory) throw Refused{"no such folder: " + folder};
  const std::string target = (folder.ends_with('/') ? folder : folder + "/") + "lumitor";
  LockBbsFolder(folder);
  if (template_path.empty()) template_path = DefaultTemplate();
  Executable fresh = Load(template_path);
  fresh.path = target;
  plat::FileFacts as{dir.uid, dir.gid, 0755, false};
  plat::FileFacts old;
  if (std::string why = plat::PathFacts(target, &old, &exists); !why.empty()) throw Refused{why};
  if (exists) {
    // An upgrade: the settings and the last run date of the lumitor there go on in the new one.
    Executable previous = Load(target);
    CarryOver(previous, fresh);
    as.mode = previous.facts.mode;
  }
  Save(fresh, as);
  std::printf("Installed %s%s.\n", target.c_str(), exists ? ", keeping its settings and last run date" : "");
  return 0;
}

int Main(const std::vector<std::string>& args) {
  const std::string command = args.empty() ? "" : args[0];
  if (command == "-h" || command == "--help") return std::fputs(kUsage, stdout), 0;
  if (command == "--version") return std::puts("lumitor-settings 3.0"), 0;
  if (command == "show" && args.size() == 2) return Show(args[1]);
  if (command == "set" && args.size() >= 3) return Set(args[1], {args.begin() + 2, args.end()});
  if (command == "copy" && args.size() == 3) return Copy(args[1], args[2]);
  if (command == "install" && (args.size() == 2 || args.size() == 3))
    return Install(args[1], args.size() == 3 ? args[2] : "");
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  plat::ReopenClosedStandardDescriptors();
  try {
    return Main(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const Refused& r) {
    std::fprintf(stderr, "lumitor-settings: %s\n", r.message.c_str());
    return 1;
  }
}
