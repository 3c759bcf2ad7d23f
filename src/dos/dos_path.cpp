#include "dos/dos_path.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "term/cp437.h"
#include "dos/dos.h"
#include "os/env.h"
#include "term/text.h"

namespace plat {

namespace {

enum class Kind {
  kHost,           // /srv/bbs/conf2
  kRelative,       // CONF2
  kDriveRooted,    // C:\BBS\CONF2
  kDriveRelative,  // C:CONF2, in the current folder of drive C
  kCurrentRooted,  // \BBS\CONF2
};

struct DosPath {
  Kind kind = Kind::kRelative;
  char drive = 0;  // upper case
  std::vector<std::string> components;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::vector<std::string> SplitComponents(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && !IsSeparator(text[j])) ++j;
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

DosPath Parse(std::string_view text) {
  DosPath p;
  if (!text.empty() && text[0] == '/') {
    p.kind = Kind::kHost;
    return p;
  }
  std::string_view rest = text;
  if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
    p.drive = UpperAscii(text[0]);
    rest = text.substr(2);
    p.kind = !rest.empty() && IsSeparator(rest[0]) ? Kind::kDriveRooted : Kind::kDriveRelative;
  } else if (!text.empty() && IsSeparator(text[0])) {
    p.kind = Kind::kCurrentRooted;
  }
  p.components = SplitComponents(rest);
  return p;
}

std::string Join(const std::string& dir, std::string_view name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

std::string Parent(const std::string& dir) {
  auto slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return dir.substr(0, slash);
}

// A host folder without a trailing slash; a relative one is taken from the current folder.
std::string NormalFolder(std::string folder, const std::string& cwd) {
  if (folder.empty() || folder[0] != '/') folder = folder.empty() ? cwd : Join(cwd, folder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool IsWithin(const std::string& path, const std::string& folder) {
  return folder == "/" || path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                             path[folder.size()] == '/');
}

// The entry of `dir` that a DOS component names: the exact name first, else the first name in
// sorted order that matches without regard to case (as given, or with its CP437 letters in UTF-8).
// As in DOS, "." stays and ".." goes up, but never above `root`, the root of the drive.
// A ".." that would climb above the root of its drive sets *climbed: the path is refused, not taken
// as DOS would take it, since it names a folder of this machine outside the drive.
std::optional<std::string> Child(const std::string& root, const std::string& dir, const std::string& component,
                                 bool* climbed = nullptr) {
  if (component == ".") return dir;
  if (component == "..") {
    if (dir == root && climbed) *climbed = true;
    return dir == root ? dir : Parent(dir);
  }
  auto entry = FindEntry(dir, component, Cp437ToUtf8(component));
  if (!entry) return std::nullopt;
  return Join(dir, *entry);
}

// The components taken from `dir`, a folder at or below `root`, the root folder of the drive.
std::optional<std::string> Walk(const std::string& root, std::string dir, const std::vector<std::string>& components,
                                bool* climbed) {
  if (!TheEnv().Exists(dir)) return std::nullopt;
  for (const std::string& c : components) {
    auto next = Child(root, dir, c, climbed);
    if (!next) return std::nullopt;
    dir = *next;
  }
  return dir;
}

// The nearest folder at or above the current one under which the components exist: that folder
// stands for the drive's root. A bare drive root names no folder that could be found this way.
std::optional<std::string> WalkFromAncestors(const std::string& cwd, const std::vector<std::string>& components,
                                             bool* climbed) {
  if (components.empty()) return std::nullopt;
  std::string dir = cwd;
  for (;;) {
    if (climbed) *climbed = false;
    if (auto found = Walk(dir, dir, components, climbed)) return found;
    if (dir == "/") return std::nullopt;
    dir = Parent(dir);
  }
}

std::optional<std::string> MappedDrive(char letter, const std::string& cwd) {
  auto folder = TheEnv().DriveFolder(letter);
  if (!folder) return std::nullopt;
  return NormalFolder(*folder, cwd);
}

// The mapped drive whose folder holds the current folder (the deepest one), if any.
std::optional<std::pair<char, std::string>> CurrentDrive(const std::string& cwd) {
  std::optional<std::pair<char, std::string>> best;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    auto folder = MappedDrive(letter, cwd);
    if (folder && IsWithin(cwd, *folder) && (!best || folder->size() > best->second.size())) best.emplace(letter, *folder);
  }
  return best;
}


// Whether any drive letter is mapped to a host folder.
bool AnyDriveMapped(const std::string& cwd) {
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (MappedDrive(letter, cwd)) return true;
  return false;
}

bool OnAMappedDrive(const std::string& path, const std::string& cwd) {
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (auto folder = MappedDrive(letter, cwd); folder && IsWithin(path, *folder)) return true;
  return false;
}

// Sets *climbed when the path climbs above the root of its drive (see Child).
std::optional<std::string> Resolve(std::string_view dos_path, bool* climbed = nullptr);

}  // namespace

std::string DosPathRefusal(std::string_view dos_path) {
  if (dos_path.empty()) return "";
  const std::string shown = "The folder " + SafeText(dos_path) + " in express.cf0 ";
  DosPath p = Parse(dos_path);
  if (p.kind == Kind::kHost) return shown + "is no DOS path; lumitor takes only folders on the BBS's DOS drives.";
  bool climbed = false;
  auto found = Resolve(dos_path, &climbed);
  if (climbed) return shown + "climbs above the root of its drive; lumitor does not leave the drive.";
  std::string cwd = NormalFolder(TheEnv().CurrentDir(), "/");
  if (found && AnyDriveMapped(cwd) && !OnAMappedDrive(*found, cwd))
    return shown + "lies on no drive that a LUMITOR_DRIVE_ variable maps; lumitor does not leave those drives.";
  return "";
}

std::optional<std::string> ResolveDosPath(std::string_view dos_path) {
  if (!DosPathRefusal(dos_path).empty()) return std::nullopt;
  return Resolve(dos_path);
}

namespace {

std::optional<std::string> Resolve(std::string_view dos_path, bool* climbed) {
  if (dos_path.empty()) return std::nullopt;
  Env& env = TheEnv();
  std::string cwd = NormalFolder(env.CurrentDir(), "/");
  DosPath p = Parse(dos_path);
  // The root of the drive that the current folder lies on: a mapped drive's folder, else the host's
  // root, since nothing tells where an unmapped drive begins.
  auto current_root = [&cwd] {
    auto drive = CurrentDrive(cwd);
    return drive ? drive->second : std::string("/");
  };
  switch (p.kind) {
    case Kind::kHost: {
      std::string host(dos_path);
      return env.Exists(host) ? std::optional<std::string>(host) : std::nullopt;
    }
    case Kind::kRelative:
      return Walk(current_root(), cwd, p.components, climbed);
    case Kind::kDriveRooted:
      if (auto root = MappedDrive(p.drive, cwd)) return Walk(*root, *root, p.components, climbed);
      return WalkFromAncestors(cwd, p.components, climbed);
    case Kind::kDriveRelative:
      // The drive's current folder is the current folder when that lies on the drive.
      if (auto root = MappedDrive(p.drive, cwd)) {
        if (!IsWithin(cwd, *root)) return Walk(*root, *root, p.components, climbed);
        return Walk(*root, cwd, p.components, climbed);
      }
      return Walk(current_root(), cwd, p.components, climbed);
    case Kind::kCurrentRooted:
      if (auto drive = CurrentDrive(cwd)) return Walk(drive->second, drive->second, p.components, climbed);
      return WalkFromAncestors(cwd, p.components, climbed);
  }
  return std::nullopt;
}

}  // namespace

std::string DosChildPath(const std::string& host_folder, std::string_view rest) {
  std::string dir = host_folder;
  std::vector<std::string> components = SplitComponents(rest);
  for (size_t i = 0; i < components.size(); ++i) {
    auto next = Child(host_folder, dir, components[i]);
    if (!next) {
      for (size_t j = i; j < components.size(); ++j) dir = Join(dir, components[j]);
      return dir;
    }
    dir = *next;
  }
  return dir;
}

std::string UnresolvedDosPathHint(std::string_view dos_path) {
  if (dos_path.empty()) return "The conference has no folder in express.cf0.";
  if (std::string refusal = DosPathRefusal(dos_path); !refusal.empty()) return refusal;
  Env& env = TheEnv();
  std::string cwd = NormalFolder(env.CurrentDir(), "/");
  std::string shown = "Folder " + SafeText(dos_path) + " not found";
  DosPath p = Parse(dos_path);
  switch (p.kind) {
    case Kind::kHost:
      return shown + ".";
    case Kind::kRelative:
      return shown + " in " + cwd + ".";
    case Kind::kDriveRooted:
    case Kind::kDriveRelative: {
      std::string var = std::string("LUMITOR_DRIVE_") + p.drive;
      if (auto root = MappedDrive(p.drive, cwd)) return shown + " on drive " + p.drive + ": = " + *root + " (" + var + ").";
      return shown + " at or above " + cwd + "; map drive " + p.drive + ": with " + var + "=<host folder>.";
    }
    case Kind::kCurrentRooted:
      if (auto drive = CurrentDrive(cwd))
        return shown + " on the current drive " + drive->first + ": = " + drive->second + " (LUMITOR_DRIVE_" +
               drive->first + ").";
      return shown + " at or above " + cwd + "; map the current drive with LUMITOR_DRIVE_<letter>=<host folder>.";
  }
  return shown + ".";
}

namespace {

// Whether a file name (no folder) is a DOS 8.3 name: one to eight characters, and at most one dot
// with up to three behind it, of letters, digits and the marks DOS allows.
bool DosName(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view stem = name.substr(0, dot), ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  auto valid = [](std::string_view part) {
    for (char c : part)
      if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("!#$%&'()-@^_`{}~").find(c) == std::string_view::npos)
        return false;
    return true;
  };
  return !stem.empty() && stem.size() <= 8 && ext.size() <= 3 && valid(stem) && valid(ext) &&
         (dot == std::string_view::npos || dot + 1 < name.size() || ext.empty());
}

std::string SideName(const std::string& target, char mark, const char* legacy) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string name = target.substr(folder.size());
  if (!DosName(name)) return target + legacy;
  const size_t dot = name.find('.');
  const std::string stem = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1, 2);
  return folder + stem + "." + mark + ext;
}

}  // namespace

std::string StagedNewPath(const std::string& target) { return SideName(target, '$', ".new"); }
std::string StagedOldPath(const std::string& target) { return SideName(target, '~', ".old"); }
std::string LegacyNewPath(const std::string& target) { return target + ".new"; }
std::string LegacyOldPath(const std::string& target) { return target + ".old"; }

}  // namespace plat
