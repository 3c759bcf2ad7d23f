// EnvWrapper passes every call of Env on to its target, with the arguments it was given, and
// answers what the target answered: each call is made once on a recording Env and once on an
// EnvWrapper in front of it, and both must leave the same record and the same answer. A call that
// the wrapper left to Env's own body records another call of the target (WriteAt for WriteFields)
// or none at all.
#include "os/env_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "os/env.h"

namespace {

using plat::DirEntry;
using plat::DosDate;
using plat::DosTime;
using plat::EntryInfo;
using plat::FieldWrite;
using plat::Handle;
using plat::LockHolder;

// Every call records its name and arguments, fills what it puts out and answers a value of its own.
class RecordingEnv final : public plat::Env {
 public:
  // One entry for each call received, in order. The overrides add to it through Rec, directly or
  // by way of Put and Text, and the test compares the logs of two recorders as a whole.
  std::vector<std::string> log;

  int Open(const std::string& path, bool write, Handle* h) override { return Put("Open", path, write, h, 11); }
  int CreateFresh(const std::string& path, Handle* h) override { return Put("CreateFresh", path, 0, h, 13); }
  int CreateShared(const std::string& path, Handle* h) override { return Put("CreateShared", path, 0, h, 14); }
  // The inode is filled here and the handle in Put, so a caller sees two outputs besides the code:
  // 77, 115 and 15. A wrapper that mixed up or dropped either pointer would give another answer.
  int OpenOwn(const std::string& path, bool write, Handle* h, EntryInfo* info) override {
    info->inode = 77;
    return Put("OpenOwn", path, write, h, 15);
  }
  int LockHandle(Handle h) override { return Rec("LockHandle", h, 16); }
  int Inspect(const std::string& path, EntryInfo* info) override {
    info->size = 4242;
    return Rec("Inspect " + path, 0, 17);
  }
  uint32_t UserId() override { return static_cast<uint32_t>(Rec("UserId", 0, 1234)); }
  std::string RefusedLink() override { return Text("RefusedLink", "link"); }
  // The count put out is one less than was asked for, so it can't be mistaken for the request
  // passed back: 8 bytes asked gives 7. The buffer needs room for one byte, and n must be at least
  // 1, as n - 1 would wrap round at 0.
  int ReadAt(Handle h, uint64_t off, void* buf, size_t n, size_t* got) override {
    static_cast<char*>(buf)[0] = 'r';
    *got = n - 1;
    return Rec("ReadAt " + std::to_string(off) + " " + std::to_string(n), h, 18);
  }
  // The bytes themselves go into the log, not their address, so the record shows what the buffer
  // held. Exactly n are taken, and no closing zero is needed.
  int WriteAt(Handle h, uint64_t off, const void* buf, size_t n) override {
    return Rec("WriteAt " + std::to_string(off) + " " + std::string(static_cast<const char*>(buf), n), h, 19);
  }
  // The offset of the first piece is read without a look at n, so a case must pass at least one
  // piece. Two pieces starting at offset 60 on handle 5 are logged as "WriteFields 60 2 h5".
  int WriteFields(Handle h, const FieldWrite* pieces, size_t n) override {
    return Rec("WriteFields " + std::to_string(pieces[0].off) + " " + std::to_string(n), h, 20);
  }
  int Append(Handle h, const void* buf, size_t n, uint64_t* at) override {
    *at = 555;
    return Rec("Append " + std::string(static_cast<const char*>(buf), n), h, 21);
  }
  int Size(Handle h, uint64_t* size) override {
    *size = 999;
    return Rec("Size", h, 22);
  }
  int Close(Handle h) override { return Rec("Close", h, 23); }
  // The entry is added behind whatever the vector holds, without clearing it, so the case hands in
  // an empty one and expects a size of 1.
  int ListDir(const std::string& dir, std::vector<DirEntry>* entries) override {
    entries->push_back({"entry", true});
    return Rec("ListDir " + dir, 0, 24);
  }
  bool Exists(const std::string& path) override { return Rec("Exists " + path, 0, 1) != 0; }
  int Remove(const std::string& path) override { return Rec("Remove " + path, 0, 25); }
  int Rename(const std::string& from, const std::string& to) override { return Rec("Rename " + from + " " + to, 0, 26); }
  int Link(const std::string& from, const std::string& to) override { return Rec("Link " + from + " " + to, 0, 27); }
  int Truncate(Handle h, uint64_t size) override { return Rec("Truncate " + std::to_string(size), h, 28); }
  int Sync(Handle h) override { return Rec("Sync", h, 29); }
  int SyncDir(const std::string& dir) override { return Rec("SyncDir " + dir, 0, 30); }
  int LockFolderFile(const std::string& path, Handle* h) override { return Put("LockFolderFile", path, 0, h, 31); }
  int LockRange(Handle h, uint64_t off, uint64_t len) override {
    return Rec("LockRange " + std::to_string(off) + " " + std::to_string(len), h, 32);
  }
  int UnlockRange(Handle h, uint64_t off, uint64_t len) override {
    return Rec("UnlockRange " + std::to_string(off) + " " + std::to_string(len), h, 33);
  }
  // The kind is logged as its number, because an enum class has no text form of its own. A wrapper
  // that passed on a different kind would therefore leave a different record.
  int TryLockRange(Handle h, uint64_t off, uint64_t len, RangeKind kind) override {
    return Rec("TryLockRange " + std::to_string(off) + " " + std::to_string(len) + " " +
                   std::to_string(static_cast<int>(kind)),
               h, 40);
  }
  // The answer of Rec is dropped here, as the call answers a holder and not a code. The case
  // compares the holder's pid, 4711.
  std::optional<LockHolder> LockHolderOf(const std::string& path) override {
    Rec("LockHolderOf " + path, 0, 0);
    return LockHolder{4711, {"holder"}};
  }
  std::string OpenCause(const std::string& path, bool write) override {
    return Text("OpenCause " + path + " " + std::to_string(write), "cause");
  }
  std::string CurrentDir() override { return Text("CurrentDir", "/here"); }
  // The letter is turned into a string of one character, so the log reads "DriveFolder C h0";
  // std::to_string would have written the character's number, 67.
  std::optional<std::string> DriveFolder(char letter) override {
    return Text("DriveFolder " + std::string(1, letter), "/drive");
  }
  void CatchStopSignals(bool on) override { Rec("CatchStopSignals " + std::to_string(on), 0, 0); }
  int StopSignal() override { return Rec("StopSignal", 0, 15); }
  DosDate Today() override {
    Rec("Today", 0, 0);
    return {2031, 7, 8, 2};
  }
  DosTime Now() override {
    Rec("Now", 0, 0);
    return {13, 14, 15, 16};
  }
  void Pause(int ms) override { Rec("Pause " + std::to_string(ms), 0, 0); }
  // A string_view doesn't own its characters, so they are copied into a string before they are
  // kept in the log, which outlives the call.
  void ConsoleWrite(std::string_view cp437) override { Rec("ConsoleWrite " + std::string(cp437), 0, 0); }
  void ConsoleFlush() override { Rec("ConsoleFlush", 0, 0); }
  bool TrueColorTerminal() override { return Rec("TrueColorTerminal", 0, 1) != 0; }
  void ErrorWrite(std::string_view utf8) override { Rec("ErrorWrite " + std::string(utf8), 0, 0); }
  void ScreenBegin() override { Rec("ScreenBegin", 0, 0); }
  // One cell stands for the whole screen: the case puts 'Q' at (1, 2) and leaves the rest as
  // constructed, and the log shows its number, 81. A wrapper that passed another screen would show
  // a different one.
  void ScreenShow(const plat::TextScreen& screen) override {
    Rec("ScreenShow " + std::to_string(screen.at(1, 2).ch), 0, 0);
  }
  void ScreenEnd() override { Rec("ScreenEnd", 0, 0); }
  int ReadKey() override { return Rec("ReadKey", 0, 65); }
  bool KeyWaiting() override { return Rec("KeyWaiting", 0, 1) != 0; }
  int ImageStore(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    *position = 4;
    *hint = "store";
    return Rec("ImageStore " + std::string(static_cast<const char*>(addr), n), 0, 34);
  }
  // Position, hint and answer all differ from those of ImageStore, which takes the same arguments.
  // A wrapper that sent one call to the other would fail on the answer as well as on the log.
  int ImagePrepare(const void* addr, size_t n, uint16_t* position, std::string* hint) override {
    *position = 3;
    *hint = "prepare";
    return Rec("ImagePrepare " + std::string(static_cast<const char*>(addr), n), 0, 35);
  }
  int ImageCommit(std::string* folder, std::string* hint) override {
    *folder = "/copies";
    *hint = "commit";
    return Rec("ImageCommit", 0, 36);
  }
  void ImageAbandon() override { Rec("ImageAbandon", 0, 0); }
  std::string ImagePath() override { return Text("ImagePath", "/bin/self"); }
  int CreateLocked(const std::string& path, Handle* h) override { return Put("CreateLocked", path, 0, h, 37); }
  int RemoveStale(const std::string& path) override { return Rec("RemoveStale " + path, 0, 38); }
  int SetOwnerMode(Handle h, uint32_t uid, uint32_t gid, uint32_t mode) override {
    return Rec("SetOwnerMode " + std::to_string(uid) + " " + std::to_string(gid) + " " + std::to_string(mode), h, 39);
  }

