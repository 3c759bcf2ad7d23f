/*
 * Looks users up by name in users.dat and resets the weekly baselines there, on a fake board held
 * in memory. A test writes the file from records of 319 bytes, makes the call, then compares the
 * answer, the console text, the exit code or the bytes left behind. The week of a counter is its
 * total less a stored baseline, so a reset copies the totals into the baselines. Scoped faults
 * make a chosen open, size, read or write fail, to show that a failure ends the reset with its
 * code. The last tests need no board and work on the 32-bit arithmetic and one record alone.
 */
#include "users/user_file.h"
#include "users/exclusion_list.h"

#include <gtest/gtest.h>

#include "leechers_test_base.h"

#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "dos/dos.h"
#include "os/fake_env.h"
#include "os/fault_env.h"
#include "term/text.h"
#include "settings/stored_area.h"
#include "scoped_faults.h"
#include "fatal_end.h"

namespace {

using fixture::User;

// Adds nothing of its own: the base brings the fake board and the leechers list, which the
// end-of-file test searches after it has tried users.dat.
class UserFileTest : public fixture::LeechersTest {};

TEST_F(UserFileTest, UserPos) {
  // The two TWIN records differ only in their second field, so the answer 2 shows that the scan
  // stops at the first match and does not run on to 3.
  const std::vector<User> users = {{"FIRST", "A"}, {"Second", "B"}, {"TWIN", "C"}, {"TWIN", "D"}};
  env.AddFile("users.dat", fixture::UsersDat(users));
  // Positions count from 0, and 10000 stands for no match, so a caller has to test for 10000
  // before it uses the answer as a record number.
  EXPECT_EQ(lumi::UserPos("FIRST"), 0);
  EXPECT_EQ(lumi::UserPos("Second"), 1);
  EXPECT_EQ(lumi::UserPos("SECOND"), 10000);  // no case folding
  EXPECT_EQ(lumi::UserPos("TWIN"), 2);         // the first of two
  EXPECT_EQ(lumi::UserPos("NOBODY"), 10000);
  EXPECT_EQ(lumi::UserPos(""), 10000);
  EXPECT_EQ(env.console, "");
  // The lookups above, found or not, have each given back their handle on users.dat.
  EXPECT_EQ(env.open_handles(), 0);

  env.AddFile("users.dat", "");
  EXPECT_EQ(lumi::UserPos("FIRST"), 10000);
}

TEST_F(UserFileTest, UserPosCutsTheNameAndClampsADamagedLengthByte) {
  // Thirty letters fill the name field, so the longer name searched for below can match only after
  // it is cut to 30.
  const std::string thirty(30, 'L');
  std::string rec = fixture::UserRecord({thirty, "X"});
  // The first byte of a record is the length of the name. Taken as it stands, 200 would carry the
  // name beyond its field into the bytes behind it; held to the field, it gives the thirty letters
  // again.
  rec[0] = static_cast<char>(200);  // damaged: more than the field holds
  env.AddFile("USERS.DAT", rec + fixture::UserRecord({"NEXT", "Y"}));
  EXPECT_EQ(lumi::UserPos(thirty + "MORE"), 0);
  // The damaged length does not shift the records: the next one still starts 319 bytes on and is
  // found at 1.
  EXPECT_EQ(lumi::UserPos("NEXT"), 1);
}

TEST_F(UserFileTest, UserPosWithoutAUserFile) {
  EXPECT_EQ(lumi::UserPos("FIRST"), 10000);
  // A missing file gives the same 10000 as an unknown name; the console line is what tells the two
  // apart.
  EXPECT_EQ(env.console, "Something is wrong in UserPos.\n");
  // The failed open has been taken out of the I/O result, so a later check does not mistake it for
  // an error of its own.
  EXPECT_EQ(plat::IoResult(), 0);

  env.console.clear();
  env.AddFile("users.dat", fixture::UsersDat({{"FIRST", "A"}}));
  fixture::ScopedFaults faults(env);
  // The file is there and holds FIRST, but its open is refused: that must answer as a missing file
  // does, not as a match at 0.
  faults.FailNth(plat::FileOp::Open, 1, plat::kAccessDenied, "users.dat");
  EXPECT_EQ(lumi::UserPos("FIRST"), 10000);
  EXPECT_EQ(env.console, "Something is wrong in UserPos.\n");
  EXPECT_EQ(plat::IoResult(), 0);
}

TEST_F(UserFileTest, ResetWeekBaselinesResetsEveryWholeRecordAndKeepsTheRest) {
  // The numbers are upload, download and their two baselines, then two more fields that must come
  // through unchanged. TWO has a negative and a largest 32-bit total, which are copied as they
  // are.
  const std::vector<User> users = {
      {"ONE", "A", 5000, 7000, 100, 200, 1, 9},
      {"TWO", "B", -5, 2147483647, 3, -1, 0, 0},
      {"THREE", "C", 0, 0, 42, 43, 0, 0},
  };
  // Eight bytes are less than a record, so the reset must neither treat them as a fourth user nor
  // drop them.
  const std::string tail = "partial!";
  env.AddFile("users.dat", fixture::UsersDat(users) + tail);
  lumi::ResetWeekBaselines();
  std::string after = env.FileBytes("users.dat");
  // 3 * 319 + 8 is 965 bytes: the file has neither grown nor been cut to whole records.
  ASSERT_EQ(after.size(), 3 * 319 + tail.size());
  std::vector<User> want = users;
  for (User& u : want) {
    u.upload_base = u.upload;
    u.download_base = u.download;
  }
  EXPECT_EQ(after, fixture::UsersDat(want) + tail);  // every other byte, and the tail, unchanged
  EXPECT_EQ(env.console, "\xFE Reseting users\n");
  EXPECT_EQ(env.open_handles(), 0);
}

// users.dat goes in runs of records, one read and one write per run, and every record stays in
// its own place across the borders of the runs.
TEST_F(UserFileTest, PassesGoInRunsAndKeepEachRecordInItsPlace) {
  lumi::ShowProgress = false;
  // Two full runs and a last one of three records, so that both a border between full runs and a
  // short final run are covered.
  const uint32_t count = 2 * lumi::kUsersPerRun + 3;
  std::vector<User> users;
  std::string bytes;
  for (uint32_t i = 0; i < count; ++i) {
    users.push_back({"USER " + std::to_string(i), "AT " + std::to_string(i), int32_t(1000 + i), int32_t(2000 + i),
                     int32_t(i), int32_t(3 * i)});
    // The index goes into the record here and again where the expected bytes are built, so a
    // record written back in another's place shows up as a difference.
    bytes += fixture::UserRecord(users.back(), static_cast<int>(i));
  }
  const std::string tail = "partial!";
  env.AddFile("users.dat", bytes + tail);
  fixture::ScopedFaults faults(env);
  lumi::ResetWeekBaselines();
  // A read for each run, and the baselines of all in one write.
  EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt, "users.dat"), 3);
  EXPECT_EQ(faults.Calls(plat::FileOp::WriteAt, "users.dat"), 1);
  std::string want;
  for (uint32_t i = 0; i < count; ++i) {
    User u = users[i];
    u.upload_base = u.upload;
    u.download_base = u.download;
    want += fixture::UserRecord(u, static_cast<int>(i));
  }
  EXPECT_EQ(env.FileBytes("users.dat"), want + tail);
  // The first record, the two on either side of the first border, and the last: an offset that
  // slips by one record between runs would give a wrong position here.
  for (uint32_t n : {0u, lumi::kUsersPerRun - 1, lumi::kUsersPerRun, count - 1})
    EXPECT_EQ(lumi::UserPos("USER " + std::to_string(n)), static_cast<int32_t>(n));
  EXPECT_EQ(lumi::UserPos("USER " + std::to_string(count)), 10000);
}

