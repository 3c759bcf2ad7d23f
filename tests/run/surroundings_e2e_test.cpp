// The real binary in surroundings a launcher, a careless folder or a damaged disk may give: closed
// standard descriptors, folders, FIFOs and devices under the names of the host's files, a list
// without line ends, conference paths that climb above their drive. Each case runs twice, once as
// given and once in the same BBS as it would be without the trouble; the two must end alike, with
// the same files left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using fixture::TempBbs;

struct Outcome {
  int code = -1;
  std::string out;
  std::map<std::string, std::string> files;  // every regular file, by path relative to the BBS
};

// The clock under libfaketime runs on from 10:00:00; a slow run may see a later second. On the real
// clock, any time of day. (A plain scan: the folder holds the 10 MB executable, which a regular
// expression takes minutes over in a sanitizer build.)
std::string SteadyClock(std::string text, bool real_clock) {
  auto digit = [&text](size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  for (size_t i = 0; i + 8 <= text.size(); ++i) {
    if (text[i + 2] != ':' || text[i + 5] != ':') continue;
    if (!digit(i) || !digit(i + 1) || !digit(i + 3) || !digit(i + 4) || !digit(i + 6) || !digit(i + 7)) continue;
    if (!real_clock && text.compare(i, 7, "10:00:0") != 0) continue;
    text.replace(i, 8, "10:00:00");
    i += 7;
  }
  return text;
}

// Runs the copy in the BBS with the standard descriptors in `closed` closed (output kept when
// there are none). libfaketime opens files of its own as the program starts, which would take the
// closed descriptors before the program could see them: runs with closed ones keep the real clock.
Outcome RunIn(const TempBbs& bbs, const std::vector<std::string>& args, const std::vector<int>& closed,
              const std::vector<std::string>& env, const std::string& skip, bool real_clock) {
  fixture::RunOptions options;
  options.when = real_clock ? "" : "2024-03-05 10:00:00";
  options.env = env;
  options.program = "./lumitor";
  options.closed = closed;
  options.timeout_s = 30;  // nothing may block
  fixture::RunResult r = bbs.Run(args, options);
  EXPECT_FALSE(r.timed_out);
  Outcome o;
  o.code = r.exit_code;
  if (closed.empty()) o.out = SteadyClock(r.output, real_clock);
  for (const auto& e : fs::recursive_directory_iterator(bbs.dir)) {
    std::string rel = e.path().lexically_relative(bbs.dir).string();
    if (rel != skip && e.is_regular_file()) o.files[rel] = SteadyClock(fixture::ReadFile(e.path().string()), real_clock);
  }
  return o;
}

// The output without the line that names the cause of a refusal about the file `name` ("users.dat is
// a folder, not a file."), on the console and in the run's line on stderr, which also holds the BBS
// folder's own path: the cause is what the two starts of a case differ in.
std::string WithoutCause(const std::string& out, const std::string& name) {
  if (name.empty()) return out;
  std::string base = name.substr(name.rfind('/') + 1);
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    std::string line = out.substr(at, end - at);
    at = end;
    size_t cause = line.find(base + " is ");
    if (cause != std::string::npos && line.rfind("lumitor: ", 0) != 0) continue;
    if (cause != std::string::npos) line = line.substr(0, line.rfind(' ', cause)) + "\n";
    kept += line;
  }
  return kept;
}

// The names of the files that are not alike in both.
std::vector<std::string> Differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes) names.push_back(name);
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) names.push_back(name);
  return names;
}

enum class Odd {
  kNone,        // the files as they are
  kFolder,      // an empty folder under the name
  kFifo,        // a FIFO that nobody writes
  kDevNull,     // a symlink to /dev/null
  kDevZero,     // a symlink to /dev/zero
  kNoLineEnd,   // a regular file of 1 MB without a line end
  kLinkToFile,  // a symlink to a regular file with the same bytes, outside the BBS
  kRemoved,     // not there at all
};

