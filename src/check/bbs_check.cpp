// The check of a BBS folder before its run day: the settings against the host's files, and the
// running user's right to write everything the run writes. Nothing is written, nothing locked.
#include "check/bbs_check.h"

#include <cstdio>
#include <optional>
#include <set>

#include "console/io_errors.h"
#include "msgbase/message_base.h"
#include "dos/dos.h"
#include "dos/dos_path.h"
#include "os/env.h"
#include "os/replace_hint.h"
#include "term/text.h"
#include "journal/journal.h"
#include "journal/waiting_journal.h"
#include "reports/fame.h"
#include "users/user_file.h"

namespace lumi {

namespace {

class Check {
 public:
  Check(const std::string& exe, const StoredAreaBlock& area, const ExtraSettingsBlock* extra)
      : exe_(exe), s_(area.Settings), extra_(extra) {}

  std::vector<std::string> Run() {
    Folder();
    UsersFile();
    Conferences();
    Reward();
    Leechers();
    Bulletins();
    Executable();
    OwnFiles();
    Readers();
    return problems_;
  }

 private:
  void Problem(const std::string& file, const std::string& cause) { problems_.push_back(file + ": " + cause); }
  plat::Env& env() { return plat::TheEnv(); }
  bool Present(const std::string& path) { return env().Exists(path); }
  // The host path of a name in the BBS folder, in the case the folder has it.
  static std::string Here(std::string_view name) { return plat::LocalPath(name); }

  // The run creates its journal, its lock, the bulletins' new files and the executable's copy in
  // the folder, and renames them there.
  void Folder() {
    folder_cause_ = plat::CreateCause(".");
    if (!folder_cause_.empty())
      Problem(env().CurrentDir(), folder_cause_ +
                                      " (the run creates lumitor.jnl, lumitor.lck, the bulletins and "
                                      "lumitor.$ here)");
  }

  void UsersFile() {
    const std::string users = Here(kUsersFile);
    if (!Present(users)) return Problem(users, "missing; the run says \"Can't find users.dat.\"");
    if (std::string why = plat::WriteInPlaceCause(users); !why.empty()) Problem(users, why);
  }

  // The message base of each conference that a setting names.
  void Conferences() {
    std::set<int> wanted;
    if (s_.MakeMessage) wanted.insert(s_.MessageConference);
    if (s_.GiveReward && s_.WinnerMessage) wanted.insert(s_.WinnerConference);
    if (wanted.empty()) return;
    const std::string cf0 = Here("express.cf0");
    if (!Present(cf0)) return Problem(cf0, "missing; the run says \"Cannot find express.cf0.\"");
    if (std::string why = plat::ReadCause(cf0); !why.empty()) return Problem(cf0, why);
    // The run reads a short one as far as it goes, after "Disk read error.".
    plat::EntryInfo cf0_info;
    if (env().Inspect(cf0, &cf0_info) == plat::kOk && cf0_info.size < kHostConfigSize)
      return Problem(cf0, std::to_string(cf0_info.size) + " bytes, shorter than the " +
                              std::to_string(kHostConfigSize) + " the run reads; it says \"Disk read error.\"");
    for (int conference : wanted) {
      const std::string dos = ConferencePath(static_cast<uint8_t>(conference));
      const std::string which = "conference " + std::to_string(conference);
      if (dos.empty()) {
        Problem(cf0, which + " has no folder");
        continue;
      }
      std::optional<std::string> folder = plat::ResolveDosPath(dos);
      if (!folder) {
        Problem(cf0, which + ": " + plat::UnresolvedDosPathHint(dos));
        continue;
      }
      for (const char* name : {"msgbase\\headers.dat", "msgbase\\msgtext.dat"}) {
        const std::string path = plat::DosChildPath(*folder, name);
        if (!Present(path)) {
          Problem(path, "missing, the message base of " + which);
          continue;
        }
        if (std::string why = plat::WriteInPlaceCause(path); !why.empty()) {
          Problem(path, why);
          continue;
        }
        plat::EntryInfo info;
        if (std::string_view(name).ends_with("headers.dat") && env().Inspect(path, &info) == plat::kOk &&
            info.size < kMessageHeaderSize)
          Problem(path, "holds no message to take as the template of a new one");
      }
    }
  }

  // As the settings editor /C keeps them: FREE is only given.
  void Reward() {
    if (s_.GiveReward && s_.RewardTarget == "FREE" && !(s_.RewardMode == "GIVE"))
      Problem(exe_, "RewardTarget=FREE goes only with RewardMode=GIVE, as /C sets it");
  }

  void Leechers() {
    const std::string leechers = Here("leechers.dat");
    if (!Present(leechers)) return;
    if (std::string why = plat::ReadCause(leechers); !why.empty()) Problem(leechers, why);
  }

  // A bulletin that is there is replaced by rename: the rules of the folder apply to it.
  void Bulletins() {
    if (!s_.MakeFiles) return;
    for (auto [on, name] : {std::pair{s_.MakeAnsi, "lumitor.ans"}, std::pair{s_.MakeAscii, "lumitor.asc"}}) {
      const std::string path = Here(name);
      if (!on || !Present(path)) continue;
      if (std::string why = plat::ReplaceCause(path, 0); !why.empty()) Problem(path, why);
    }
  }