// With no record to reset, the file stays empty and is no error, unlike a missing one.
TEST_F(UserFileTest, ResetWeekBaselinesOnAnEmptyFileAndQuietly) {
  lumi::ShowProgress = false;
  env.AddFile("users.dat", "");
  lumi::ResetWeekBaselines();
  EXPECT_EQ(env.FileBytes("users.dat"), "");
  EXPECT_EQ(env.console, "");
}

TEST_F(UserFileTest, ResetWeekBaselinesWithoutAUserFile) {
  lumi::ShowProgress = false;
  // The reset cannot go on without its file, so it ends the program with code 1, where UserPos
  // only answers 10000. The second console line gives the cause.
  EXPECT_EQ(fixture::ExitCodeOf([] { lumi::ResetWeekBaselines(); }), 1);
  EXPECT_EQ(env.console, "Can't find users.dat.\nusers.dat is not in /bbs.\n");

  // A users.dat that may not be written counts as missing; nothing is changed.
  env.console.clear();
  const std::string bytes = fixture::UsersDat({{"ONE", "A", 5, 6, 1, 2}});
  env.AddFile("users.dat", bytes);
  // The reset opens the file to write, so a read-only folder stops it at the open, before a record
  // is touched.
  env.read_only.insert("/bbs");
  EXPECT_EQ(fixture::ExitCodeOf([] { lumi::ResetWeekBaselines(); }), 1);
  EXPECT_EQ(env.console, "Can't find users.dat.\nusers.dat is on a read-only file system.\n");
  EXPECT_EQ(env.FileBytes("users.dat"), bytes);
}

