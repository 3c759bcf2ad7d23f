// The journal on the fake platform: a journal cut or damaged anywhere is read as far as its whole
// entries go, and the undo of each file operation puts the files back, as often as it is run.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>

#include "fake_platform_test.h"
#include "journal/staged_file.h"
#include "os/posix_env.h"
#include "scoped_faults.h"

namespace {

using lumi::CutBack;
using lumi::JournalNote;
using lumi::RemoveFile;
using lumi::RenameBack;
using lumi::RestoreBytes;
using lumi::TakeBack;

constexpr int32_t kRun = 0x58650820;

std::string Journal(const std::vector<lumi::JournalOp>& ops, int32_t id = kRun) {
  std::string j = lumi::EncodeBegin(id);
  for (const lumi::JournalOp& op : ops) j += lumi::EncodeOp(op);
  return j;
}

// An entry with bytes of the payload changed at `at` (counted from the payload's start), and its
// CRC made good again, so that only the decoder's own checks can refuse it.
std::string Patched(std::string entry, size_t at, std::string_view bytes) {
  entry.replace(8 + at, bytes.size(), bytes);
  std::string framed = entry.substr(0, entry.size() - 4);
  uint32_t crc = lumi::Crc32(framed);
  for (int i = 0; i < 4; ++i) framed.push_back(static_cast<char>(crc >> (8 * i)));
  return framed;
}

std::string Kind(std::string entry, uint8_t kind) {
  entry[2] = static_cast<char>(kind);
  return Patched(entry, 0, entry.substr(8, 1));
}

std::string LE64(uint64_t v) {
  std::string s;
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

TEST(JournalFormat, ACutOrDamagedJournalIsReadAsFarAsItsWholeEntriesGo) {
  const std::vector<lumi::JournalOp> ops = {
      JournalNote{"run date", "\x01\x02\x03\x04"},
      RestoreBytes{"users.dat", 0, 319, 2, {{289, 8}}, std::string(16, 'b')},
      TakeBack{"users.dat", 319 + 211, 5, 0xFFFFFFFBu, 0, "", ""},
      CutBack{2, {{"t", 243, 243, 405, 6, {}}, {"h", 154, 154, 308, 7, {}}}},
      CutBack{1, {{"t", 405, 405, 408, 6, "abc"}, {"h", 308, 308, 308, 7, {}}}},
      CutBack{1, {{"t", 405, 405, 408, 6, "abc", {}}, {"h", 308, 308, 312, 7, "hdrs", {{0, 0, 81}}}}, true},
      RemoveFile{"a.new"},
      RenameBack{"a.new", "a", "a.old", true},
  };
  std::vector<std::string> entries = {lumi::EncodeBegin(kRun)};
  for (const lumi::JournalOp& op : ops) entries.push_back(lumi::EncodeOp(op));
  entries.push_back(lumi::EncodePatched("users.dat"));
  std::string whole;
  std::vector<size_t> ends;
  for (const std::string& e : entries) ends.push_back((whole += e).size());
  // How many entries a decoded journal shows: the begin entry counts once it is valid.
  auto seen = [](const lumi::JournalContents& j) {
    return static_cast<size_t>(j.valid) + j.ops.size() + j.patched.size();
  };
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    size_t want = 0;
    while (want < ends.size() && ends[want] <= cut) ++want;
    EXPECT_EQ(seen(lumi::DecodeJournal(whole.substr(0, cut))), want) << "cut at " << cut;
  }
  // A changed byte in any entry ends the journal before that entry.
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string damaged = whole;
    damaged[(i == 0 ? 0 : ends[i - 1]) + 9] ^= 0x40;
    EXPECT_EQ(seen(lumi::DecodeJournal(damaged)), i) << "entry " << i;
  }
  lumi::JournalContents j = lumi::DecodeJournal(whole);
  EXPECT_EQ(j.run_id, kRun);
  EXPECT_EQ(j.ops, ops);
  EXPECT_EQ(j.patched, std::vector<std::string>{"users.dat"});
  EXPECT_FALSE(j.foreign);
}