// The BBS as given: the sample one, conference 2 in `conf2` (a DOS path) and its folder at `place`.
void Build(const TempBbs& bbs, const std::string& conf2, const std::string& place) {
  fixture::WriteSampleBbs(bbs.dir);
  bbs.Write("express.cf0", fixture::ExpressCf0({{0, "MAIN"}, {2, conf2}}));
  if (place != "CONF2") {
    fs::create_directories(fs::path(bbs.Path(place)).parent_path());
    fs::copy(bbs.Path("CONF2"), bbs.Path(place), fs::copy_options::recursive);
  }
}

void MakeOdd(const TempBbs& bbs, const std::string& name, Odd odd) {
  if (odd == Odd::kNone) return;
  const std::string path = bbs.Path(name);
  const std::string bytes = odd == Odd::kLinkToFile ? bbs.Read(name) : "";
  fs::remove(path);
  switch (odd) {
    case Odd::kNone:  // not reached
    case Odd::kRemoved:
      break;
    case Odd::kFolder:
      fs::create_directory(path);
      break;
    case Odd::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
    case Odd::kDevNull:
      fs::create_symlink("/dev/null", path);
      break;
    case Odd::kDevZero:
      fs::create_symlink("/dev/zero", path);
      break;
    case Odd::kNoLineEnd:
      bbs.Write(name, std::string(1 << 20, 'A'));
      break;
    case Odd::kLinkToFile:
      fixture::WriteFile(bbs.dir + ".target", bytes);
      fs::create_symlink(bbs.dir + ".target", path);
      break;
  }
}

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::vector<int> closed;  // standard descriptors closed in the run as given
  std::string name;      // the entry made odd, relative to the BBS
  Odd odd;
  Odd reference;         // what the entry is in the reference run
  std::string conf2 = "CONF2", reference_conf2 = "CONF2", place = "CONF2";
  bool drive = false;    // drive C: is the folder "drive" of the BBS
  bool same_output = true;
};

