/*
 * Types keys into the editor of the weekly counters and reads back its screen and users.dat. The
 * keys are queued before the editor starts, and it also returns when they run out, so a test can
 * look at the last screen without a quit key. The editor shows the week, total less baseline, and
 * turns a new week into a new baseline; S carries it to the file. Each start begins again at the
 * first record as the file holds it.
 */
#include "users/week_editor.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "dos/console.h"
#include "os/fake_env.h"
#include "settings/stored_area.h"
#include "users/user_file.h"
#include "fatal_end.h"
#include "scoped_faults.h"

namespace lumi {
namespace {

struct WeekEditor : ::testing::Test {
  plat::FakeEnv env;
  std::string original;
  void SetUp() override {
    plat::SetEnv(&env);
    // Settings that another test changed must not reach the editor, so they start from the
    // defaults.
    StoredArea = DefaultStoredArea;
    // The weeks come out as 8000 and 3000 for Anna, -200 and 150 for Bo, 0 and 0 for Cid. The
    // tests below count on these lengths when they erase a value with backspaces.
    original = fixture::UsersDat({
        {"Anna Berg", "Oslo", 9000, 5000, 1000, 2000},
        {"Bo Ek", "Lund", 100, 200, 300, 50},
        {"Cid", "Ume", 7, 8, 7, 8},
    });
    env.AddFile("/bbs/users.dat", original);
  }
  // The environment is a member and goes with the fixture, so the global pointer to it is cleared
  // first.
  void TearDown() override { plat::SetEnv(nullptr); }
  void Run(const std::string& keys) {
    env.Type(keys);
    EditWeekCounters();
  }
  // Rows count from 1 here, while the cells and the cursor of a TextScreen count from 0.
  std::string Row(int r) { return plat::ScreenRowText(plat::Screen(), r); }
  std::string Users() { return env.FileBytes("/bbs/users.dat"); }
  // Records count from 0 and take 319 bytes, so record 2 starts at byte 638; the value is read as
  // four little-endian bytes.
  int32_t Field(int record, size_t off) { return fixture::Le32(Users(), 319 * static_cast<size_t>(record) + off); }
};

TEST_F(WeekEditor, ShowsTheFirstRecord) {
  Run("");
  const char* rows[] = {"User number     : 1", "1. Name         : Anna Berg", "2. WeekUpload   : 8000",
                        "3. WeekDownload : 3000", "", "\xFE +   = Forward", "\xFE -   = Backward",
                        "\xFE S   = Save", "\xFE Q   = Quit with No save", "\xFE ESC = Quit with No save", ""};
  for (int r = 0; r < 11; ++r) EXPECT_EQ(Row(r + 1), rows[r]) << r + 1;
  EXPECT_EQ(Users(), original);
  EXPECT_EQ(env.open_handles(), 0);
}

TEST_F(WeekEditor, ControlBytesInANameDoNotReachTheScreen) {
  // The backspace, the escape and the carriage return each become a question mark. The [2J behind
  // the escape is plain text without it and stays.
  env.AddFile("/bbs/users.dat", fixture::UsersDat({{std::string("Ev\b\x1b[2Jil\r"), "", 0, 0, 0, 0}}));
  Run("");
  EXPECT_EQ(Row(2), "1. Name         : Ev??[2Jil?");
  EXPECT_EQ(Row(3), "2. WeekUpload   : 0");
}

TEST_F(WeekEditor, StepsForwardAndBackward) {
  struct Case {
    std::string keys;
    std::string number, name;
  } cases[] = {
      {"+", "1", "Bo Ek"}, {"++", "3", "Cid"},       {"+++", "3", "Cid"},  {"++-", "2", "Bo Ek"},
      {"-", "1", "Anna Berg"}, {"+--", "1", "Anna Berg"}, {"+-", "1", "Anna Berg"},
  };
  // Steps stop at both ends and do not wrap: +-- goes to the second record, back to the first and
  // stays, and +++ stays on the third.
  for (const Case& c : cases) {
    env.keys.clear();
    Run(c.keys);
    EXPECT_EQ(Row(2), "1. Name         : " + c.name) << c.keys;
  }
  Run("+");
  EXPECT_EQ(Row(1), "User number     : 2");
  Run("++-");
  EXPECT_EQ(Row(1), "User number     : 2");
  Run("+++");
  EXPECT_EQ(Row(1), "User number     : 3");
}

TEST_F(WeekEditor, SetsWeekValuesThroughTheBaselinesAndSavesWithS) {
  // A typed week becomes total less week in the baseline: 5000000 for Anna gives 9000 - 5000000 =
  // -4991000. The field opens with the shown value and the cursor behind it, so typing 1 after
  // 8000 makes 80001 and a new value needs four backspaces first. ESC inside the field drops the
  // entry and stays in the editor, where the S that follows still counts.
  struct Case {
    const char* what;
    std::string keys;
    int record;
    int32_t upload_base, download_base;  // after the keys (and S when they hold one)
  } cases[] = {
      {"2, erase, 5000000, Enter, S", "2\b\b\b\b5000000\rS", 0, 9000 - 5000000, 2000},
      {"3 on the second record", "+3\b\b\b\b99\rs", 1, 300, 200 - 99},
      {"2 and Enter keeps the base", "2\rS", 0, 1000, 2000},
      {"2 and ESC keeps the base", "2\b\b1\x1bS", 0, 1000, 2000},
      {"digits behind the shown value append", "2" "1\rS", 0, 9000 - 80001, 2000},
      {"an emptied field gives 0", "3\b\b\b\b\rS", 0, 1000, 5000},
      {"eleven nines give 0", "2\b\b\b\b99999999999\rS", 0, 9000, 2000},
      {"a value above the total gives a negative base", "2\b\b\b\b9999999\rS", 0, 9000 - 9999999, 2000},
      {"a negative value shown keeps its sign on Enter", "+2\rS", 1, 300, 50},
      {"the minus cannot be typed", "+2\b\b\b\b-5\rS", 1, 100 - 5, 50},
      {"edits without S are lost on leaving", "2\b\b\b\b1\rq", 0, 1000, 2000},
      {"edits are lost when + reads the next record", "2\b\b\b\b1\r+-S", 0, 1000, 2000},
      {"+ on the last record keeps the edits", "++2\b5\r+S", 2, 7 - 5, 8},
  };
  for (const Case& c : cases) {
    // A case that saved has changed the file, so the next one starts from the original again.
    env.AddFile("/bbs/users.dat", original);
    env.keys.clear();
    Run(c.keys);
    EXPECT_EQ(Field(c.record, user::WeekUploadBase), c.upload_base) << c.what;
    EXPECT_EQ(Field(c.record, user::WeekDownloadBase), c.download_base) << c.what;
    // No key may be left over: an ESC in the field that closed the whole editor, for example,
    // would leave its S unread.
    EXPECT_TRUE(env.keys.empty()) << c.what;
    // Every other byte stays as it was.
    std::string want = original;
    // The two baselines of the edited record, four bytes each, are copied from the result into the
    // original. What still differs after that was changed without cause.
    std::string got = Users();
    for (size_t off : {user::WeekUploadBase, user::WeekDownloadBase})
      std::copy_n(got.begin() + static_cast<long>(319 * static_cast<size_t>(c.record) + off), 4,
                  want.begin() + static_cast<long>(319 * static_cast<size_t>(c.record) + off));
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST_F(WeekEditor, ShowsTheEditedValueAndANegativeWeek) {
  Run("2\b\b\b\b5000000\r");
  EXPECT_EQ(Row(3), "2. WeekUpload   : 5000000");
  // The 5000000 was not saved, and this run steps from the first record to Bo, whose week is 100 -
  // 300 = -200.
  Run("+");
  EXPECT_EQ(Row(3), "2. WeekUpload   : -200");
}

TEST_F(WeekEditor, PaintsTheFieldAtColumn19) {
  env.keep_frames = true;
  Run("3");
  // The first frame is the screen before the key, the second has the field open.
  const plat::TextScreen& field = env.frames.at(1);
  EXPECT_EQ(field.y, 3);
  // The label takes 18 cells, 0 to 17, so the field starts at 18. It runs to 28, eleven cells,
  // just enough for -2147483648; the cells on both sides keep the normal colour.
  EXPECT_EQ(field.at(18, 3).attr, 0x1E);
  EXPECT_EQ(field.at(28, 3).attr, 0x1E);
  EXPECT_EQ(field.at(29, 3).attr, plat::kNormalAttr);
  EXPECT_EQ(field.at(17, 3).attr, plat::kNormalAttr);
}

TEST_F(WeekEditor, QuitKeysAndExtendedKeys) {
  struct Case {
    std::string keys;
    // Keys still queued when the editor returns. After q one is left, because the S behind it was
    // not read; after zero and Q none is, because the editor went on to the +.
    size_t left;
  } cases[] = {{"qS", 1}, {"QS", 1}, {"\x1bS", 1},
               // PgDn and Del (zero, then 'Q' or 'S') are dropped whole: no quit, no save.
               {std::string("\0Q+", 3), 0}, {std::string("\0S", 2), 0}};
  for (const Case& c : cases) {
    env.keys.clear();
    Run(c.keys);
    EXPECT_EQ(env.keys.size(), c.left);
  }
}

TEST_F(WeekEditor, AFileWithoutAWholeRecordShowsAnEmptyRecordAndWritesNothing) {
  std::string partial(100, 'x');
  env.AddFile("/bbs/users.dat", partial);
  // Steps, edits and S all meet a file of 100 bytes, less than one record. The typed 5 must not
  // show, and S must not make up a record in the file.
  Run("+-2\b5\r3\rS");
  EXPECT_EQ(Row(1), "User number     : 0");
  EXPECT_EQ(Row(2), "1. Name         :");
  EXPECT_EQ(Row(3), "2. WeekUpload   : 0");
  EXPECT_EQ(Row(4), "3. WeekDownload : 0");
  EXPECT_EQ(Users(), partial);
  EXPECT_TRUE(env.keys.empty());
}

TEST_F(WeekEditor, ATrailingPartialRecordIsNeverShownNorChanged) {
  env.AddFile("/bbs/users.dat", original + "tail");
  // Five steps over three records stop at the third. S then saves that one, and the four bytes
  // behind it stay where they were.
  Run("+++++S");
  EXPECT_EQ(Row(1), "User number     : 3");
  EXPECT_EQ(Users().substr(319 * 3), "tail");
}

TEST_F(WeekEditor, AFailedOpenEndsWithTheUserFileMessage) {
  env.Remove("/bbs/users.dat");
  // The same code and text as a baseline reset without the file gives.
  EXPECT_EQ(fixture::ExitCodeOf([] { EditWeekCounters(); }), 1);
  EXPECT_EQ(env.console, "Can't find users.dat.\nusers.dat is not in /bbs.\n");
}

// A save that fails ends the program, and the editor's own handle on users.dat is closed on the way
// out: nothing of the editor outlives it.
TEST_F(WeekEditor, AFailedSaveEndsTheProgramWithItsHandleClosed) {
  fixture::ScopedFaults faults(env);
  faults.FailNth(plat::FileOp::WriteAt, 1, plat::kDiskWrite, "users.dat");
  EXPECT_EQ(fixture::ExitCodeOf([this] { Run("S"); }), plat::kDiskWrite);
  EXPECT_EQ(Users(), original);
  EXPECT_EQ(env.open_handles(), 0);
}

}  // namespace
}  // namespace lumi