  // The write-back copies the executable beside itself and renames the copy over it.
  void Executable() {
    plat::EntryInfo info;
    if (env().Inspect(exe_, &info) != plat::kOk) return Problem(exe_, "cannot be examined");
    // A folder that takes no new file is named once, above.
    std::string why = plat::ReplaceCause(exe_, 0);
    const bool said = !folder_cause_.empty() && plat::FolderOf(exe_) == env().CurrentDir() &&
                      (why.starts_with("the folder is not writable") || why == folder_cause_);
    if (!why.empty() && !said) Problem(exe_, why);
    uint64_t free = 0;
    if (plat::FreeBytes(plat::FolderOf(exe_), &free) && free < info.size)
      Problem(plat::FolderOf(exe_), std::to_string(free) + " bytes free, less than the " + std::to_string(info.size) +
                                        " of the copy of lumitor that the run writes");
  }

  // The lock is opened for reading at least, and a start that finds it held refuses to run. A
  // journal that is there must be the running user's own to be undone; the next start undoes or
  // completes it before its week.
  void OwnFiles() {
    const std::string lock(plat::kLockFile);
    if (Present(lock)) {
      if (std::string why = plat::ReadCause(lock); !why.empty()) Problem(lock, why);
      if (std::string holder = LockHolderLine(lock); !holder.empty())
        Problem(lock, holder + " A run that starts now says \"" + std::string(plat::kLockedText) + "\"");
    }
    std::optional<WaitingJournal> waiting = FindWaitingJournal("");
    if (!waiting) return;
    plat::EntryInfo info;
    if (env().Inspect(waiting->path, &info) == plat::kOk && info.uid != env().UserId())
      return Problem(waiting->path, "an interrupted run's journal that belongs to another user (uid " +
                                        std::to_string(info.uid) + ")");
    Problem(waiting->path, WaitingText(*waiting) + "; the next start of lumitor " +
                               (waiting->committed ? "completes it" : "undoes it, and lumitor /F publishes its week"));
  }

  // What the run publishes is read by other accounts: the BBS's own, through the folder's group,
  // and a web server's, which is neither. A file that is there keeps its mode; a new one gets the
  // mode of every program's output. Each folder on the way must let them pass.
  void Readers() {
    std::vector<std::string> published;
    if (s_.MakeFiles) {
      if (s_.MakeAnsi) published.push_back(Here("lumitor.ans"));
      if (s_.MakeAscii) published.push_back(Here("lumitor.asc"));
    }
    if (extra_ != nullptr) {
      if (extra_->KeepHistory && extra_->MakeFame) {
        published.push_back(Here(kFameAnsiFile));
        published.push_back(Here(kFamePlainFile));
      }
      for (const auto* setting : {&extra_->WebPage, &extra_->JsonFile})
        if (setting->size() != 0) published.push_back(setting->str());
    }
    std::set<std::string> folders;
    for (const std::string& path : published) {
      const std::string name = path.substr(path.rfind('/') + 1);
      plat::EntryInfo info;
      if (env().Inspect(path, &info) == plat::kOk) {
        if (info.kind == plat::EntryKind::File)
          if (std::string who = Barred(info.mode, 04); !who.empty())
            Problem(path, who + May(who, " read it") + " (mode " + Octal(info.mode) + ", which the run keeps)");
      } else if (std::optional<uint32_t> mask = plat::CreationUmask(plat::FolderOf(path))) {
        const uint32_t mode = 0666 & ~*mask;
        if (std::string who = Barred(mode, 04); !who.empty())
          Problem(path, who + Will(who, " read it") + " (the run makes it with mode " + Octal(mode) + ", 0666 less the umask " +
                            Octal(*mask) + ")");
      }
      std::string folder = plat::FolderOf(path.starts_with('/') ? path : env().CurrentDir() + "/" + path);
      for (;;) {
        plat::EntryInfo dir;
        if (folders.insert(folder).second && env().Inspect(folder, &dir) == plat::kOk &&
            dir.kind == plat::EntryKind::Folder)
          if (std::string who = Barred(dir.mode, 01); !who.empty())
            Problem(folder, who + May(who, " pass through this folder to " + name) + " (mode " + Octal(dir.mode) + ")");
        if (folder == "/" || folder.empty()) break;
        folder = plat::FolderOf(folder);
      }
    }
  }
  // Who of the group and others lacks the permission `bit` (4 read, 1 pass) in `mode`.
  static std::string Barred(uint32_t mode, uint32_t bit) {
    const bool group = (mode & (bit << 3)) == 0, others = (mode & bit) == 0;
    return group && others ? "neither the group nor others" : group ? "the group" : others ? "others" : "";
  }
  static std::string May(const std::string& who, const std::string& what) {
    return (who.starts_with("neither") ? " may" : " may not") + what;
  }
  static std::string Will(const std::string& who, const std::string& what) {
    return (who.starts_with("neither") ? " will" : " will not") + what;
  }
  static std::string Octal(uint32_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
  }

  std::string exe_;
  const SettingsBlock& s_;
  const ExtraSettingsBlock* extra_;
  std::string folder_cause_;
  std::vector<std::string> problems_;
};

}  // namespace

std::vector<std::string> CheckBbsFolder(const std::string& exe, const StoredAreaBlock& area,
                                        const ExtraSettingsBlock* extra) {
  return Check(exe, area, extra).Run();
}

}  // namespace lumi
