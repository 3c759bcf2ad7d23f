// The real lumitor in a temporary BBS folder: /C and /W driven by piped keys, and /C on a
// pseudo-terminal, whose output goes through a terminal model.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "lumitor_copy.h"
#include "settings/stored_area.h"
#include "users/user_file.h"
#include "vterm_view.h"

namespace {

namespace fs = std::filesystem;

// A folder with three users and a conference, and a copy of lumitor.
struct Bbs : fixture::TempBbs {
  fs::path dir;
  Bbs() : fixture::TempBbs(LUMITOR_BIN), dir(fixture::TempBbs::dir) {
    Write("users.dat", fixture::UsersDat({
                           {"Anna Berg", "Oslo", 9000, 5000, 1000, 2000},
                           {"Bo Ek", "Lund", 100, 200, 300, 50},
                           {"Cid", "Ume", 7, 8, 7, 8},
                       }));
    Write("express.cf0", fixture::ExpressCf0({{2, "CONF2"}}));
  }
  std::string Exe() const { return fixture::ReadFile(dir / "lumitor"); }
};

// On the real clock, by the name in the folder.
fixture::RunOptions Options() {
  fixture::RunOptions o;
  o.when = "";
  o.program = "./lumitor";
  return o;
}

struct Result {
  std::string out;
  int code = -1;
};

// Runs the copy with the keys on a pipe and stdout on another; no terminal anywhere. With `midway`,
// the keys go in two parts: `midway` runs once the screen after each key of the first part is out,
// and then `more` follows.
Result RunPiped(const Bbs& bbs, const std::string& arg, const std::string& keys,
                const std::function<void()>& midway = {}, const std::string& more = "") {
  fixture::RunOptions o = Options();
  o.keys = keys;
  fixture::Process p = bbs.Start({arg}, o);
  if (midway) {
    auto screens = [&p] {
      size_t count = 0;
      const std::string& out = p.output();
      for (size_t at = out.find("\n\f\n"); at != std::string::npos; at = out.find("\n\f\n", at + 1)) ++count;
      return count;
    };
    while (screens() < keys.size() + 1 && !p.OutputEnded()) p.Read(1000);
    midway();
    p.Send(more);
  }
  fixture::RunResult r = p.Finish();
  return {r.output, r.exit_code};
}

// The screens that the output holds, each 25 rows followed by a form-feed line.
std::vector<std::vector<std::string>> Frames(const std::string& out, std::string* before) {
  std::vector<std::vector<std::string>> frames;
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < out.size()) {
    size_t nl = out.find('\n', i);
    if (nl == std::string::npos) nl = out.size();
    lines.push_back(out.substr(i, nl - i));
    i = nl + 1;
  }
  size_t first = 0;
  for (size_t k = 25; k < lines.size(); ++k) {
    if (lines[k] != "\f") continue;
    if (frames.empty()) {
      first = k - 25;
      before->clear();
      for (size_t j = 0; j < first; ++j) *before += lines[j] + "\n";
    }
    frames.emplace_back(lines.begin() + static_cast<long>(k - 25), lines.begin() + static_cast<long>(k));
  }
  return frames;
}

// Where the stored area's initial values lie in the executable: every place that holds the bytes
// of a newly built one (the live area and the copy of its defaults).
std::vector<size_t> AreaOffsets(const std::string& exe) {
  std::string area(reinterpret_cast<const char*>(&lumi::DefaultStoredArea), sizeof lumi::DefaultStoredArea);
  std::vector<size_t> at;
  for (size_t p = exe.find(area); p != std::string::npos; p = exe.find(area, p + 1)) at.push_back(p);
  return at;
}

// The executable after a save: exactly one of the places holds `want`, nothing else changed.
void ExpectSaved(const std::string& before, const std::string& after, const lumi::StoredAreaBlock& want) {
  ASSERT_EQ(before.size(), after.size());
  std::string want_bytes(reinterpret_cast<const char*>(&want), sizeof want);
  int found = 0;
  for (size_t off : AreaOffsets(before)) {
    if (after.compare(off, want_bytes.size(), want_bytes) != 0) continue;
    ++found;
    std::string patched = before;
    patched.replace(off, want_bytes.size(), want_bytes);
    EXPECT_TRUE(patched == after) << "bytes outside the settings block changed";
  }
  EXPECT_EQ(found, 1);
}