// The checksum is the common CRC-32, so a journal can be checked with any tool that knows it.
TEST(JournalFormat, TheChecksumIsTheCommonCrc32) {
  EXPECT_EQ(lumi::Crc32(""), 0u);
  EXPECT_EQ(lumi::Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(lumi::Crc32(std::string(1, '\0')), 0xD202EF8Du);
}

TEST(JournalFormat, KeptMarksCountOnlyForTheirOwnRun) {
  std::string kept = lumi::EncodeKept(77, 1);
  EXPECT_EQ(lumi::DecodeKept(kept, 77), 1);
  EXPECT_EQ(lumi::DecodeKept(kept, 78), 0);
  EXPECT_EQ(lumi::DecodeKept(kept.substr(0, kept.size() - 1), 77), 0);
}

// Counts and lengths are checked against the bytes that are there, never multiplied first, and an
// entry that no lumitor writes makes the journal foreign, before anything is reserved.
TEST(JournalFormat, EntriesThatNoRunWritesMakeTheJournalForeign) {
  const std::string restore = lumi::EncodeOp(RestoreBytes{"u", 0, 319, 1, {{289, 8}}, std::string(8, 'b')});
  // The restore's payload: the path (2 + 1), the offset (8), the block size (4), the count (8),
  // the field count (1), the field's offset and length (4 each).
  const size_t count = 3 + 8 + 4, field = count + 8 + 1;
  // An appended group's payload: the mark and the file count (2); the first file (3 + 8 * 3 + 4,
  // its bytes' length and bytes 4 + 2, no numbers 1); the second (3 + 8 * 3 + 4 + 4 + 4), then its
  // number count at 79: its offset at 80, the counted file at 84, that file's record size at 85.
  const std::string appended =
      lumi::EncodeOp(CutBack{1, {{"t", 0, 0, 2, 0, "ab", {}}, {"h", 0, 0, 4, 0, "abcd", {{0, 0, 1}}}}, true});
  struct Case {
    const char* what;
    std::string entry;
  } cases[] = {
      {"a count that overflows count * width", Patched(restore, count, LE64(0x2000000000000001))},
      {"a count beyond the bytes there", Patched(restore, count, LE64(2))},
      {"the largest count", Patched(restore, count, LE64(~uint64_t{0}))},
      {"a field beyond its block", Patched(restore, field, "\xFC\xFF\xFF\xFF")},
      {"a block of no bytes", Patched(restore, count - 4, std::string(4, '\0'))},
      {"a counter beyond any file", Patched(lumi::EncodeOp(TakeBack{"u", 0, 1, 2, 0, "", ""}), 3, LE64(~uint64_t{3}))},
      {"a cut that ends before it starts", Patched(lumi::EncodeOp(CutBack{1, {{"t", 9, 9, 10, 0, {}}}}), 2 + 3 + 16, LE64(1))},
      {"a landed number beyond its file's bytes", Patched(appended, 80, "\x01\x00\x00\x00")},
      {"a landed number that counts its own file", Patched(appended, 84, "\x01")},
      {"a landed number of records of no bytes", Patched(appended, 85, std::string(4, '\0'))},
      {"a note longer than its entry", Patched(lumi::EncodeOp(JournalNote{"n", "x"}), 3, "\xFF\xFF\xFF\x7F")},
      {"a kind that no lumitor writes", Kind(lumi::EncodeOp(RemoveFile{"a"}), 99)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lumi::JournalContents j = lumi::DecodeJournal(lumi::EncodeBegin(kRun) + c.entry);
    EXPECT_TRUE(j.valid);
    EXPECT_TRUE(j.foreign);
    EXPECT_TRUE(j.ops.empty());
  }
  EXPECT_FALSE(lumi::DecodeJournal(lumi::EncodeBegin(kRun) + restore).foreign);
  EXPECT_FALSE(lumi::DecodeJournal(lumi::EncodeBegin(kRun) + appended).foreign);
}

// The note handlers that the tests' recoveries are given: "test" when a test sets it.
lumi::RecoveryHandlers TestHandlers;

// What a recovery answered: what it did, a failure of its own (a code and no line), or a refusal
// (kAccessDenied and the sysop's line).
enum class Outcome { None, Undone, Finished, Failed, Refused };

Outcome OutcomeOf(const plat::Status& s, const lumi::Recovered& done, std::string* refusal) {
  if (refusal != nullptr) *refusal = s.cause();
  if (s.ok()) return static_cast<Outcome>(done.what);
  if (s.cause().empty()) return Outcome::Failed;
  EXPECT_EQ(s.code(), plat::kAccessDenied) << s.cause();
  return Outcome::Refused;
}

// Recovery as a run in /bbs would do it: every file under /bbs is one it reaches.
Outcome Recover(std::string* refusal = nullptr, int32_t* run_id = nullptr) {
  lumi::Recovered done;
  plat::Status s = lumi::RecoverFromJournal(
      [](const std::string& path) { return path.find('/') == std::string::npos || path.rfind("/bbs/", 0) == 0; },
      TestHandlers, &done);
  if (run_id != nullptr) *run_id = done.run_id;
  return OutcomeOf(s, done, refusal);
}

class JournalUndo : public fixture::FakePlatformTest {
 protected:
  void TearDown() override {
    TestHandlers = {};
    FakePlatformTest::TearDown();
  }
  void WriteJournal(const std::vector<lumi::JournalOp>& ops) { env.AddFile("/bbs/lumitor.jnl", Journal(ops)); }

  // A post's two files as a run that ended left them, and what its undo must make of them.
  struct PostCase {
    const char* what;
    std::string headers_after, text_after;  // what the files held when the run ended
    std::string headers_want, text_want;
    uint8_t kept;
  };
  void ExpectPostUndone(const CutBack& post, const std::string& headers, const std::string& text,
                        std::span<const PostCase> cases) {
    for (const PostCase& c : cases) {
      SCOPED_TRACE(c.what);
      env.AddFile(headers, c.headers_after);
      env.AddFile(text, c.text_after);
      if (env.HasFile("/bbs/lumitor.kpt")) env.Remove("/bbs/lumitor.kpt");
      WriteJournal({post});
      EXPECT_EQ(Recover(), Outcome::Undone);
      EXPECT_EQ(env.FileBytes(headers), c.headers_want);
      EXPECT_EQ(env.FileBytes(text), c.text_want);
      EXPECT_EQ(lumi::KeptMarks(kRun), c.kept);
      EXPECT_EQ(lumi::KeptMarks(kRun + 1), 0);  // another day's run writes again
    }
  }
};

// Blocks of 8 bytes whose bytes 1 to 3 the run changed; the host has since changed a byte of its own,
// appended a block, and added 2 to the counter at 12 after the run's addition of 8.
TEST_F(JournalUndo, PatchesPutBackTheirFieldsAndTakeBackOnlyTheAddition) {
  env.AddFile("/bbs/data", std::string("ab----gH") + "ij--" + std::string("\x0F\x00\x00\x00", 4) + "NEWBLOCK" + "tail");
  WriteJournal({RestoreBytes{"data", 0, 8, 2, {{2, 2}, {1, 1}}, "cdB" "klJ"}, TakeBack{"data", 12, 5, 8, 0, "", ""}});
  EXPECT_EQ(Recover(), Outcome::Undone);
  EXPECT_EQ(env.FileBytes("/bbs/data"),
            std::string("aBcd--gH") + "iJkl" + std::string("\x07\x00\x00\x00", 4) + "NEWBLOCK" + "tail");
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.jnl"));
  EXPECT_EQ(Recover(), Outcome::None);

  // A counter that still holds its value before never got the addition; a block that the file no
  // longer holds whole is not written.
  env.AddFile("/bbs/data", std::string("\x05\x00\x00\x00", 4) + "xyz");
  WriteJournal({TakeBack{"data", 0, 5, 8, 0, "", ""}, RestoreBytes{"data", 4, 8, 1, {{0, 2}}, "QQ"}});
  EXPECT_EQ(Recover(), Outcome::Undone);
  EXPECT_EQ(env.FileBytes("/bbs/data"), std::string("\x05\x00\x00\x00", 4) + "xyz");
}

std::string Le(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The write that adds also changes its witness. A witness that still shows its bytes before says
// that the addition was never made, whatever the host wrote to the counter since; a counter that
// holds its value before was never added to, whatever the witness shows, since the two may reach
// the disk on different pages. A take back puts the witness back in the same write.
TEST_F(JournalUndo, AWitnessTellsThatAnAdditionWasNeverMade) {
  struct Case {
    const char* what;
    uint32_t counter;
    const char* witness;
    uint32_t want;
    const char* witness_want;
  } cases[] = {
      {"written", 13, "aa", 5, "bb"},
      {"written, and the host added 2 since", 15, "aa", 7, "bb"},
      {"not written, and the host added 2", 7, "bb", 7, "bb"},
      {"only the witness's page reached the disk", 5, "aa", 5, "aa"},
      {"a witness that shows neither: written, by the counter", 13, "xx", 5, "bb"},
      {"a witness that shows neither: not written, by the counter", 5, "xx", 5, "xx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.AddFile("/bbs/data", Le(c.counter) + c.witness);
    WriteJournal({TakeBack{"data", 0, 5, 8, 4, "bb", "aa"}});
    EXPECT_EQ(Recover(), Outcome::Undone);
    EXPECT_EQ(env.FileBytes("/bbs/data"), Le(c.want) + c.witness_want);
  }
}

// The undo ends after its take back reached the file and before the journal notes it (a failed or
// cut step of the note), and the host adds to the counter before the next start: that start must
// not take the addition back a second time.
TEST_F(JournalUndo, ATakeBackThatRanOnceIsNotRunAgainThoughItWasNeverNoted) {
  struct Case {
    const char* what;
    plat::FileOp op;
    int code;
  } cases[] = {
      {"the note's truncate fails", plat::FileOp::Truncate, plat::kDiskWrite},
      {"the note's write finds the disk full", plat::FileOp::WriteAt, plat::kDiskWrite},
      {"the note's sync fails", plat::FileOp::Sync, plat::kDiskWrite},
      {"the undo is killed at the note", plat::FileOp::Truncate, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.EndProcess();
    env.AddFile("/bbs/data", Le(13) + "aa" + std::string(20, 'r'));
    WriteJournal({RestoreBytes{"data", 4, 2, 1, {{0, 2}}, "bb"}, TakeBack{"data", 0, 5, 8, 4, "bb", "aa"}});
    {
      fixture::ScopedFaults faults(env);
      if (c.code != 0) {
        faults.FailNth(c.op, 1, c.code, "lumitor.jnl");
        EXPECT_EQ(Recover(), Outcome::Failed);
      } else {
        faults.DieAtChange(faults.Changes() + 2);  // the take back's write, then the note's truncate
        EXPECT_THROW(Recover(), plat::Vanished);
        env.EndProcess();
      }
    }
    ASSERT_EQ(env.FileBytes("/bbs/data").substr(0, 4), Le(5));
    env.HostWrite("/bbs/data", 0, Le(5 + 1000));  // an upload counts before the next start
    EXPECT_EQ(Recover(), Outcome::Undone);
    EXPECT_EQ(env.FileBytes("/bbs/data"), Le(5 + 1000) + "bb" + std::string(20, 'r'));
  }
}

// The take back writes only its own bytes, under its record lock: a host that writes another
// record of the same file while the undo holds it keeps its write.
TEST_F(JournalUndo, ATakeBackWritesOnlyTheBytesItLocked) {
  std::string bytes(4000, 'z');
  bytes.replace(2000, 4, Le(13));
  bytes.replace(2010, 2, "aa");
  env.AddFile("/bbs/data", bytes);
  WriteJournal({TakeBack{"data", 2000, 5, 8, 2010, "bb", "aa"}});
  bool wrote = false;
  env.host = [&](plat::FakeEnv& e) {
    if (!wrote && e.range_locks > 0 && e.HostMayWrite("/bbs/data", 100, 10)) {
      e.HostWrite("/bbs/data", 100, "HOSTRECORD");
      wrote = true;
    }
  };
  EXPECT_EQ(Recover(), Outcome::Undone);
  env.host = nullptr;
  ASSERT_TRUE(wrote);
  std::string want = bytes;
  want.replace(100, 10, "HOSTRECORD");
  want.replace(2000, 4, Le(5));
  want.replace(2010, 2, "bb");
  EXPECT_EQ(env.FileBytes("/bbs/data"), want);
}

// Two posts of the run, cut last first: when the cut of the later one fails, the undo stops. The
// earlier post would otherwise find the file longer than its end and be kept, its mark telling the
// rerun never to post it again.
TEST_F(JournalUndo, AFailedCutStopsTheUndoAndLeavesNoMark) {
  const std::string kHeaders = "/bbs/CONF2/msgbase/headers.dat", kText = "/bbs/CONF2/msgbase/msgtext.dat";
  const std::string old_headers(154, 'H'), old_text(81, 'T');
  const std::string top_header(154, 'p'), top_text(2 * 81, 'p'), win_header(154, 'w'), win_text(81, 'w');
  auto group = [](uint8_t mark, const std::string& path_t, const std::string& path_h, uint64_t t0,
                  const std::string& t, uint64_t h0, const std::string& h) {
    return CutBack{mark, {{path_t, t0, t0, t0 + t.size(), lumi::Crc32(t), t}, {path_h, h0, h0, h0 + h.size(), lumi::Crc32(h), h}}};
  };
  const CutBack top = group(1, kText, kHeaders, old_text.size(), top_text, old_headers.size(), top_header);
  const CutBack win = group(2, kText, kHeaders, old_text.size() + top_text.size(), win_text,
                            old_headers.size() + top_header.size(), win_header);
  // EIO and ENOSPC both reach the program as the failed write's code.
  for (plat::FileOp op : {plat::FileOp::Truncate, plat::FileOp::Sync}) {
      SCOPED_TRACE(op == plat::FileOp::Truncate ? "the truncate fails" : "the sync fails");
      env.AddFile(kHeaders, old_headers + top_header + win_header);
      env.AddFile(kText, old_text + top_text + win_text);
      WriteJournal({top, win});
      {
        fixture::ScopedFaults faults(env);
        faults.FailNth(op, 1, plat::kDiskWrite, "headers.dat");
        EXPECT_EQ(Recover(), Outcome::Failed);
      }
      EXPECT_EQ(lumi::KeptMarks(kRun), 0);
      EXPECT_EQ(Recover(), Outcome::Undone);
      EXPECT_EQ(env.FileBytes(kHeaders), old_headers);
      EXPECT_EQ(env.FileBytes(kText), old_text);
      EXPECT_EQ(lumi::KeptMarks(kRun), 0);
    }
  // A mark that an undo cut short left (as earlier versions did) goes with the undo that completes.
  env.AddFile("/bbs/lumitor.kpt", lumi::EncodeKept(kRun, 1));
  WriteJournal({top, win});
  EXPECT_EQ(Recover(), Outcome::Undone);
  EXPECT_EQ(lumi::KeptMarks(kRun), 0);
}

// A counter and its witness on two sides of a piece's end are taken back in one write: an undo
// whose write fails leaves both as they were, and the next one takes back once.
TEST_F(JournalUndo, ATakeBackAcrossPiecesIsOneWrite) {
  constexpr uint64_t kPiece = 256 * 1024;
  for (bool counter_first : {true, false}) {
    SCOPED_TRACE(counter_first ? "the counter in the first piece" : "the witness in the first piece");
    const uint64_t counter = counter_first ? kPiece - 4 : kPiece + 2, witness = counter_first ? kPiece + 2 : kPiece - 2;
    std::string bytes(kPiece + 100, 'z');
    bytes.replace(counter, 4, std::string("\x0D\x00\x00\x00", 4));
    bytes.replace(witness, 2, "aa");
    env.AddFile("/bbs/data", bytes);
    WriteJournal({RestoreBytes{"data", witness, 2, 1, {{0, 2}}, "bb"}, TakeBack{"data", counter, 5, 8, witness, "bb", "aa"}});
    {
      fixture::ScopedFaults faults(env);
      faults.FailNth(plat::FileOp::WriteAt, 1, plat::kDiskWrite, "data");
      EXPECT_EQ(Recover(), Outcome::Failed);
    }
    EXPECT_EQ(env.FileBytes("/bbs/data"), bytes);
    fixture::ScopedFaults counting(env);
    EXPECT_EQ(Recover(), Outcome::Undone);
    EXPECT_EQ(counting.Calls(plat::FileOp::WriteAt, "data"), 1);
    const std::string after = env.FileBytes("/bbs/data");
    EXPECT_EQ(after.substr(counter, 4), std::string("\x05\x00\x00\x00", 4));
    EXPECT_EQ(after.substr(witness, 2), "bb");
  }
}

// Taking an addition back may not run twice: once the patches are made, the journal says so, and an
// undo that did not finish (here a note that could not be undone) leaves them alone next time.
TEST_F(JournalUndo, AnAdditionIsTakenBackOnceThoughTheUndoRunsAgain) {
  env.AddFile("/bbs/data", std::string("\x0D\x00\x00\x00", 4));
  WriteJournal({JournalNote{"test", "first"}, TakeBack{"data", 0, 5, 8, 0, "", ""}, JournalNote{"test", "second"}});
  std::vector<std::string> undone;
  bool fail = true;
  TestHandlers.notes["test"].undo = [&](std::string_view bytes) {
    undone.emplace_back(bytes);
    return plat::Status::Code(fail ? plat::kDiskWrite : plat::kOk);
  };
  EXPECT_EQ(Recover(), Outcome::Failed);
  EXPECT_EQ(lumi::DecodeJournal(env.FileBytes("/bbs/lumitor.jnl")).patched, std::vector<std::string>{"data"});
  fail = false;
  EXPECT_EQ(Recover(), Outcome::Undone);
  EXPECT_EQ(env.FileBytes("/bbs/data"), std::string("\x05\x00\x00\x00", 4));
  // Notes are undone last first, each time the undo runs.
  EXPECT_EQ(undone, (std::vector<std::string>{"second", "first", "second", "first"}));

  // A note that nothing undoes keeps the journal.
  TestHandlers = {};
  WriteJournal({JournalNote{"test", "x"}});
  EXPECT_EQ(Recover(), Outcome::Failed);
  EXPECT_TRUE(env.HasFile("/bbs/lumitor.jnl"));
}

// Each file's patches are noted once made: when another file's fail, the next undo leaves the
// first alone, so that its addition is not taken back twice.
TEST_F(JournalUndo, EachFilesPatchesAreNotedOnceMade) {
  env.AddFile("/bbs/a", std::string("\x0F\x00\x00\x00", 4));
  WriteJournal({TakeBack{"a", 0, 5, 8, 0, "", ""}, TakeBack{"b", 0, 1, 1, 0, "", ""}});
  EXPECT_EQ(Recover(), Outcome::Failed);
  EXPECT_EQ(env.FileBytes("/bbs/a"), std::string("\x07\x00\x00\x00", 4));
  env.AddFile("/bbs/b", std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(Recover(), Outcome::Undone);
  EXPECT_EQ(env.FileBytes("/bbs/a"), std::string("\x07\x00\x00\x00", 4));
  EXPECT_EQ(env.FileBytes("/bbs/b"), std::string("\x01\x00\x00\x00", 4));
}

// A recovery that fails answers the code of the first step that failed, the Env's or a note's, and
// no cause: the caller's line says that the run could not be undone, whatever the code (a refusal
// of the file is no refusal of the journal). The journal stays.
TEST_F(JournalUndo, AFailedRecoveryAnswersTheCodeOfTheStepThatFailed) {
  const std::string committed = "/bbs/lumitor.cmt", pending = "/bbs/lumitor.jnl";
  struct Case {
    const char* what;
    std::string journal;  // where the journal is: committed or pending
    std::vector<lumi::JournalOp> ops;
    std::function<void(fixture::ScopedFaults&)> fault;
    int code;
  } cases[] = {
      {"the take back's write is refused", pending, {TakeBack{"data", 0, 5, 8, 0, "", ""}},
       [](fixture::ScopedFaults& f) { f.FailNth(plat::FileOp::WriteAt, 1, plat::kWriteProtected, "data"); },
       plat::kWriteProtected},
      {"the file ends before the counter it reads", pending, {TakeBack{"data", 0, 5, 8, 0, "", ""}},
       [](fixture::ScopedFaults& f) { f.ShortReadNth(1, 1, "data"); }, plat::kDiskRead},
      {"the file may not be opened", pending, {RestoreBytes{"data", 0, 8, 1, {{0, 2}}, "ab"}},
       [](fixture::ScopedFaults& f) { f.FailNth(plat::FileOp::Open, 1, plat::kAccessDenied, "data"); },
       plat::kAccessDenied},
      {"the first of two files fails, the second is missing", pending,
       {TakeBack{"data", 0, 5, 8, 0, "", ""}, TakeBack{"gone", 0, 1, 1, 0, "", ""}},
       [](fixture::ScopedFaults& f) { f.FailNth(plat::FileOp::Sync, 1, plat::kWriteProtected, "data"); },
       plat::kWriteProtected},
      {"the cut's truncate is refused", pending, {CutBack{1, {{"data", 4, 4, 8, 0, {}}}}},
       [](fixture::ScopedFaults& f) { f.FailNth(plat::FileOp::Truncate, 1, plat::kInvalidHandle, "data"); },
       plat::kInvalidHandle},
      {"a note that nothing undoes", pending, {JournalNote{"nothing", "x"}}, [](fixture::ScopedFaults&) {},
       plat::kInvalidFormat},
      {"a note whose undo fails, with words of its own", pending, {JournalNote{"test", "x"}},
       [](fixture::ScopedFaults&) {}, plat::kDiskRead},
      {"the rename back is refused", pending, {RemoveFile{"a.new"}, RenameBack{"a.new", "a", "a.old", true}},
       [](fixture::ScopedFaults& f) { f.FailNth(plat::FileOp::Rename, 1, plat::kAccessDenied); },
       plat::kAccessDenied},
      {"a committed run's new file does not take its name", committed,
       {RemoveFile{"b.new"}, RenameBack{"b.new", "b", "b.old", true}},
       [](fixture::ScopedFaults& f) { f.FailNth(plat::FileOp::Rename, 1, plat::kWriteProtected); },
       plat::kWriteProtected},
      {"a committed run's backup stays", committed, {RemoveFile{"a.new"}, RenameBack{"a.new", "a", "a.old", true}},
       [](fixture::ScopedFaults& f) { f.FailNth(plat::FileOp::Remove, 1, plat::kAccessDenied, "a.old"); },
       plat::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.AddFile("/bbs/data", Le(13) + "aa");
    env.AddFile("/bbs/a", "new a");
    env.AddFile("/bbs/a.old", "old a");
    env.AddFile("/bbs/b.new", "new b");
    env.AddFile("/bbs/b.old", "old b");
    env.AddFile(c.journal, Journal(c.ops));
    TestHandlers.notes["test"].undo = [](std::string_view) {
      return plat::Status(plat::kDiskRead, "the note's own words");
    };
    plat::Status s;
    {
      fixture::ScopedFaults faults(env);
      c.fault(faults);
      s = lumi::RecoverFromJournal([](const std::string&) { return true; }, TestHandlers);
    }
    EXPECT_EQ(s.code(), c.code) << s.cause();
    EXPECT_EQ(s.cause(), "");
    EXPECT_TRUE(env.HasFile(c.journal));
    EXPECT_EQ(env.Remove(c.journal), plat::kOk);
  }
}

// A folder of staged files that is gone since (a web folder removed or unmounted) holds nothing
// left to undo or finish: the journal is obeyed all the same.
TEST_F(JournalUndo, AFolderThatIsGoneDoesNotKeepTheJournal) {
  const std::vector<lumi::JournalOp> ops = {RemoveFile{"/bbs/web/p.new"}, RenameBack{"/bbs/web/p.new", "/bbs/web/p", "/bbs/web/p.old", true}};
  WriteJournal(ops);
  EXPECT_EQ(Recover(), Outcome::Undone);
  env.AddFile("/bbs/lumitor.cmt", Journal(ops));
  EXPECT_EQ(Recover(), Outcome::None);  // nothing was left to finish: removed without a word
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.cmt"));
}

TEST_F(JournalUndo, AGroupIsCutBackUnlessAnotherProgramWroteBehindIt) {
  const std::string kHeaders = "/bbs/CONF2/msgbase/headers.dat", kText = "/bbs/CONF2/msgbase/msgtext.dat";
  const std::string old_headers(154, 'H'), old_text(3 * 81, 'T');
  const std::string post_header(154, 'h'), post_text(2 * 81, 't');
  const std::string other_header(154, 'o'), other_text(81, 'o');
  const CutBack post{2,
                     {{kText, old_text.size(), old_text.size(), old_text.size() + post_text.size(), lumi::Crc32(post_text),
                       post_text},
                      {kHeaders, old_headers.size(), old_headers.size(), old_headers.size() + post_header.size(),
                       lumi::Crc32(post_header), post_header}}};
  const PostCase cases[] = {
      {"nothing written yet", old_headers, old_text, old_headers, old_text, 0},
      {"torn text", old_headers, old_text + post_text.substr(0, 100), old_headers, old_text, 0},
      {"text without its header", old_headers, old_text + post_text, old_headers, old_text, 0},
      {"torn header", old_headers + post_header.substr(0, 9), old_text + post_text, old_headers, old_text, 0},
      {"the whole post", old_headers + post_header, old_text + post_text, old_headers, old_text, 0},
      {"another post behind the whole post", old_headers + post_header + other_header,
       old_text + post_text + other_text, old_headers + post_header + other_header, old_text + post_text + other_text,
       2},
      {"another post behind a torn one", old_headers + other_header + other_header,
       old_text + post_text.substr(0, 81) + other_text + other_text, old_headers + other_header + other_header,
       old_text + post_text.substr(0, 81) + other_text + other_text, 0},
      {"another program's post alone, longer than this one", old_headers + other_header + other_header,
       old_text + other_text + other_text + other_text, old_headers + other_header + other_header,
       old_text + other_text + other_text + other_text, 0},
      // A disk that kept the appends' sizes and zeros for their data: nothing but the post's own
      // area, so it is cut back, whatever its records hold.
      {"zeros where the post was", old_headers + std::string(154, '\0'), old_text + std::string(162, '\0'),
       old_headers, old_text, 0},
      {"the header whole, the text zeros", old_headers + post_header, old_text + std::string(81, '\0'), old_headers,
       old_text, 0},
      {"the text's first record, then zeros", old_headers, old_text + post_text.substr(0, 81) + std::string(81, '\0'),
       old_headers, old_text, 0},
      // The run ended before its post, and another program posted where it would have gone: its
      // bytes are no prefix of the run's, and stay.
      {"another program's post in the place of this one", old_headers + other_header, old_text + other_text,
       old_headers + other_header, old_text + other_text, 0},
      {"another program's header behind the run's text", old_headers + other_header, old_text + post_text,
       old_headers + other_header, old_text + post_text, 0},
  };
  ExpectPostUndone(post, kHeaders, kText, cases);
}

// A post appended at the ends of the files as they were at the write lands behind what another
// program posted since the plan, its header counting the text's records from there. The undo finds
// it where it landed: it cuts back what is the files' end, and no byte of the other program's; it
// leaves a post that another program wrote behind, and marks it, so that the rerun does not post
// it twice.
TEST_F(JournalUndo, AnAppendedPostIsFoundWhereItLandedBehindAnotherProgramsPost) {
  const std::string kHeaders = "/bbs/CONF2/msgbase/headers.dat", kText = "/bbs/CONF2/msgbase/msgtext.dat";
  const std::string old_headers(154, 'H'), old_text(3 * 81, 'T');
  const std::string other_header(154, 'o'), other_text(81, 'o'), more_text(81, 'm');
  // The header counts its text from record 3, as planned, or from record 4, behind the other's.
  auto header = [](int32_t start) {
    std::string h(154, 'h');
    for (int i = 0; i < 4; ++i) {
      h[146 + i] = static_cast<char>(static_cast<uint32_t>(start) >> (8 * i));
      h[150 + i] = static_cast<char>(static_cast<uint32_t>(start + 2) >> (8 * i));
    }
    return h;
  };
  const std::string post_header = header(3), landed_header = header(4), post_text = std::string(81, 't') + std::string(81, '\0');
  CutBack post{2,
               {{kText, old_text.size(), old_text.size(), old_text.size() + post_text.size(), lumi::Crc32(post_text),
                 post_text, {}},
                {kHeaders, old_headers.size(), old_headers.size(), old_headers.size() + post_header.size(),
                 lumi::Crc32(post_header), post_header, {{146, 0, 81}, {150, 0, 81}}}},
               true};
  const PostCase cases[] = {
      {"the whole post behind another program's", old_headers + other_header + landed_header,
       old_text + other_text + post_text, old_headers + other_header, old_text + other_text, 0},
      {"another post behind it", old_headers + other_header + landed_header + other_header,
       old_text + other_text + post_text + more_text, old_headers + other_header + landed_header + other_header,
       old_text + other_text + post_text + more_text, 2},
      {"its text behind another program's, no header yet", old_headers + other_header, old_text + other_text + post_text,
       old_headers + other_header, old_text + other_text, 0},
      {"its text behind another program's, and more text behind it", old_headers + other_header,
       old_text + other_text + post_text + more_text, old_headers + other_header,
       old_text + other_text + post_text + more_text, 0},
      {"its text behind another program's, another header where its own would go", old_headers + other_header + other_header,
       old_text + other_text + post_text, old_headers + other_header + other_header, old_text + other_text, 0},
      // A header that does not count from where the text landed is not the run's.
      {"a header counting from the planned place", old_headers + other_header + post_header,
       old_text + other_text + post_text + more_text, old_headers + other_header + post_header,
       old_text + other_text + post_text + more_text, 0},
      // Zeros behind another program's bytes may be its own, of an append that a cut power lost.
      {"zeros behind another program's post", old_headers + other_header + std::string(154, '\0'),
       old_text + other_text + std::string(162, '\0'), old_headers + other_header + std::string(154, '\0'),
       old_text + other_text + std::string(162, '\0'), 0},
      // Where nothing came between, as a post that never moved.
      {"the whole post where it was planned", old_headers + post_header, old_text + post_text, old_headers, old_text, 0},
      {"another post behind it where it was planned", old_headers + post_header + other_header,
       old_text + post_text + other_text, old_headers + post_header + other_header, old_text + post_text + other_text, 2},
      {"zeros where the post was planned", old_headers + std::string(154, '\0'), old_text + std::string(162, '\0'),
       old_headers, old_text, 0},
      {"another program's post alone", old_headers + other_header, old_text + other_text, old_headers + other_header,
       old_text + other_text, 0},
  };
  ExpectPostUndone(post, kHeaders, kText, cases);
}

// A run removes lumitor.kpt with its renames; undone after them, it puts the marks back that the
// file held when the run began, beside those of its own undo.
TEST_F(JournalUndo, TheKeptMarksOfTheDayOutliveAnUndoneRerun) {
  env.AddFile("/bbs/lumitor.kpt", lumi::EncodeKept(kRun, 1));
  {
    lumi::RunJournal journal;
    journal.Begin(kRun);
    EXPECT_EQ(lumi::DecodeJournal(env.FileBytes("/bbs/lumitor.jnl")).kept_before, 1);
    journal.SyncRenames({});
  }
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.kpt"));
  EXPECT_EQ(Recover(), Outcome::Undone);
  EXPECT_EQ(lumi::KeptMarks(kRun), 1);
}

TEST_F(JournalUndo, StagedFilesComeBackFromTheirBackupNames) {
  // a: swapped in over an old file; b: swapped in where none was; c: written, not swapped in.
  env.AddFile("/bbs/a", "new a");
  env.AddFile("/bbs/a.old", "old a");
  env.AddFile("/bbs/b", "new b");
  env.AddFile("/bbs/c", "old c");
  env.AddFile("/bbs/c.new", "new c");
  WriteJournal({RemoveFile{"a.new"}, RemoveFile{"b.new"}, RemoveFile{"c.new"}, RenameBack{"a.new", "a", "a.old", true},
                RenameBack{"b.new", "b", "b.old", false}});
  EXPECT_EQ(Recover(), Outcome::Undone);
  EXPECT_EQ(env.FileBytes("/bbs/a"), "old a");
  EXPECT_FALSE(env.HasFile("/bbs/a.old"));
  EXPECT_FALSE(env.HasFile("/bbs/b"));
  EXPECT_EQ(env.FileBytes("/bbs/c"), "old c");
  EXPECT_FALSE(env.HasFile("/bbs/c.new"));
}

// The journal under its committed name, lumitor.cmt, is a run that was complete: the new file
// stays, its backup, lumitor.kpt and the journal go, and no patch is made. One of another user's
// is refused.
TEST_F(JournalUndo, TheCommittedJournalIsFinishedNotUndone) {
  env.AddFile("/bbs/data", std::string(8, 'u'));
  env.AddFile("/bbs/a", "new a");
  env.AddFile("/bbs/a.old", "old a");
  env.AddFile("/bbs/lumitor.kpt", lumi::EncodeKept(1, 1));
  env.AddFile("/bbs/lumitor.cmt", Journal({RestoreBytes{"data", 0, 8, 1, {{0, 8}}, "12345678"}, RemoveFile{"a.new"},
                                           RenameBack{"a.new", "a", "a.old", true}}));
  env.SetOwner("/bbs/lumitor.cmt", 1001, 0600);
  std::string refusal;
  EXPECT_EQ(Recover(&refusal), Outcome::Refused);
  EXPECT_NE(refusal.find("lumitor.cmt belongs to user 1001"), std::string::npos) << refusal;
  EXPECT_TRUE(env.HasFile("/bbs/a.old"));
  env.SetOwner("/bbs/lumitor.cmt", env.UserId(), 0600);
  int32_t recovered = 0;
  EXPECT_EQ(Recover(nullptr, &recovered), Outcome::Finished);
  EXPECT_EQ(recovered, kRun);
  EXPECT_EQ(env.FileBytes("/bbs/a"), "new a");
  EXPECT_FALSE(env.HasFile("/bbs/a.old"));
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.kpt"));
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.cmt"));
  EXPECT_EQ(env.FileBytes("/bbs/data"), std::string(8, 'u'));
  EXPECT_EQ(Recover(), Outcome::None);
}

// Every state that a swap over an old file passes through, the old file's second name made by a
// link or (when the link to another user's file is refused) by a rename: the undo leaves the old
// bytes at the name and nothing beside them.
TEST_F(JournalUndo, EveryStepOfASwapIsUndone) {
  struct Case {
    const char* what;
    const char *target, *backup, *staged;  // the bytes at each name, nullptr: no file there
  } cases[] = {
      {"journaled only", "old", nullptr, "new"},
      {"linked", "old", "old", "new"},
      {"renamed to the backup name", nullptr, "old", "new"},
      {"swapped in after a link", "new", "old", nullptr},
      {"swapped in after a rename", "new", "old", nullptr},
      {"put back after a refused swap", "old", nullptr, "new"},
      {"put back and the new file gone", "old", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto [name, bytes] : {std::pair{"/bbs/a", c.target}, {"/bbs/a.old", c.backup}, {"/bbs/a.new", c.staged}}) {
      if (env.HasFile(name)) env.Remove(name);
      if (bytes) env.AddFile(name, bytes);
    }
    WriteJournal({RemoveFile{"a.new"}, RenameBack{"a.new", "a", "a.old", true}});
    EXPECT_EQ(Recover(), Outcome::Undone);
    EXPECT_EQ(env.FileBytes("/bbs/a"), "old");
    EXPECT_FALSE(env.HasFile("/bbs/a.old"));
    EXPECT_FALSE(env.HasFile("/bbs/a.new"));
  }
}

TEST_F(JournalUndo, AJournalTornBeforeItsBeginIsDroppedAndAFailedUndoKeepsIt) {
  std::string begin = lumi::EncodeBegin(kRun);
  env.AddFile("/bbs/lumitor.jnl", begin.substr(0, begin.size() - 1));
  EXPECT_EQ(Recover(), Outcome::None);
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.jnl"));

  // The patched file cannot be opened: nothing is known to be back, so the journal stays.
  WriteJournal({RestoreBytes{"data", 0, 1, 1, {{0, 1}}, "x"}});
  EXPECT_EQ(Recover(), Outcome::Failed);
  EXPECT_TRUE(env.HasFile("/bbs/lumitor.jnl"));
  env.AddFile("/bbs/data", "y");
  EXPECT_EQ(Recover(), Outcome::Undone);
  EXPECT_EQ(env.FileBytes("/bbs/data"), "x");
}

// Journals that another account planted, that this program could not have written, or that an
// earlier lumitor wrote: each is refused with one line that names it, and nothing in the folder or
// outside it changes.
TEST_F(JournalUndo, AJournalThatThisUserDidNotWriteOrThatNamesAFileBeyondTheRunIsRefused) {
  const std::string outside = "/home/sysop/.bashrc";
  const std::string patch = lumi::EncodeOp(RestoreBytes{"data", 0, 4, 1, {{0, 4}}, "BACK"});
  std::string earlier = Journal({});
  earlier[3] = 1;
  earlier = Patched(earlier, 0, earlier.substr(8, 1));
  struct Case {
    const char* what;
    std::function<void(plat::FakeEnv&, const std::string& journal)> plant;
    const char* says;  // a part of the refusal's line
  } cases[] = {
      {"another user's", [](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/lumitor.jnl", j);
         e.SetOwner("/bbs/lumitor.jnl", 1001, 0644);
       }, "lumitor.jnl belongs to user 1001"},
      {"writable by the group", [](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/lumitor.jnl", j);
         e.SetOwner("/bbs/lumitor.jnl", 1000, 0664);
       }, "may be written by other users"},
      {"a symlink of this user's", [](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/real.jnl", j);
         e.AddSymlink("/bbs/lumitor.jnl", "real.jnl", 1000);
       }, "lumitor.jnl is no plain file"},
      {"naming a file outside the folder", [&](plat::FakeEnv& e, const std::string&) {
         e.AddFile("/bbs/lumitor.jnl", Journal({TakeBack{outside, 0, 1, 1, 0, "", ""}}));
       }, "names /home/sysop/.bashrc"},
      {"naming a file above the folder", [&](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/lumitor.jnl", j + lumi::EncodeOp(RenameBack{"x.new", "../../home/sysop/.profile", "x.old", true}));
       }, "names ../../home/sysop/.profile"},
      {"a field beyond its block", [&](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/lumitor.jnl", j + Patched(patch, 3 + 8 + 4 + 8 + 1, "\xFC\xFF\xFF\xFF"));
       }, "changes that lumitor never makes"},
      {"an earlier lumitor's", [&](plat::FakeEnv& e, const std::string&) {
         e.AddFile("/bbs/lumitor.jnl", earlier);
       }, "written by another version of lumitor"},
      {"another user's lumitor.kpt beside it", [](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/lumitor.jnl", j);
         e.AddFile("/bbs/lumitor.kpt", lumi::EncodeKept(1, 1));
         e.SetOwner("/bbs/lumitor.kpt", 1001, 0644);
       }, "lumitor.kpt belongs to user 1001"},
      // A published file's second names may be another user's (the old file keeps its owner, and
      // root gives the new one that owner), but never a symlink.
      {"a symlink at a stale new file", [](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/lumitor.jnl", j + lumi::EncodeOp(RemoveFile{"lumitor.ans.new"}));
         e.AddFile("/bbs/planted", "planted");
         e.AddSymlink("/bbs/lumitor.ans.new", "planted", 1000);
       }, "lumitor.ans.new is no plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FakeEnv fresh;
    env = fresh;
    plat::SetEnv(&env);
    env.AddFile("/bbs/data", "KEEP");
    env.AddFile(outside, "the sysop's own");
    c.plant(env, Journal({}) + patch);
    std::string refusal;
    EXPECT_EQ(Recover(&refusal), Outcome::Refused);
    EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
    EXPECT_EQ(env.FileBytes("/bbs/data"), "KEEP");
    EXPECT_EQ(env.FileBytes(outside), "the sysop's own");
    EXPECT_TRUE(env.Exists("/bbs/lumitor.jnl"));
  }
}

// The old bulletin of the BBS's account, renamed to its backup name where the link to it was
// refused, and a new file that root gave that account: the undo puts the old one back and removes
// the new one, whoever owns them, and whatever their modes.
TEST_F(JournalUndo, APublishedFilesSecondNamesOfAnotherUserAreUndone) {
  env.AddFile("/bbs/lumitor.ans.old", "the host's bulletin");
  env.SetOwner("/bbs/lumitor.ans.old", 1002, 0664);
  env.AddFile("/bbs/lumitor.ans.new", "this week's");
  env.SetOwner("/bbs/lumitor.ans.new", 1002, 0664);
  env.AddFile("/bbs/lumitor.jnl", Journal({RemoveFile{"lumitor.ans.new"},
                                           RenameBack{"lumitor.ans.new", "lumitor.ans", "lumitor.ans.old", true}}));
  std::string refusal;
  EXPECT_EQ(Recover(&refusal), Outcome::Undone) << refusal;
  EXPECT_EQ(env.FileBytes("/bbs/lumitor.ans"), "the host's bulletin");
  EXPECT_FALSE(env.Exists("/bbs/lumitor.ans.new"));
  EXPECT_FALSE(env.Exists("/bbs/lumitor.ans.old"));
  EXPECT_FALSE(env.Exists("/bbs/lumitor.jnl"));
}

// On a board the folder's owner is the BBS's own account: root obeys only a journal of root's.
TEST_F(JournalUndo, RootObeysOnlyItsOwnJournalWhoeverOwnsTheFolder) {
  env.user_id = 0;
  env.SetOwner("/bbs", 1000, 0755);
  env.AddFile("/bbs/data", "new");
  WriteJournal({RestoreBytes{"data", 0, 3, 1, {{0, 3}}, "old"}});
  for (uint32_t owner : {1001u, 1000u}) {
    env.SetOwner("/bbs/lumitor.jnl", owner, 0644);
    std::string refusal;
    EXPECT_EQ(Recover(&refusal), Outcome::Refused) << owner;
    EXPECT_EQ(refusal, "lumitor.jnl belongs to user " + std::to_string(owner) +
                           ", not to this user; check it, remove it, and start again.");
    EXPECT_EQ(env.FileBytes("/bbs/data"), "new");
  }
  env.SetOwner("/bbs/lumitor.jnl", 0, 0644);
  EXPECT_EQ(Recover(), Outcome::Undone);
  EXPECT_EQ(env.FileBytes("/bbs/data"), "old");
}

TEST_F(JournalUndo, AnotherUsersKeptMarksAreRefusedNotObeyed) {
  env.AddFile("/bbs/lumitor.kpt", lumi::EncodeKept(77, 3));
  EXPECT_EQ(lumi::KeptMarks(77), 3);
  env.SetOwner("/bbs/lumitor.kpt", 1001, 0644);
  EXPECT_THROW(lumi::KeptMarks(77), plat::FatalExit);
  EXPECT_NE(env.console.find("lumitor.kpt belongs to user 1001"), std::string::npos) << env.console;
}

// A file that a run writes whole needs no journal code of its own: staged in its own folder (which
// may lie on another disk), swapped in, and put back by the undo, that folder synced too.
TEST_F(JournalUndo, AStagedFileInAnotherFolderIsSwappedInAndUndone) {
  env.AddFile("/www/week.json", "last week");
  lumi::RunJournal journal;
  journal.Begin(kRun);
  lumi::StagedFiles files;
  files.journal = &journal;
  ASSERT_TRUE(lumi::StageFile(files, "/www/week.json", "this week"));
  ASSERT_TRUE(lumi::StageFile(files, "/www/new.html", "first"));
  EXPECT_EQ(env.FileBytes("/www/week.json.new"), "this week");
  lumi::SwapInStagedFiles(files);
  EXPECT_EQ(env.FileBytes("/www/week.json"), "this week");
  EXPECT_EQ(env.FileBytes("/www/week.json.old"), "last week");
  EXPECT_EQ(env.FileBytes("/www/new.html"), "first");
  // Interrupted before the commit, then the power cut right after the undo: the old file is back
  // and the new one gone for good.
  env.TrackDurability();
  journal.Close();
  lumi::Recovered done;
  plat::Status s = lumi::RecoverFromJournal([](const std::string& path) { return path.rfind("/www/", 0) == 0; }, {},
                                            &done);
  EXPECT_EQ(OutcomeOf(s, done, nullptr), Outcome::Undone) << s.cause();
  env.CutPower(false);
  EXPECT_EQ(env.FileBytes("/www/week.json"), "last week");
  EXPECT_FALSE(env.HasFile("/www/week.json.old"));
  EXPECT_FALSE(env.HasFile("/www/new.html"));
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.jnl"));
  lumi::DropStagedFiles(files);
  // A new file that cannot be written answers the code of the step that failed, and is not left.
  for (plat::FileOp op : {plat::FileOp::WriteAt, plat::FileOp::Sync, plat::FileOp::Close}) {
    fixture::ScopedFaults faults(env);
    faults.FailNth(op, 1, plat::kWriteProtected, "late.html");
    EXPECT_EQ(lumi::StageFile(files, "/www/late.html", "x"), plat::kWriteProtected);
    EXPECT_FALSE(env.HasFile("/www/late.html.new"));
  }
  // A folder at the name fails before anything is written.
  env.AddDir("/www/page");
  EXPECT_FALSE(lumi::StageFile(files, "/www/page", "x"));
  EXPECT_FALSE(env.HasFile("/www/page.new"));
}

// Patches and cut backs far apart in a huge sparse file, on the real file system: only the pieces
// that they touch are read, and the run's bytes in pieces, so nothing reserves the memory of the
// span between them.
TEST(JournalOnDisk, PatchesFarApartInAHugeSparseFileTakeNoMemoryForWhatLiesBetween) {
  namespace fs = std::filesystem;
  std::string dir = fs::temp_directory_path() / "lumitor-journal-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::unique_ptr<plat::Env> env = plat::MakePosixEnv();
  plat::SetEnv(env.get());
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const uint64_t size = uint64_t{1} << 40, far = size - 4;
  for (const char* name : {"data", "text"}) {
    std::FILE* f = std::fopen(name, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    if (truncate(name, static_cast<off_t>(size)) != 0) {
      EXPECT_EQ(chdir("/"), 0);
      fs::remove_all(dir);
      plat::SetEnv(nullptr);
      GTEST_SKIP() << "this file system holds no sparse file of 1 TiB";
    }
  }
  const uint64_t cut = size - (uint64_t{32} << 20);
  std::string journal = Journal({TakeBack{"data", 0, 5, 1, 0, "", ""}, TakeBack{"data", far, 5, 1, 0, "", ""},
                                 CutBack{1, {{"text", cut - 1, cut - 1, cut + (uint64_t{32} << 20) - 1, 0, {}}}}});
  int fd = open("lumitor.jnl", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, journal.data(), journal.size()), static_cast<ssize_t>(journal.size()));
  close(fd);
  lumi::Recovered done;
  plat::Status s = plat::Status::Code(plat::kDiskRead);
  EXPECT_NO_THROW(s = lumi::RecoverFromJournal([](const std::string&) { return true; }, {}, &done));
  EXPECT_EQ(OutcomeOf(s, done, nullptr), Outcome::Undone) << s.cause();
  // Both counters held 0, not their values before: 1 was taken back from each.
  std::ifstream in("data", std::ios::binary);
  char word[4];
  for (uint64_t at : {uint64_t{0}, far}) {
    in.seekg(static_cast<std::streamoff>(at));
    in.read(word, 4);
    EXPECT_EQ(std::string(word, 4), "\xFF\xFF\xFF\xFF") << at;
  }
  EXPECT_EQ(fs::file_size("text"), size);  // longer than the run's end: it stays
  EXPECT_EQ(chdir("/"), 0);
  fs::remove_all(dir);
  plat::SetEnv(nullptr);
}

}  // namespace