TEST(Surroundings, EndAsWithoutTheTrouble) {
  const std::vector<int> kClosed = {0, 1, 2};
  const std::vector<std::string> kForced = {"/F"};
  const Case cases[] = {
      // A launcher that closes the standard descriptors: the console text goes nowhere, never into
      // the first file opened.
      {"refused start, stdout and stderr closed", {}, {1, 2}, "", Odd::kNone, Odd::kNone},
      {"forced run, stdout and stderr closed", kForced, {1, 2}, "", Odd::kNone, Odd::kNone},
      {"forced run, all three closed", kForced, kClosed, "", Odd::kNone, Odd::kNone},
      {"help, stdout closed", {"/?"}, {1}, "", Odd::kNone, Odd::kNone},
      {"reset, all three closed", {"/R"}, kClosed, "", Odd::kNone, Odd::kNone},
      // Only regular files are the host's files; anything else under the name is no file at all.
      {"users.dat a folder", kForced, {}, "users.dat", Odd::kFolder, Odd::kRemoved},
      {"users.dat a FIFO", kForced, {}, "users.dat", Odd::kFifo, Odd::kRemoved},
      {"users.dat a device", kForced, {}, "users.dat", Odd::kDevNull, Odd::kRemoved},
      {"users.dat through a symlink", kForced, {}, "users.dat", Odd::kLinkToFile, Odd::kNone},
      {"express.cf0 a folder", kForced, {}, "express.cf0", Odd::kFolder, Odd::kRemoved},
      {"express.cf0 a FIFO", kForced, {}, "express.cf0", Odd::kFifo, Odd::kRemoved},
      {"express.cf0 a device", kForced, {}, "express.cf0", Odd::kDevZero, Odd::kRemoved},
      {"express.cf0 through a symlink", kForced, {}, "express.cf0", Odd::kLinkToFile, Odd::kNone},
      {"leechers.dat a folder", kForced, {}, "leechers.dat", Odd::kFolder, Odd::kRemoved},
      {"leechers.dat a FIFO", kForced, {}, "leechers.dat", Odd::kFifo, Odd::kRemoved},
      {"leechers.dat /dev/zero", kForced, {}, "leechers.dat", Odd::kDevZero, Odd::kRemoved},
      // One line of 1 MB matches no name; it is read without keeping it.
      {"leechers.dat without a line end", kForced, {}, "leechers.dat", Odd::kNoLineEnd, Odd::kRemoved},
      {"headers.dat a folder", kForced, {}, "CONF2/msgbase/headers.dat", Odd::kFolder, Odd::kRemoved},
      {"headers.dat a FIFO", kForced, {}, "CONF2/msgbase/headers.dat", Odd::kFifo, Odd::kRemoved},
      {"msgtext.dat a FIFO", kForced, {}, "CONF2/msgbase/msgtext.dat", Odd::kFifo, Odd::kRemoved},
      {"msgtext.dat a device", kForced, {}, "CONF2/msgbase/msgtext.dat", Odd::kDevNull, Odd::kRemoved},
      // A ".." above the root of drive C: is refused as a host path is, and a CONF2 beside the
      // drive's folder is never reached.
      {"C:\\..\\CONF2 with drive C mapped", kForced, {}, "", Odd::kNone, Odd::kNone, "C:\\..\\CONF2", "/CONF2",
       "drive/CONF2", true, false},
      {"C:\\..\\..\\CONF2 with drive C mapped", kForced, {}, "", Odd::kNone, Odd::kNone, "C:\\..\\..\\CONF2",
       "/CONF2", "drive/CONF2", true, false},
      {"C:\\.\\CONF2\\..\\CONF2 with drive C mapped", kForced, {}, "", Odd::kNone, Odd::kNone,
       "C:\\.\\CONF2\\..\\CONF2", "C:\\CONF2", "drive/CONF2", true},
      {"C:\\..\\CONF2, no CONF2 on drive C", kForced, {}, "", Odd::kNone, Odd::kNone, "C:\\..\\CONF2", "C:\\CONF2",
       "CONF2", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempBbs given(LUMITOR_BIN), reference(LUMITOR_BIN);
    Build(given, c.conf2, c.place);
    Build(reference, c.reference_conf2, c.place);
    if (c.drive) {
      fs::create_directories(given.Path("drive"));
      fs::create_directories(reference.Path("drive"));
    }
    if (!c.name.empty()) {
      MakeOdd(given, c.name, c.odd);
      MakeOdd(reference, c.name, c.reference);
    }
    auto drive = [&c](const TempBbs& bbs) {
      return c.drive ? std::vector<std::string>{"LUMITOR_DRIVE_C=" + bbs.dir + "/drive"} : std::vector<std::string>{};
    };
    const std::string skip = c.odd == Odd::kNoLineEnd ? c.name : "";
    const bool real_clock = !c.closed.empty();
    if (real_clock) {
      // The weekly run is due tomorrow, so that a start without /F is refused today.
      time_t now = time(nullptr);
      struct tm local;
      localtime_r(&now, &local);
      for (TempBbs* bbs : {&given, &reference}) bbs->Set("RunDay", std::to_string((local.tm_wday + 1) % 7));
    }
    Outcome got = RunIn(given, c.args, c.closed, drive(given), skip, real_clock);
    Outcome want = RunIn(reference, c.args, {}, drive(reference), skip, real_clock);
    EXPECT_EQ(got.code, want.code);
    if (c.closed.empty() && c.same_output) {
      EXPECT_EQ(WithoutCause(got.out, c.name), WithoutCause(want.out, c.name));
    }
    if (c.conf2 != c.reference_conf2) got.files.erase("express.cf0"), want.files.erase("express.cf0");
    EXPECT_EQ(Differing(got.files, want.files), std::vector<std::string>{});
    if (c.odd == Odd::kLinkToFile) {
      EXPECT_TRUE(fs::is_symlink(given.Path(c.name)));
    }
    fs::remove(given.dir + ".target");
  }
}

}  // namespace