std::string Help(std::string line, int row) {
  const char* help[] = {"\u25A0 S   = Save configuration", "\u25A0 ESC = Quit without save",
                        "\u25A0 Q   = Quit without save"};
  line.resize(52, ' ');
  return line + help[row - 1];
}

TEST(ScreensEndToEnd, PipedKeysChangeAndSaveTheSettings) {
  Bbs bbs;
  std::string before = bbs.Exe();
  ASSERT_FALSE(AreaOffsets(before).empty());
  Result r = RunPiped(bbs, "/C", "WsQ");
  EXPECT_EQ(r.code, 0);
  std::string head;
  auto frames = Frames(r.out, &head);
  // One screen before each of the three keys, whether or not the key changed it.
  ASSERT_EQ(frames.size(), 3u) << r.out;
  EXPECT_EQ(frames[2], frames[1]);
  EXPECT_NE(head.find("\u25A0 Change configuration.\n"), std::string::npos) << head;
  EXPECT_EQ(frames[0][0], Help("W. Run day       : MONDAY", 1));
  EXPECT_EQ(frames[1][0], Help("W. Run day       : TUESDAY", 1));
  EXPECT_EQ(frames[1][1], Help("1. Make messasge : Yes", 2));
  EXPECT_EQ(frames[1][13], "L. Show      : Both Uploaders & Downloaders");
  lumi::StoredAreaBlock want = lumi::DefaultStoredArea;
  want.Settings.RunDay = 2;
  ExpectSaved(before, bbs.Exe(), want);

  // The next start begins with the saved values.
  Result again = RunPiped(bbs, "/c", "q");
  EXPECT_EQ(again.code, 0);
  auto next = Frames(again.out, &head);
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next[0][0], Help("W. Run day       : TUESDAY", 1));
}

TEST(ScreensEndToEnd, QuittingWithoutSaveLeavesTheExecutableAlone) {
  Bbs bbs;
  std::string before = bbs.Exe();
  for (const char* keys : {"1BWq", "1BW\x1b", "1BWQ", "1BW"}) {
    Result r = RunPiped(bbs, "/C", keys);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(bbs.Exe() == before) << keys;
  }
}

TEST(ScreensEndToEnd, TheHiddenToggleTurnsScreenOutputOff) {
  Bbs bbs;
  std::string before = bbs.Exe();
  Result r = RunPiped(bbs, "/C", std::string("\0AKQZ", 5) + "xS");
  EXPECT_EQ(r.code, 0);
  std::string head;
  auto frames = Frames(r.out, &head);
  bool shown = false;
  for (auto& f : frames) shown |= f[9] == "You have now DISABLED almost every output to the screen.";
  EXPECT_TRUE(shown);
  lumi::StoredAreaBlock want = lumi::DefaultStoredArea;
  want.Settings.ScreenOutput = 0;
  ExpectSaved(before, bbs.Exe(), want);
  // No more credits.
  Result help = RunPiped(bbs, "/?", "");
  EXPECT_EQ(help.out.rfind("\nSyntax : Lumitor.exe [options]\n", 0), 0u) << help.out;
}

TEST(ScreensEndToEnd, TheWeekEditorSavesTheShownRecord) {
  Bbs bbs;
  std::string users = fixture::ReadFile(bbs.dir / "users.dat");
  Result r = RunPiped(bbs, "/W", "2\b\b\b\b5000000\rS+3\b\b\b\b99999999999\rs+-Q");
  EXPECT_EQ(r.code, 0);
  std::string head;
  auto frames = Frames(r.out, &head);
  ASSERT_FALSE(frames.empty());
  EXPECT_NE(head.find("\u25A0 Change Week uploads and downloads\n"), std::string::npos);
  EXPECT_EQ(frames[0][0], "User number     : 1");
  EXPECT_EQ(frames[0][2], "2. WeekUpload   : 8000");
  EXPECT_EQ(frames.back()[0], "User number     : 2");
  EXPECT_EQ(frames.back()[1], "1. Name         : Bo Ek");
  EXPECT_EQ(frames.back()[3], "3. WeekDownload : 0");
  std::string after = fixture::ReadFile(bbs.dir / "users.dat");
  EXPECT_EQ(fixture::Le32(after, lumi::user::WeekUploadBase), 9000 - 5000000);
  EXPECT_EQ(fixture::Le32(after, 319 + lumi::user::WeekDownloadBase), 200);
  // Nothing else changed.
  std::string want = users;
  std::memcpy(want.data() + lumi::user::WeekUploadBase, after.data() + lumi::user::WeekUploadBase, 4);
  std::memcpy(want.data() + 319 + lumi::user::WeekDownloadBase, after.data() + 319 + lumi::user::WeekDownloadBase, 4);
  EXPECT_TRUE(want == after);
}