 private:
  // Adds one entry and hands back the given answer, so that an override can log and answer in one
  // expression. The handle always closes the entry, as in "LockHandle h7"; calls without a handle
  // pass 0 and end in "h0".
  int Rec(const std::string& what, Handle h, int answer) {
    log.push_back(what + " h" + std::to_string(h));
    return answer;
  }
  // For the calls that give out a handle. It is the answer plus 100, so Open answers 11 with
  // handle 111, and code and handle can't be swapped unseen. The log holds only what came in: Open
  // of a.dat for writing is "Open a.dat 1 h0".
  int Put(const std::string& name, const std::string& path, bool write, Handle* h, int answer) {
    *h = answer + 100;
    return Rec(name + " " + path + " " + std::to_string(write), 0, answer);
  }
  std::string Text(const std::string& what, const std::string& answer) {
    Rec(what, 0, 0);
    return answer;
  }
};

// One call of Env, made on `env`, and what it answered and put out, as text.
struct Case {
  // Must be the method's exact name: one test looks for it at the start of the log entry, the
  // other compares it with the names declared in env.h.
  const char* name;
  // Takes the base class, so the same function runs on a recorder or on the wrapper. It must make
  // exactly one call of Env, and should put every output into its text, since an output left out
  // is not compared.
  std::function<std::string(plat::Env& env)> call;
};

// Gives the two fields that the recorder sets, size in Inspect and inode in OpenOwn. A further
// field filled there has to be added here before the comparison can notice it.
std::string Info(const EntryInfo& i) { return std::to_string(i.size) + "/" + std::to_string(i.inode); }

// The list is built at the first use and shared by both tests. Their order doesn't matter, as the
// cases keep no state between calls: each lambda makes its own buffers and output variables.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"Open", [](plat::Env& e) { Handle h = -1; int c = e.Open("a.dat", true, &h); return std::to_string(c) + " " + std::to_string(h); }},
      {"CreateFresh", [](plat::Env& e) { Handle h = -1; int c = e.CreateFresh("c.dat", &h); return std::to_string(c) + " " + std::to_string(h); }},
      {"CreateShared", [](plat::Env& e) { Handle h = -1; int c = e.CreateShared("d.dat", &h); return std::to_string(c) + " " + std::to_string(h); }},
      {"OpenOwn", [](plat::Env& e) {
         // Outputs start at values that the recorder never gives, here -1 for the handle, so one
         // that the wrapper fails to pass on shows up in the text.
         Handle h = -1;
         EntryInfo info;
         int c = e.OpenOwn("e.jnl", true, &h, &info);
         return std::to_string(c) + " " + std::to_string(h) + " " + Info(info);
       }},
      {"LockHandle", [](plat::Env& e) { return std::to_string(e.LockHandle(7)); }},
      {"Inspect", [](plat::Env& e) { EntryInfo info; int c = e.Inspect("f.dat", &info); return std::to_string(c) + " " + Info(info); }},
      {"UserId", [](plat::Env& e) { return std::to_string(e.UserId()); }},
      {"RefusedLink", [](plat::Env& e) { return e.RefusedLink(); }},
      {"ReadAt", [](plat::Env& e) {
         // With the buffer zeroed and the count at 0, the answer "18 7 r" can come about only if
         // both pointers reached the recorder.
         char buf[8] = {};
         size_t got = 0;
         int c = e.ReadAt(3, 40, buf, sizeof buf, &got);
         return std::to_string(c) + " " + std::to_string(got) + " " + buf[0];
       }},
      {"WriteAt", [](plat::Env& e) { return std::to_string(e.WriteAt(4, 50, "bytes", 5)); }},
      {"WriteFields", [](plat::Env& e) {
         FieldWrite pieces[2] = {{60, "ab", 2}, {70, "cd", 2}};
         return std::to_string(e.WriteFields(5, pieces, 2));
       }},
      {"Append", [](plat::Env& e) { uint64_t at = 0; int c = e.Append(6, "tail", 4, &at); return std::to_string(c) + " " + std::to_string(at); }},
      {"Size", [](plat::Env& e) { uint64_t size = 0; int c = e.Size(8, &size); return std::to_string(c) + " " + std::to_string(size); }},
      {"Close", [](plat::Env& e) { return std::to_string(e.Close(9)); }},
      {"ListDir", [](plat::Env& e) {
         // The expected text is "24 1entry". If the listing were lost, at(0) would throw and fail
         // the test, where an index in brackets would be undefined on an empty vector.
         std::vector<DirEntry> entries;
         int c = e.ListDir("dir", &entries);
         return std::to_string(c) + " " + std::to_string(entries.size()) + entries.at(0).name;
       }},
      {"Exists", [](plat::Env& e) { return std::to_string(e.Exists("g.dat")); }},
      {"Remove", [](plat::Env& e) { return std::to_string(e.Remove("h.dat")); }},
      {"Rename", [](plat::Env& e) { return std::to_string(e.Rename("i.dat", "j.dat")); }},
      {"Link", [](plat::Env& e) { return std::to_string(e.Link("k.dat", "l.dat")); }},
      {"Truncate", [](plat::Env& e) { return std::to_string(e.Truncate(10, 80)); }},
      {"Sync", [](plat::Env& e) { return std::to_string(e.Sync(11)); }},
      {"SyncDir", [](plat::Env& e) { return std::to_string(e.SyncDir("sub")); }},
      {"LockFolderFile", [](plat::Env& e) { Handle h = -1; int c = e.LockFolderFile("m.lck", &h); return std::to_string(c) + " " + std::to_string(h); }},
      {"LockRange", [](plat::Env& e) { return std::to_string(e.LockRange(12, 90, 319)); }},
      {"UnlockRange", [](plat::Env& e) { return std::to_string(e.UnlockRange(13, 91, 320)); }},
      {"TryLockRange", [](plat::Env& e) { return std::to_string(e.TryLockRange(15, 92, 321, plat::Env::RangeKind::Read)); }},
      {"LockHolderOf", [](plat::Env& e) { return std::to_string(e.LockHolderOf("n.lck")->pid); }},
      {"OpenCause", [](plat::Env& e) { return e.OpenCause("o.dat", true); }},
      {"CurrentDir", [](plat::Env& e) { return e.CurrentDir(); }},
      {"DriveFolder", [](plat::Env& e) { return *e.DriveFolder('C'); }},
      {"CatchStopSignals", [](plat::Env& e) { e.CatchStopSignals(true); return std::string(); }},
      {"StopSignal", [](plat::Env& e) { return std::to_string(e.StopSignal()); }},
      {"Today", [](plat::Env& e) { DosDate d = e.Today(); return std::to_string(d.year) + std::to_string(d.weekday); }},
      {"Now", [](plat::Env& e) { DosTime t = e.Now(); return std::to_string(t.hour) + std::to_string(t.hundredths); }},
      {"Pause", [](plat::Env& e) { e.Pause(500); return std::string(); }},
      {"ConsoleWrite", [](plat::Env& e) { e.ConsoleWrite("text"); return std::string(); }},
      {"ConsoleFlush", [](plat::Env& e) { e.ConsoleFlush(); return std::string(); }},
      {"TrueColorTerminal", [](plat::Env& e) { return std::to_string(e.TrueColorTerminal()); }},
      {"ErrorWrite", [](plat::Env& e) { e.ErrorWrite("error"); return std::string(); }},
      {"ScreenBegin", [](plat::Env& e) { e.ScreenBegin(); return std::string(); }},
      {"ScreenShow", [](plat::Env& e) {
         plat::TextScreen screen;
         screen.at(1, 2).ch = 'Q';
         e.ScreenShow(screen);
         return std::string();
       }},
      {"ScreenEnd", [](plat::Env& e) { e.ScreenEnd(); return std::string(); }},
      {"ReadKey", [](plat::Env& e) { return std::to_string(e.ReadKey()); }},
      {"KeyWaiting", [](plat::Env& e) { return std::to_string(e.KeyWaiting()); }},
      {"ImageStore", [](plat::Env& e) {
         uint16_t position = 0;
         std::string hint;
         int c = e.ImageStore("settings", 8, &position, &hint);
         return std::to_string(c) + " " + std::to_string(position) + " " + hint;
       }},
      {"ImagePrepare", [](plat::Env& e) {
         uint16_t position = 0;
         std::string hint;
         int c = e.ImagePrepare("settings", 8, &position, &hint);
         return std::to_string(c) + " " + std::to_string(position) + " " + hint;
       }},
      {"ImageCommit", [](plat::Env& e) {
         std::string folder, hint;
         int c = e.ImageCommit(&folder, &hint);
         return std::to_string(c) + " " + folder + " " + hint;
       }},
      {"ImageAbandon", [](plat::Env& e) { e.ImageAbandon(); return std::string(); }},
      {"ImagePath", [](plat::Env& e) { return e.ImagePath(); }},
      {"CreateLocked", [](plat::Env& e) { Handle h = -1; int c = e.CreateLocked("p.new", &h); return std::to_string(c) + " " + std::to_string(h); }},
      {"RemoveStale", [](plat::Env& e) { return std::to_string(e.RemoveStale("q.new")); }},
      {"SetOwnerMode", [](plat::Env& e) { return std::to_string(e.SetOwnerMode(14, 1000, 100, 0640)); }},
  };
  return cases;
}

