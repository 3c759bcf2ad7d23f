/*
 * Parses one command line, runs the subcommand it names and returns text, error line and exit code
 * without printing anything itself. ViewMain sorts the words into a Call, finds the row in
 * kCommands, checks argument count and options against it, and only then calls the row's function.
 * Commands that work on a BBS folder run inside InFolder, which puts a FolderEnv in use while the
 * body runs and the former Env back afterwards. Bad command lines end with code 2, unreadable
 * files with 1.
 */
#include "view/view_main.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "console/io_errors.h"
#include "history/history_db.h"
#include "term/cp437.h"
#include "dos/dos.h"
#include "os/env.h"
#include "term/text.h"
#include "os/version.h"
#include "settings/stored_area.h"
#include "view/bulletin_text.h"
#include "view/escaped.h"
#include "view/folder_env.h"
#include "view/history_file.h"
#include "view/history_list.h"
#include "view/message_view.h"
#include "view/preview.h"
#include "view/top_list.h"

namespace view {

namespace {

// The words of one start: the subcommand's own arguments, and the options that apply to all.
struct Call {
  std::vector<std::string> args;
  bool color = false;  // the bulletins' colours are kept
  bool json = false;
  std::vector<std::string> span;  // --month M, --year Y or --weeks N, as given: top's span
};

struct Command {
  std::string_view name;
  std::string_view usage;  // the arguments, for --help and usage errors
  std::string_view what;   // one line for --help
  // Bounds for Call::args, which leaves out the command's name and the span words; top therefore
  // has 1 and 1. ViewMain checks them first, so a command may index args below min_args without a
  // test.
  size_t min_args;
  size_t max_args;
  bool json;  // takes --json
  ViewResult (*run)(const Call& call);
};

ViewResult Failure(int code, const std::string& line) { return {code, "", "lumitor-view: " + line + "\n"}; }

// An absolute host path for a folder named on the command line, "." and ".." folded away.
std::string AbsoluteFolder(const std::string& dir) {
  // A relative name is joined to the current folder of the Env in use, so this has to run before
  // InFolder switches it: "bbs" under /srv gives /srv/bbs.
  return plat::FoldedPath(!dir.empty() && dir[0] == '/' ? dir : plat::TheEnv().CurrentDir() + "/" + dir);
}

// Runs `body` with the BBS folder's Env in use; a reader's fatal end becomes one error line.
template <class Fn>
ViewResult InFolder(const std::string& dir, Fn body) {
  plat::Env& outer = plat::TheEnv();
  std::string folder = AbsoluteFolder(dir);
  std::vector<plat::DirEntry> entries;
  // Listing the folder up front turns a missing or unreadable one into a plain error before the
  // Env is switched; the entries themselves are not used.
  if (int code = outer.ListDir(folder, &entries); code != plat::kOk)
    return Failure(1, CannotRead(folder, code));
  // env lives in this stack frame, so the outer Env has to be in use again before the function
  // returns; both the normal and the fatal way run on to the SetEnv at the end.
  FolderEnv env(outer, folder);
  plat::SetEnv(&env);
  ViewResult r;
  try {
    r = body();
  } catch (const plat::FatalExit&) {
    // The text of a fatal end is what was written to this Env's console. Line breaks at its end
    // are cut and inner ones become spaces, because ViewResult::err is one line; the CP437 bytes
    // go out as UTF-8.
    std::string line = env.console;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    r = Failure(1, plat::Cp437ToUtf8(plat::SafeText(line)));
  }
  plat::ForgetEndedIoResult();
  plat::SetEnv(&outer);
  return r;
}

// A conference number as the settings hold one: 0 to 255.
std::optional<uint8_t> ConferenceNumber(const std::string& text) {
  // At most three digits reach stoi, so it can neither throw nor overflow. "007" gives 7, while
  // "256" and "-1" give nothing.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  int n = std::stoi(text);
  if (n > 255) return std::nullopt;
  return static_cast<uint8_t>(n);
}

// The weekly message's conference from the BBS folder's lumitor, or 1 when it has none to tell.
uint8_t DefaultConference() {
  auto exe = BoardCopy();
  lumi::StoredAreaBlock area;
  if (!exe || !ReadLumitorSettings(*exe, &area).ok()) return 1;
  return area.Settings.MessageConference;
}

plat::Status ReadBase(uint8_t conference, MessageBase* base) {
  std::string folder;
  if (plat::Status found = ConferenceFolder(conference, &folder); !found.ok()) return found;
  return ReadMessageBase(folder, base);
}

ViewResult BulletinCommand(const Call& call) {
  std::string bytes;
  if (plat::Status s = ReadWholeFile(call.args[0], &bytes); !s.ok()) return Failure(1, CannotRead(call.args[0], s.code()));
  return {0, BulletinText(bytes, call.color), ""};
}

ViewResult MessagesCommand(const Call& call) {
  return InFolder(call.args[0], [&]() -> ViewResult {
    // DefaultConference always gives a value, so the failure below is reached only when args[1]
    // exists.
    std::optional<uint8_t> conference = call.args.size() > 1 ? ConferenceNumber(call.args[1]) : DefaultConference();
    if (!conference) return Failure(2, "no conference number: " + Escaped(call.args[1]));
    MessageBase base;
    if (plat::Status read = ReadBase(*conference, &base); !read.ok()) return Failure(1, read.cause());
    return {0, ListMessages(base, *conference), ""};
  });
}

ViewResult MessageCommand(const Call& call) {
  return InFolder(call.args[0], [&]() -> ViewResult {
    std::optional<uint8_t> conference = ConferenceNumber(call.args[1]);
    if (!conference) return Failure(2, "no conference number: " + Escaped(call.args[1]));
    const std::string& number = call.args[2];
    // The length and digit tests come before stoul, which would throw on an empty or non-numeric
    // word. Nine digits fit an unsigned long, and "000" is refused because messages count from 1.
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(number) == 0)
      return Failure(2, "no message number: " + Escaped(number));
    MessageBase base;
    if (plat::Status read = ReadBase(*conference, &base); !read.ok()) return Failure(1, read.cause());
    uint64_t n = std::stoul(number);
    if (n > base.Count())
      return Failure(1, "conference " + std::to_string(*conference) + " holds " + std::to_string(base.Count()) +
                            (base.Count() == 1 ? " message" : " messages") + ", no message " + number);
    std::string shown;
    if (plat::Status read = ShowMessage(base, *conference, n, &shown); !read.ok()) return Failure(1, read.cause());
    return {0, shown, ""};
  });
}

ViewResult PreviewCommand(const Call& call) {
  return InFolder(call.args[0], [&]() -> ViewResult {
    PreviewResult p = Preview(call.color);
    // Only an error line makes this a Failure. A run that would fail comes without one and keeps
    // its text on stdout, with p.code as the exit code.
    if (!p.error.empty()) return Failure(p.code, p.error);
    return {p.code, p.text, ""};
  });
}

ViewResult HistoryCommand(const Call& call) {
  return InFolder(call.args[0], [&]() -> ViewResult {
    std::string path;
    std::vector<lumi::HistoryRun> runs;
    if (plat::Status read = ReadEveryRun(&path, &runs); !read.ok()) return Failure(1, read.cause());
    return {0, call.json ? HistoryJson(path, runs) : HistoryText(path, runs), ""};
  });
}

ViewResult TopCommand(const Call& call) {
  return InFolder(call.args[0], [&]() -> ViewResult { return TopOfSpan(call.span, call.json); });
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
    {"top", "BBSDIR SPAN", "the top tens and totals of a span of lumitor.db (--json: as JSON)", 1, 1, true,
     TopCommand},
};

std::string Help() {
  std::string out =
      "Usage: lumitor-view [--color=WHEN] [--plain] [--no-pager] [--json] [--] COMMAND ARGUMENTS...\n\nCommands:\n";
  for (const Command& c : kCommands) {
    std::string left = "  " + std::string(c.name) + " " + std::string(c.usage);
    // Pads to 26 columns so that the descriptions line up: "  message BBSDIR CONF N" is 23 long
    // and gets three spaces. A longer entry would stay as it is, with a single space after it.
    if (left.size() < 26) left.append(26 - left.size(), ' ');
    out += left + " " + std::string(c.what) + "\n";
  }
  out +=
      "\nOptions:\n"
      "  --color=WHEN             colours always, never, or auto: on a terminal unless NO_COLOR is set\n"
      "  --plain                  no colours: --color=never\n"
      "  --no-pager               straight to the terminal, not through $PAGER (less -R)\n"
      "  --json                   JSON instead of lines (history, top)\n"
      "  --month YYYY-MM, --year YYYY, --weeks N\n"
      "                           the span of top: the weeks that ran in that month or year, or the last N\n"
      "  --help                   this help\n"
      "  --version                the version\n";
  return out;
}

ViewResult Usage(const std::string& line) {
  ViewResult r = Failure(2, line + "; see lumitor-view --help");
  return r;
}

}  // namespace