// The settings are written into a copy beside the program, which is then renamed over it.
TEST(ScreensEndToEnd, EverySaveOfOneSessionLandsInTheProgram) {
  Bbs bbs;
  std::string before = bbs.Exe();
  Result r = RunPiped(bbs, "/C", "WsWsq");
  EXPECT_EQ(r.code, 0) << r.out;
  lumi::StoredAreaBlock want = lumi::DefaultStoredArea;
  want.Settings.RunDay = 3;
  ExpectSaved(before, bbs.Exe(), want);
  EXPECT_FALSE(fs::exists(bbs.dir / "lumitor.saving"));
}

// A new build installed while /C runs keeps its own settings in other places: the save must leave it
// alone, say so, and write nothing anywhere.
TEST(ScreensEndToEnd, ASaveAfterANewBuildWasInstalledWritesNothing) {
  Bbs bbs;
  const fs::path exe = bbs.dir / "lumitor";
  std::string installed;
  Result r = RunPiped(
      bbs, "/C", "W",
      [&] {
        // As an installer does it: the new file beside the old one, then renamed over it.
        fixture::InstallLumitor(LUMITOR_BIN, (bbs.dir / "lumitor.new").string(), fixture::QuietSettings());
        fs::rename(bbs.dir / "lumitor.new", exe);
        installed = bbs.Exe();
      },
      "S");
  EXPECT_EQ(r.code, 5);
  EXPECT_NE(r.out.find("Terminated with error 5 from position 1\n" + exe.string() +
                       " is not the file this program was started from any more: nothing was written to it.\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(bbs.Exe() == installed);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(bbs.dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"express.cf0", "lumitor", "lumitor.lck", "users.dat"}));
  // The new build starts, with its own settings.
  Result help = RunPiped(bbs, "/?", "");
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, fixture::kHelpText);
}

// A copy that a killed save left beside the program is removed at the next start; a copy that a
// running save holds, and anything at that name that is no plain file, stay, and keep a save out.
TEST(ScreensEndToEnd, AStartRemovesTheCopyOfAKilledSaveAndNothingElse) {
  enum Kind { kLeftOver, kHeld, kLink, kFolder };
  struct Case {
    const char* what;
    Kind kind;
    bool stays;
  };
  const Case cases[] = {
      {"left by a killed save", kLeftOver, false},
      {"held by a running save", kHeld, true},
      {"a symbolic link", kLink, true},
      {"a folder", kFolder, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    const fs::path copy = bbs.dir / "lumitor.saving";
    const fs::path target = bbs.dir / "target";
    fixture::WriteFile(target, "not the program's");
    int held = -1;
    switch (c.kind) {
      case kLeftOver:
        fixture::WriteFile(copy, bbs.Exe().substr(0, 4096));
        break;
      case kHeld:
        fixture::WriteFile(copy, "half a copy");
        held = open(copy.c_str(), O_RDONLY);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        break;
      case kLink:
        fs::create_symlink(target, copy);
        break;
      case kFolder:
        fs::create_directory(copy);
        break;
    }
    Result r = RunPiped(bbs, "/?", "");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(fs::exists(fs::symlink_status(copy)), c.stays);
    // A save goes through only where the name is free; otherwise it says why and writes nothing.
    std::string before = bbs.Exe();
    Result save = RunPiped(bbs, "/C", "Wsq");
    if (c.stays) {
      EXPECT_EQ(save.code, 5);
      EXPECT_NE(save.out.find("Terminated with error 5 from position 1\n" + copy.string() + " is in the way: "),
                std::string::npos)
          << save.out;
      EXPECT_TRUE(bbs.Exe() == before);
    } else {
      EXPECT_EQ(save.code, 0);
      EXPECT_FALSE(bbs.Exe() == before);
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(copy)), c.stays);
    EXPECT_EQ(fixture::ReadFile(target), "not the program's");
    if (held >= 0) close(held);
  }
}

#ifdef LUMITOR_HAVE_VTERM
// lumitor /C on a pseudo-terminal of 80 x 25, seen through a terminal model.
struct PtySession {
  fixture::Process p;
  const pid_t pid;
  const int master;
  fixture::VtermView vt;
  std::string all;

  static fixture::RunOptions OnTerminal() {
    fixture::RunOptions o = Options();
    o.pty = true;
    return o;
  }
  PtySession(const Bbs& bbs, const char* arg) : p(bbs.Start({arg}, OnTerminal())), pid(p.pid()), master(p.terminal()) {}
  // Reads until `done` holds and the program has been quiet for a while; what came meanwhile.
  std::string ReadUntil(const std::function<bool()>& done, int quiet_ms = 300) {
    std::string got;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      std::string chunk = p.Read(quiet_ms);
      if (!chunk.empty()) {
        got += chunk;
        all += chunk;
        vt.Feed(chunk);
        continue;
      }
      if (p.OutputEnded() || done()) break;
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) break;
    }
    return got;
  }
  void Send(const std::string& keys) { p.Send(keys); }
  int Wait() {
    fixture::RunResult r = p.Finish(15);
    EXPECT_FALSE(r.timed_out) << "the program did not end";
    std::string rest = r.output.substr(all.size());
    all += rest;
    vt.Feed(rest);
    return r.exit_code;
  }
  bool Cooked() {
    struct termios t{};
    tcgetattr(master, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_iflag & ICRNL) && (t.c_oflag & OPOST);
  }
  // The terminal's output processing, which would turn each line feed into "\r\n".
  bool OutputProcessed() {
    struct termios t{};
    tcgetattr(master, &t);
    return (t.c_oflag & OPOST) != 0;
  }
};

