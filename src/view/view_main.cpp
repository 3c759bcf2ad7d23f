#include "view/view_main.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "console/credits.h"
#include "console/io_errors.h"
#include "history/history_db.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/env.h"
#include "platform/text.h"
#include "platform/version.h"
#include "settings/stored_area.h"
#include "view/bulletin_text.h"
#include "view/escaped.h"
#include "view/folder_env.h"
#include "view/history_list.h"
#include "view/message_view.h"
#include "view/preview.h"

namespace view {

namespace {

// The words of one start: the subcommand's own arguments, and the options that apply to all.
struct Call {
  std::vector<std::string> args;
  bool plain = false;
  bool json = false;
  bool terminal = false;
};

struct Command {
  std::string_view name;
  std::string_view usage;  // the arguments, for --help and usage errors
  std::string_view what;   // one line for --help
  size_t min_args;
  size_t max_args;
  bool json;  // takes --json
  ViewResult (*run)(const Call& call);
};

ViewResult Failure(int code, const std::string& line) { return {code, "", "lumitor-view: " + line + "\n"}; }

// An absolute host path for a folder named on the command line, "." and ".." folded away.
std::string AbsoluteFolder(const std::string& dir) {
  return plat::FoldedPath(!dir.empty() && dir[0] == '/' ? dir : plat::TheEnv().CurrentDir() + "/" + dir);
}

// Runs `body` with the BBS folder's Env in use; a reader's fatal end becomes one error line.
template <class Fn>
ViewResult InFolder(const std::string& dir, Fn body) {
  plat::Env& outer = plat::TheEnv();
  std::string folder = AbsoluteFolder(dir);
  std::vector<plat::DirEntry> entries;
  if (int code = outer.ListDir(folder, &entries); code != plat::kOk)
    return Failure(1, CannotRead(folder, code));
  FolderEnv env(outer, folder);
  plat::SetEnv(&env);
  ViewResult r;
  try {
    r = body();
  } catch (const plat::FatalExit&) {
    std::string line = env.console;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    r = Failure(1, plat::Cp437ToUtf8(plat::SafeText(line)));
  }
  plat::IoResult();
  plat::SetEnv(&outer);
  return r;
}

// A conference number as the settings hold one: 0 to 255.
std::optional<uint8_t> ConferenceNumber(const std::string& text) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int n = std::stoi(text);
  if (n > 255) return std::nullopt;
  return static_cast<uint8_t>(n);
}

// The weekly message's conference from the BBS folder's lumitor, or 1 when it has none to tell.
uint8_t DefaultConference() {
  auto exe = plat::FindEntry(".", "lumitor");
  lumi::StoredAreaBlock area;
  if (!exe || ReadLumitorSettings(*exe, &area) != plat::kOk) return 1;
  return area.Settings.MessageConference;
}

ViewResult ReadBase(uint8_t conference, MessageBase* base) {
  std::string why;
  auto folder = ConferenceFolder(conference, &why);
  if (!folder || !ReadMessageBase(*folder, base, &why)) return Failure(1, why);
  return {};
}

ViewResult BulletinCommand(const Call& call) {
  std::string bytes;
  if (int code = ReadWholeFile(call.args[0], &bytes); code != plat::kOk) return Failure(1, CannotRead(call.args[0], code));
  return {0, BulletinText(bytes, call.terminal && !call.plain), ""};
}

ViewResult MessagesCommand(const Call& call) {
  return InFolder(call.args[0], [&]() -> ViewResult {
    std::optional<uint8_t> conference = call.args.size() > 1 ? ConferenceNumber(call.args[1]) : DefaultConference();
    if (!conference) return Failure(2, "no conference number: " + Escaped(call.args[1]));
    MessageBase base;
    if (ViewResult r = ReadBase(*conference, &base); !r.err.empty()) return r;
    return {0, ListMessages(base, *conference), ""};
  });
}

ViewResult MessageCommand(const Call& call) {
  return InFolder(call.args[0], [&]() -> ViewResult {
    std::optional<uint8_t> conference = ConferenceNumber(call.args[1]);
    if (!conference) return Failure(2, "no conference number: " + Escaped(call.args[1]));
    const std::string& number = call.args[2];
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(number) == 0)
      return Failure(2, "no message number: " + Escaped(number));
    MessageBase base;
    if (ViewResult r = ReadBase(*conference, &base); !r.err.empty()) return r;
    size_t n = std::stoul(number);
    if (n > base.headers.size())
      return Failure(1, "conference " + std::to_string(*conference) + " holds " + std::to_string(base.headers.size()) +
                            (base.headers.size() == 1 ? " message" : " messages") + ", no message " + number);
    return {0, ShowMessage(base, *conference, n), ""};
  });
}

ViewResult PreviewCommand(const Call& call) {
  return InFolder(call.args[0], [&]() -> ViewResult {
    PreviewResult p = Preview(call.terminal && !call.plain);
    if (!p.error.empty()) return Failure(p.code, p.error);
    return {p.code, p.text, ""};
  });
}