ViewResult ViewMain(const std::vector<std::string>& args, const Surroundings& at) {
  Call call;
  enum class When { kAuto, kAlways, kNever } when = When::kAuto;  // the last --color or --plain counts
  bool pager = true;
  std::optional<std::string> name;
  bool options = true;  // until "--": what follows it are names, whatever they begin with
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Tested before the general options, because a span option may take the next word with it.
    // That word is taken whatever it looks like, so in --month --json the value is "--json" and
    // JSON is not switched on.
    if (options && IsSpanOption(a)) {
      call.span.push_back(a);
      if (a.find('=') == std::string::npos) {
        if (i + 1 == args.size()) return Usage(Escaped(a) + " needs a value");
        call.span.push_back(args[++i]);
      }
      continue;
    }
    // A lone "-" and an empty word count as names. The first name is the command and the later
    // ones its arguments, so options may stand before, between or after them.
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
      return {0, "lumitor-view " + std::string(plat::kVersion) + "\n", ""};
    }
    if (a == "--plain" || a == "--color=never") {
      when = When::kNever;
    } else if (a == "--color" || a == "--color=always") {
      when = When::kAlways;
    } else if (a == "--color=auto") {
      when = When::kAuto;
    } else if (a.rfind("--color=", 0) == 0) {
      return Usage("--color takes always, never or auto, not " + Escaped(a.substr(8)));
    } else if (a == "--no-pager") {
      pager = false;
    } else if (a == "--json") {
      call.json = true;
    } else {
      return Usage("unknown option " + Escaped(a));
    }
  }
  if (!name) return Usage("no command");
  call.color = when == When::kAlways || (when == When::kAuto && at.terminal && !at.no_color);
  for (const Command& c : kCommands) {
    if (c.name != *name) continue;
    if (call.args.size() < c.min_args || call.args.size() > c.max_args)
      return Usage("usage: lumitor-view " + std::string(c.name) + " " + std::string(c.usage));
    if (call.json && !c.json) return Usage(std::string(c.name) + " has no --json");
    // The span belongs to top alone, which is told by its function. A top without a span passes
    // here and gets its usage error from TopOfSpan.
    if (!call.span.empty() && c.run != TopCommand) return Usage(std::string(c.name) + " has no " + Escaped(call.span[0]));
    ViewResult r = c.run(call);
    // Results with an error line are not paged; help, version and usage errors return without
    // coming here, with page still false.
    r.page = pager && r.err.empty();
    return r;
  }
  return Usage("unknown command " + Escaped(*name));
}

}  // namespace view