TEST(ScreensEndToEnd, OnATerminalAKeyRedrawsOnlyWhatChanged) {
  Bbs bbs;
  PtySession s(bbs, "/C");
  std::string first = s.ReadUntil([&] { return s.vt.Row(13) == "L. Show      : Both Uploaders & Downloaders"; });
  EXPECT_EQ(s.vt.Row(0), Help("W. Run day       : MONDAY", 1));
  EXPECT_EQ(s.vt.Row(10), "0. Make Ascii    : Yes");
  size_t start = first.find("\x1b[?1049h");
  ASSERT_NE(start, std::string::npos);
  // The menu drawn over a screen erased in its colours: its text and little else, within 1.5
  // times the glyph bytes of the cells that differ from its blanks, with every line end as sent.
  size_t bound = 0;
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) {
      VTermScreenCell c = s.vt.CellAt(row, col);
      bool blank = (c.chars[0] == 0 || c.chars[0] == ' ') && c.bg.indexed.idx == 4;
      if (!blank) bound += c.chars[0] < 0x80 ? 1 : c.chars[0] < 0x800 ? 2 : 3;
    }
  EXPECT_LT((first.size() - start) * 2, bound * 3) << first.size() - start << " bytes for a bound of " << bound;
  EXPECT_EQ(first.find("\r\r\n"), std::string::npos);
  EXPECT_FALSE(s.OutputProcessed());

  struct Step {
    std::string key;
    int row;
    std::string text;
  } steps[] = {{"6", 6, "6. Private       : Yes"},  {"6", 6, "6. Private       : No"},
               {"w", 0, Help("W. Run day       : TUESDAY", 1)}, {"L", 13, "L. Show      : 10 Uploaders"},
               {"\x1b[A", 13, "L. Show      : 10 Uploaders"}};
  for (const Step& st : steps) {
    s.Send(st.key);
    std::string bytes = s.ReadUntil([&] { return s.vt.Row(st.row) == st.text; });
    EXPECT_EQ(s.vt.Row(st.row), st.text) << st.key;
    EXPECT_LT(bytes.size(), 300u) << st.key;
  }
  // An edit, in the field's colours, then ESC.
  s.Send("3");
  s.ReadUntil([&] { return s.vt.Cursor().row == 3 && s.vt.Cursor().col == 24; });
  VTermScreenCell c = s.vt.CellAt(3, 19);
  EXPECT_EQ(c.fg.indexed.idx, 11);  // bright yellow
  EXPECT_EQ(c.bg.indexed.idx, 4);   // blue
  // A typed character is that byte alone.
  s.Send("z");
  EXPECT_EQ(s.ReadUntil([&] { return s.vt.Row(3) == "3. From          : Sysopz"; }), "z");
  s.Send("\b");
  s.ReadUntil([&] { return s.vt.Row(3) == "3. From          : Sysop"; });
  s.Send("\b\bxx\x1b");
  s.ReadUntil([&] { return s.vt.Row(3) == "3. From          : Sysop"; });
  EXPECT_EQ(s.vt.Row(3), "3. From          : Sysop");
  s.Send("q");
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_TRUE(s.Cooked());
  EXPECT_NE(s.all.rfind("\x1b[?1049l"), std::string::npos);
}