// Every run that the history holds, newest first. The file is opened read-only: the library then
// neither creates it nor leaves a journal of its own, and reads what the last commit left while a
// writer holds its lock; one that keeps the file to itself for longer than the library's wait is
// told as locked.
std::string ReadAllRuns(const std::string& path, std::vector<lumi::HistoryRun>* runs) {
  lumi::HistoryDb db;
  lumi::HistoryDb::Options options;
  options.read_only = true;
  if (std::string why = db.Open(path, options); !why.empty()) return why;
  int schema = 0;
  if (std::string why = db.Schema(&schema); !why.empty()) return why;
  if (schema == 0) return "";  // a file that a first run created and left before its first commit
  return db.RecentRuns(static_cast<size_t>(std::numeric_limits<int64_t>::max()), runs);
}

ViewResult HistoryCommand(const Call& call) {
  return InFolder(call.args[0], [&]() -> ViewResult {
    plat::Env& env = plat::TheEnv();
    const std::string name(lumi::kHistoryFile);
    const std::string path = env.CurrentDir() + "/" + name;
    plat::EntryInfo info;
    int code = env.Inspect(name, &info);
    if (code == plat::kFileNotFound)
      return Failure(1, "no history in " + Escaped(env.CurrentDir()) + ": " + name +
                            " is not there (lumitor keeps one with KeepHistory=yes)");
    if (code != plat::kOk) return Failure(1, CannotRead(path, code));
    if (info.kind == plat::EntryKind::Link)
      return Failure(1, Escaped(path) + " is a symbolic link; the history is read from no link");
    if (info.kind != plat::EntryKind::File) return Failure(1, Escaped(path) + " is no file");
    std::vector<lumi::HistoryRun> runs;
    if (std::string why = ReadAllRuns(path, &runs); !why.empty()) {
      // A writer that was killed in the middle of a change left its journal: only a writer puts the
      // file back, which the next weekly run (or sqlite3) does when it opens it.
      if (env.Exists(name + "-journal"))
        why += "; " + name + "-journal is there from a change that was cut short, and the next run of lumitor undoes it";
      return Failure(1, Escaped(why));
    }
    return {0, call.json ? HistoryJson(path, runs) : HistoryText(path, runs), ""};
  });
}

// One row per subcommand.
constexpr Command kCommands[] = {
    {"bulletin", "FILE", "show a bulletin (lumitor.ans or lumitor.asc) in this terminal", 1, 1, false,
     BulletinCommand},
    {"messages", "BBSDIR [CONF]", "list the messages of a conference (default: the weekly message's)", 1, 2, false,
     MessagesCommand},
    {"message", "BBSDIR CONF N", "show message N of conference CONF", 3, 3, false, MessageCommand},
    {"preview", "BBSDIR", "show what a weekly run would publish now, writing nothing", 1, 1, false, PreviewCommand},
    {"history", "BBSDIR", "list the weekly runs in lumitor.db, newest first (--json: as JSON)", 1, 1, true,
     HistoryCommand},
};

std::string Help() {
  std::string out = "Usage: lumitor-view [--plain] [--json] [--] COMMAND ARGUMENTS...\n\nCommands:\n";
  for (const Command& c : kCommands) {
    std::string left = "  " + std::string(c.name) + " " + std::string(c.usage);
    if (left.size() < 26) left.append(26 - left.size(), ' ');
    out += left + " " + std::string(c.what) + "\n";
  }
  out +=
      "\nOptions:\n"
      "  --plain                  no colours, as when stdout is no terminal\n"
      "  --json                   JSON instead of lines (history)\n"
      "  --help                   this help\n"
      "  --version                the version\n";
  return out;
}

ViewResult Usage(const std::string& line) {
  ViewResult r = Failure(2, line + "; see lumitor-view --help");
  return r;
}

}  // namespace

ViewResult ViewMain(const std::vector<std::string>& args, bool terminal) {
  Call call;
  call.terminal = terminal;
  std::optional<std::string> name;
  bool options = true;  // until "--": what follows it are names, whatever they begin with
  for (const std::string& a : args) {
    if (!options || a.size() <= 1 || a[0] != '-') {
      if (!name) {
        name = a;
      } else {
        call.args.push_back(a);
      }
      continue;
    }
    if (a == "--") {
      options = false;
      continue;
    }
    if (a == "--help" || a == "-h") return {0, Help(), ""};
    if (a == "--version") {
      lumi::SetCreditTexts();
      return {0, "lumitor-view " + std::string(plat::kVersion) + "\n", ""};
    }
    if (a == "--plain") {
      call.plain = true;
    } else if (a == "--json") {
      call.json = true;
    } else {
      return Usage("unknown option " + Escaped(a));
    }
  }
  if (!name) return Usage("no command");
  for (const Command& c : kCommands) {
    if (c.name != *name) continue;
    if (call.args.size() < c.min_args || call.args.size() > c.max_args)
      return Usage("usage: lumitor-view " + std::string(c.name) + " " + std::string(c.usage));
    if (call.json && !c.json) return Usage(std::string(c.name) + " has no --json");
    return c.run(call);
  }
  return Usage("unknown command " + Escaped(*name));
}

}  // namespace view
