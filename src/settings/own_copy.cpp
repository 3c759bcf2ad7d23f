/*
 * Names the folder of a board's own copy and decides whether a copy may run. CopyRefusal first has
 * ExposedOnTheWay walk the path from the root down, with Exposed judging owner and mode of each
 * entry, and only then compares the folders. The message text also carries control: the suffix
 * that ExposedOnTheWay adds tells CopyRefusal which ending to give its refusal.
 */
#include "settings/own_copy.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "term/text.h"

namespace lumi {

namespace {

// Fills four digits from the right, three bits each, so 01777 gives "1777"; higher bits are
// dropped.
std::string Octal(uint32_t mode) {
  std::string text = "0000";
  for (int i = 3; i >= 0; --i, mode >>= 3) text[static_cast<size_t>(i)] = static_cast<char>('0' + (mode & 7));
  return text;
}

// Why another account could change the entry at `path`, or empty.
std::string Exposed(const plat::EntryInfo& e, const std::string& path, uint32_t me) {
  if (e.kind == plat::EntryKind::Link) return path + " is a symbolic link";
  if (e.uid != me && e.uid != 0) return path + " belongs to another account (uid " + std::to_string(e.uid) + ")";
  // In a sticky folder of the running account or root, nobody else may rename or remove what is
  // not theirs: the folder below it, or the copy, stays the running account's.
  const bool sticky = e.kind == plat::EntryKind::Folder && (e.mode & 01000) != 0;
  // The write bits of group (020) and others (002): 0755 leaves 0, 0775 leaves 020, 0777 leaves
  // 022.
  const uint32_t shared = e.mode & 022;
  if (shared == 0 || sticky) return "";
  const char* who = shared == 022 ? "its group and others" : shared == 020 ? "its group" : "others";
  return path + " may be written by " + who + " (mode " + Octal(e.mode & 07777) + ")";
}

}  // namespace

// CopyRefusal looks for this exact text at the end of a cause, so nothing may be appended after it
// in ExposedOnTheWay.
constexpr const char* kMayChange = ", so that another account could change it";

std::string StateRoot() {
  const char* root = std::getenv("LUMITOR_STATE_DIR");
  return root != nullptr && *root != '\0' ? std::string(root) : std::string("/var/lib/lumitor");
}

// A "-" inside a part is escaped while the one between parts is not, so "/a/b" gives "a-b" and
// "/a-b" gives "a\x2db": two boards never share a name by that.
std::string EscapedPath(std::string_view absolute) {
  // The path as systemd simplifies it: no empty parts, no "." parts, no slash at either end.
  std::vector<std::string_view> parts;
  for (size_t i = 0; i <= absolute.size();) {
    size_t end = absolute.find('/', i);
    if (end == std::string_view::npos) end = absolute.size();
    std::string_view part = absolute.substr(i, end - i);
    if (!part.empty() && part != ".") parts.push_back(part);
    i = end + 1;
  }
  if (parts.empty()) return "-";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t p = 0; p < parts.size(); ++p) {
    if (p > 0) out += '-';
    for (size_t i = 0; i < parts[p].size(); ++i) {
      // Unsigned, because a byte above 127 would otherwise be negative where char is signed and
      // index outside kHex.
      const auto c = static_cast<unsigned char>(parts[p][i]);
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                         c == '_' || (c == '.' && !(p == 0 && i == 0));
      if (plain) {
        out += static_cast<char>(c);
      } else {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out;
}

std::string StateCopyPath(const std::string& board) { return StateRoot() + "/" + EscapedPath(board) + "/lumitor"; }

plat::Status ExposedOnTheWay(plat::Env& env, const std::string& path, plat::EntryKind kind) {
  if (path.empty() || path[0] != '/') return plat::Refused(path + " is no absolute path");
  const uint32_t me = env.UserId();
  // "/", then each folder on the way, then the entry itself.
  std::vector<std::string> steps{"/"};
  for (size_t i = 1; i <= path.size();) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    const std::string_view part = std::string_view(path).substr(i, end - i);
    // Without such parts, the parent of each step is the step before it, so the walk covers the
    // whole way.
    if (part == "." || part == "..")
      return plat::Refused(path + " is no plain path (it holds " + std::string(part) + ")");
    // The step is the whole prefix, so "/srv/bbs" adds "/srv" and "/srv/bbs"; doubled or trailing
    // slashes add nothing.
    if (end > i) steps.push_back(path.substr(0, end));
    i = end + 1;
  }
  for (size_t i = 0; i < steps.size(); ++i) {
    plat::EntryInfo e;
    // The code of the failed look is passed on, and without kMayChange: a missing entry is not
    // reported as exposed.
    if (int code = env.Inspect(steps[i], &e); code != plat::kOk) return plat::Status(code, steps[i] + " cannot be looked at");
    // Tested before the kind, so that a link is named as a link and not as a wrong kind of entry.
    if (std::string why = Exposed(e, steps[i], me); !why.empty()) return plat::Refused(why + kMayChange);
    const plat::EntryKind wanted = i + 1 == steps.size() ? kind : plat::EntryKind::Folder;
    if (e.kind != wanted)
      return plat::Refused(steps[i] + (wanted == plat::EntryKind::File ? " is no plain file" : " is no folder"));
  }
  return {};
}

plat::Status CopyRefusal(plat::Env& env, const std::string& exe, const std::string& board, const std::string& here) {
  const std::string refused = "Refused to run " + exe + ": ";
  if (plat::Status exposed = ExposedOnTheWay(env, exe, plat::EntryKind::File); !exposed.ok()) {
    const std::string& why = exposed.cause();
    return plat::Status(exposed.code(), refused + why +
                                            (why.ends_with(kMayChange) ? "; lumitor-settings install " + here +
                                                                             " puts the board's copy where only its "
                                                                             "sysop can."
                                                                       : "."));
  }
  if (board.empty()) {
    // Without a BoardFolder the copy's own location stands in for it.
    if (plat::FolderOf(exe) == here) return {};
    return plat::Refused(refused + "it names no board folder (BoardFolder is empty) and lies outside " + here +
                         "; lumitor-settings install " + here + " gives this board a copy of its own.");
  }
  // Compared as text, so both must be spelled alike; a trailing slash on one makes them differ.
  if (board == here) return {};
  return plat::Refused(refused + "it is the lumitor of the board in " + board + ", not of " + here +
                       "; start it there: lumitor-settings run " + board + ".");
}

}  // namespace lumi