TEST(ScreensEndToEnd, EndingSignalsAndCrashesRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT, SIGSEGV}) {
    Bbs bbs;
    PtySession s(bbs, "/C");
    s.ReadUntil([&] { return s.vt.Row(13).rfind("L. Show", 0) == 0; });
    EXPECT_FALSE(s.Cooked()) << sig;
    kill(s.pid, sig);
    // The program still dies of the signal, after putting the terminal back. Under the address
    // sanitizer its own SEGV handler takes over from there, reports and exits.
    int code = s.Wait();
    EXPECT_TRUE(s.Cooked()) << sig;
    size_t at = s.all.rfind("\x1b[0m\x1b[?25h");
    ASSERT_NE(at, std::string::npos) << sig;
    std::string tail = s.all.substr(at);
#ifdef __SANITIZE_ADDRESS__
    if (sig == SIGSEGV) {
      EXPECT_EQ(tail.rfind("\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049lAddressSanitizer", 0), 0u);
      continue;
    }
#endif
    EXPECT_EQ(code, 128 + sig) << sig;
    EXPECT_EQ(tail, "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l") << sig;
  }
}

TEST(ScreensEndToEnd, StopRestoresAndContinueRedrawsInFull) {
  Bbs bbs;
  PtySession s(bbs, "/C");
  s.ReadUntil([&] { return s.vt.Row(13).rfind("L. Show", 0) == 0; });
  kill(s.pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(s.pid, &status, WUNTRACED), s.pid);
  EXPECT_TRUE(WIFSTOPPED(status));
  std::string left = s.ReadUntil([] { return true; }, 200);
  EXPECT_NE(left.find("\x1b[?1049l"), std::string::npos);
  EXPECT_TRUE(s.Cooked());
  kill(s.pid, SIGCONT);
  std::string back = s.ReadUntil([&] { return s.vt.Row(13).rfind("L. Show", 0) == 0; });
  EXPECT_NE(back.find("\x1b[?1049h"), std::string::npos);
  // Drawn in full: erased, then written.
  EXPECT_NE(back.find("\x1b[2J", back.find("\x1b[?1049h")), std::string::npos);
  // The menu waits with the cursor hidden, also after the shell had the terminal.
  EXPECT_NE(back.find("\x1b[?25l", back.find("\x1b[?1049h")), std::string::npos);
  EXPECT_FALSE(s.Cooked());
  EXPECT_EQ(s.vt.Row(0), Help("W. Run day       : MONDAY", 1));
  // Still taking keys.
  s.Send("6");
  s.ReadUntil([&] { return s.vt.Row(6) == "6. Private       : Yes"; });
  EXPECT_EQ(s.vt.Row(6), "6. Private       : Yes");
  s.Send("q");
  EXPECT_EQ(s.Wait(), 0);
  EXPECT_TRUE(s.Cooked());
}

TEST(ScreensEndToEnd, AResizeRedrawsForTheNewSize) {
  Bbs bbs;
  PtySession s(bbs, "/C");
  s.ReadUntil([&] { return s.vt.Row(13).rfind("L. Show", 0) == 0; });
  struct winsize ws{};
  ws.ws_row = 10;
  ws.ws_col = 80;
  ioctl(s.master, TIOCSWINSZ, &ws);
  kill(s.pid, SIGWINCH);
  std::string redraw = s.ReadUntil([&] { return s.vt.Row(13).empty(); });
  EXPECT_NE(redraw.find("\x1b[0m\x1b[r"), std::string::npos);
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos);
  // The ten rows around the cursor, which waits at the end of the key help in row 3.
  EXPECT_EQ(s.vt.Row(9), "9. Make Ansi     : Yes");
  EXPECT_EQ(s.vt.Row(10), "");
  // An edit in row 21 brings that row into view.
  s.Send("BFJ");
  s.ReadUntil([&] { return s.vt.Row(9).rfind("J. Subject", 0) == 0; });
  EXPECT_EQ(s.vt.Row(9).substr(0, 30), "J. Subject       : The Winner!");
  // ESC alone (a following byte within the wait would make it a sequence), then q.
  s.Send("\x1b");
  s.ReadUntil([] { return true; }, 1000);  // a second of quiet: ESC has been read alone by then
  s.Send("q");
  EXPECT_EQ(s.Wait(), 0);
}
#endif

}  // namespace