TEST(EnvWrapper, PassesEveryCallOnWithItsArgumentsAndAnswer) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Both recorders are new for each case, so their logs start empty and the count of one below
    // concerns this call alone.
    RecordingEnv direct, behind;
    plat::EnvWrapper wrapper(behind);
    // The call made straight on a recorder sets what is expected. No answers are written down in
    // the test, so changing a value in the recorder needs no change here.
    const std::string answer = c.call(direct);
    EXPECT_EQ(c.call(wrapper), answer);
    // Has to stop the test rather than go on, because the next line reads the first entry. It also
    // holds each case to a single call.
    ASSERT_EQ(direct.log.size(), 1u);
    // rfind with position 0 can match only at the start, so this asks whether the entry begins
    // with the case's name. It catches a lambda that calls some other method than the one it is
    // named for.
    EXPECT_EQ(direct.log[0].rfind(c.name, 0), 0u) << direct.log[0];
    // Compares whole logs, so a call that was dropped, made twice or given changed arguments fails
    // even when the answer was right.
    EXPECT_EQ(behind.log, direct.log);
    // The addresses are compared, since a copy of the target would not do: the wrapper has to
    // refer to the very object it was given.
    EXPECT_EQ(&wrapper.target(), &behind);
  }
}

// Every call that Env declares has its case above: a call added to Env and left out of the wrapper
// would otherwise run Env's own body, or fail to build only when it has none.
TEST(EnvWrapper, EveryCallOfEnvHasItsCase) {
  // The macro must be a string literal set by the build, as it is joined to the path at compile
  // time. The header is read when the test runs, so the source tree has to be there then.
  std::ifstream in(LUMITOR_SOURCE_DIR "/src/os/env.h");
  ASSERT_TRUE(in) << "env.h not found";
  std::stringstream text;
  text << in.rdbuf();
  // The text needs a name and a life of its own, because the regex iterator and its matches point
  // into it.
  const std::string source = text.str();
  // Finds "virtual" as the first word on a line and captures the word right before the first
  // parenthesis: "virtual int Open(" gives Open. The part between may cross lines but not a
  // semicolon or brace, so a match can't run on into the next declaration.
  const std::regex declared(R"(\n\s*virtual\s+[^;{(]*?\b(\w+)\()");
  std::vector<std::string> calls;
  // A default-made iterator marks the end. The destructor matches too, as the word Env behind its
  // tilde, and is skipped because it is no call to pass on.
  for (auto it = std::sregex_iterator(source.begin(), source.end(), declared); it != std::sregex_iterator(); ++it)
    if ((*it)[1] != "Env") calls.push_back((*it)[1]);
  std::vector<std::string> names;
  for (const Case& c : Cases()) names.push_back(c.name);
  // Sorting makes the order in the header and in the list irrelevant. Repeats still count, so a
  // name declared twice in Env would need two cases.
  std::sort(calls.begin(), calls.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, calls);
}

}  // namespace
