#include "os/board_write.h"

#include <vector>

#include "os/file_replace.h"
#include "term/text.h"

namespace plat {

namespace {

bool Within(const std::string& path, const std::string& folder) {
  return folder == "/" || path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

std::string BoardWritersShut(const EntryInfo& board, const EntryInfo* file, const EntryInfo& folder) {
  // Whether the entry may be written by the account class: the owner (root writes everything), the
  // group, or everyone. The folder's owner is taken to share its folder's group, as a sysop who
  // shares the BBS folder with the BBS's account through it does.
  auto owner_can = [&](const EntryInfo& e) {
    return board.uid == 0 || (e.uid == board.uid && (e.mode & 0200) != 0) ||
           (e.gid == board.gid && (e.mode & 0020) != 0) || (e.mode & 0002) != 0;
  };
  auto group_can = [&](const EntryInfo& e) { return (e.gid == board.gid && (e.mode & 0020) != 0) || (e.mode & 0002) != 0; };
  auto all_can = [&](const EntryInfo& e) { return (e.mode & 0002) != 0; };
  auto either = [&](auto can) { return (file != nullptr && can(*file)) || can(folder); };
  std::vector<std::string> shut;
  // A folder that everyone may write leaves only what everyone may change.
  if ((board.mode & 0002) != 0) return either(all_can) ? "" : "every user";
  if ((board.mode & 0200) != 0 && !either(owner_can)) shut.push_back("user " + std::to_string(board.uid));
  if ((board.mode & 0020) != 0 && !either(group_can)) shut.push_back("group " + std::to_string(board.gid));
  std::string words;
  for (const std::string& s : shut) words += (words.empty() ? "" : " and ") + s;
  return words;
}

std::string BoardMayNotWrite(const std::string& path) {
  Env& env = TheEnv();
  const std::string here = ResolvedPath(env.CurrentDir());
  // Where the file is, or would be made: a name not there yet lies in its folder as that resolves.
  EntryInfo named;
  std::string real = ResolvedPath(path);
  if (env.Inspect(path, &named) != kOk) {
    auto slash = path.rfind('/');
    real = ResolvedPath(FolderOf(path)) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
  }
  if (real.empty() || real[0] != '/') real = here + "/" + real;
  real = FoldedPath(real);
  if (Within(real, here)) return "";
  EntryInfo board, file, folder;
  if (env.Inspect(here, &board) != kOk || board.kind != EntryKind::Folder) return "";
  bool exists = env.Inspect(real, &file) == kOk;
  // A folder that is not there is not written either: its own failure says so.
  if (env.Inspect(FolderOf(real), &folder) != kOk) return "";
  std::string shut = BoardWritersShut(board, exists ? &file : nullptr, folder);
  if (shut.empty()) return "";
  return EscapedText(path) + " lies outside the BBS folder, where " + shut +
         ", who may write the BBS folder, could not change it: lumitor does not write it for them.";
}

}  // namespace plat