TEST_F(UserFileTest, ResetWeekBaselinesEndsOnAFailedReadOrWrite) {
  lumi::ShowProgress = false;
  // Two runs of records, read before any is written: a failure changes none of them.
  std::vector<User> users;
  // One full run and 44 records more, so that the second read exists and can be the one that
  // fails.
  for (uint32_t i = 0; i < lumi::kUsersPerRun + 44; ++i)
    users.push_back({"USER " + std::to_string(i), "A", int32_t(5 + i), int32_t(6 + i), 1, 2});
  struct Case {
    const char* what;
    bool short_read;
    plat::FileOp op;
    int code;
    std::string line;
  };
  const Case cases[] = {
      {"a failed write", false, plat::FileOp::WriteAt, plat::kDiskWrite, "Runtime error 101: Disk write error.\n"},
      {"a write-protected disk", false, plat::FileOp::WriteAt, plat::kWriteProtected,
       "Runtime error 150: Disk is write-protected.\n"},
      {"a short second read", true, plat::FileOp::ReadAt, plat::kDiskRead, "Runtime error 100: Disk read error.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.console.clear();
    // The file is written afresh for each case, so what one case leaves cannot help or spoil the
    // next.
    env.AddFile("users.dat", fixture::UsersDat(users));
    fixture::ScopedFaults faults(env);
    if (c.short_read) {
      // The first run has been read by then. Had its baselines been written before the second
      // read, the comparison at the end of the loop would find them changed.
      faults.ShortReadNth(2, 1, "users.dat");
    } else {
      faults.FailNth(c.op, 1, c.code, "users.dat");
    }
    // The exit code is the error code itself, 101 for the failed write for example, and not the 1
    // of a file that cannot be opened.
    EXPECT_EQ(fixture::ExitCodeOf([] { lumi::ResetWeekBaselines(); }), c.code);
    EXPECT_EQ(env.console, c.line);
    EXPECT_EQ(env.FileBytes("users.dat"), fixture::UsersDat(users));
  }
}

// The end-of-file tests answer a truth value; a failure behind them must not pass for the end.
TEST_F(UserFileTest, AFailedEndOfFileTestEndsTheProgram) {
  lumi::ShowProgress = false;
  const std::vector<User> users = {{"ONE", "A", 5, 6, 1, 2}, {"TWO", "B", 7, 8, 3, 4}};
  env.AddFile("users.dat", fixture::UsersDat(users));
  {
    fixture::ScopedFaults faults(env);
    // A failed size taken for 0 would look like an empty file, and the reset would return quietly
    // with nothing done.
    faults.FailNth(plat::FileOp::Size, 1, plat::kInvalidHandle, "users.dat");  // measuring the file
    EXPECT_EQ(fixture::ExitCodeOf([] { lumi::ResetWeekBaselines(); }), plat::kInvalidHandle);
    EXPECT_EQ(env.console, "Runtime error 6: Invalid file handle.\n");
  }
  {
    // Lines of 16 bytes, so that a read-ahead of any power of two from 16 on ends at a line end and
    // the end test after that line is the one that reads on.
    env.console.clear();
    std::string list;
    // 20000 lines of 16 bytes put 320,000 bytes before B, so the search has to read on after its
    // first read to get there.
    for (int i = 0; i < 20000; ++i) list += std::string(14, 'A') + "\r\n";
    Leechers(list + "B\r\n");
    {
      fixture::ScopedFaults faults(env);
      // The second read fails before B is reached. Taken for the end of the list, it would make
      // the answer false and let a listed user pass as unlisted.
      faults.FailNth(plat::FileOp::ReadAt, 2, plat::kDiskRead);
      EXPECT_EQ(fixture::ExitCodeOf([this] { leechers->IsLeecher("B"); }), plat::kDiskRead);
    }
    EXPECT_EQ(env.console, "Runtime error 100: Disk read error.\n");
    // With the fault gone the same open list finds B, so the failed search has not spoiled it.
    EXPECT_TRUE(leechers->IsLeecher("B"));
  }
}

TEST(UserRecordTest, WeekArithmeticWrapsLikeThe32BitHost) {
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int. Plain
  // signed arithmetic is undefined on overflow, so the helpers have to wrap by themselves.
  EXPECT_EQ(lumi::Sub32(-2147483647 - 1, 1), 2147483647);
  EXPECT_EQ(lumi::Add32(2147483647, 1), -2147483647 - 1);
  EXPECT_EQ(lumi::Sub32(5000, 100), 4900);
}

// The week is the total less its baseline; setting a week moves the baseline alone.
TEST(UserRecordTest, TheWeekOfEachCounterIsTheTotalLessItsBaseline) {
  struct Case {
    int32_t total, base, week;
  };
  // The third case wraps: the lowest value less 1 is 2147483647. The second shows that a baseline
  // above the total gives a negative week.
  const Case cases[] = {{5000, 100, 4900}, {100, 5000, -4900}, {-2147483647 - 1, 1, 2147483647}, {7, 7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.week);
    // Each counter takes a turn as the one under test while the other must stay at 0, which would
    // catch a total paired with the wrong baseline.
    for (auto [counter, other] : {std::pair{lumi::user::WeekUploads, lumi::user::WeekDownloads},
                                  std::pair{lumi::user::WeekDownloads, lumi::user::WeekUploads}}) {
      lumi::UserRecord rec;
      rec.Set(counter.total, c.total);
      rec.Set(counter.base, c.base);
      EXPECT_EQ(rec.Week(counter), c.week);
      EXPECT_EQ(rec.Week(other), 0);
      lumi::UserRecord before = rec;
      // The baseline becomes total less week: with a total of 5000 it is 5000 - 12345 = -7345, and
      // reading the week gives 12345 back.
      rec.SetWeek(counter, 12345);
      EXPECT_EQ(rec.Week(counter), 12345);
      EXPECT_EQ(rec.Get(counter.total), c.total);
      // The new baseline is copied into the record as it was before, so the comparison of bytes
      // fails on a change anywhere else.
      before.Set(counter.base, rec.Get(counter.base));
      EXPECT_EQ(rec.bytes, before.bytes);  // no other byte moved
    }
  }
}

}  // namespace
