// The undo of a weekly run's change to lumitor.db: its bytes in the journal, and the database put
// back from them, any number of times.
#include "history/history_undo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fixtures.h"
#include "history/history_db.h"
#include "os/env.h"
#include "os/posix_env.h"
#include "journal/journal.h"

namespace lumi {
namespace {

namespace fs = std::filesystem;

HistoryRun Week(const std::string& date, const std::string& winner, int64_t bytes) {
  HistoryRun run;
  run.date = date;
  run.upload_megs = bytes / 1000000;
  run.download_megs = 7;
  run.uploaders = {{1, winner, "T\xC3\xB6wn", bytes}, {2, "SECOND", "", 1}};
  run.downloaders = {{1, "LEECH", "X", 99}};
  run.winner = winner;
  run.reward = HistoryReward{-5, "FREE"};
  return run;
}

TEST(HistoryUndoBytes, EveryUndoComesBackAsItWasAndForeignBytesAreRefused) {
  HistoryUndo with;
  with.changes = true;
  with.date = "2024-03-04";
  with.before = Week("2024-03-04", "ANNA", 123456789);
  HistoryUndo late = with;
  late.before->late = true;
  late.before->run_day = "2024-02-26";
  late.before->run_days = 3;
  HistoryUndo created{true, false, "2024-03-11", std::nullopt};
  for (const HistoryUndo& u : {with, late, created}) {
    HistoryUndo back;
    ASSERT_TRUE(DecodeHistoryUndo(EncodeHistoryUndo(u), &back));
    EXPECT_EQ(back, u);
    // Through the journal's own entry, as a recovery reads it.
    std::string journal = EncodeBegin(1) + EncodeOp(JournalNote{"history", EncodeHistoryUndo(u)});
    JournalContents j = DecodeJournal(journal);
    ASSERT_EQ(j.ops.size(), 1u);
    EXPECT_EQ(std::get<JournalNote>(j.ops[0]).bytes, EncodeHistoryUndo(u));
    // A torn entry is no entry.
    EXPECT_TRUE(DecodeJournal(journal.substr(0, journal.size() - 1)).ops.empty());
  }
  const std::string bytes = EncodeHistoryUndo(with);
  HistoryUndo back;
  for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(DecodeHistoryUndo(bytes.substr(0, cut), &back)) << cut;
  EXPECT_FALSE(DecodeHistoryUndo(bytes + "x", &back));
  std::string other_version = bytes;
  other_version[0] = 3;
  EXPECT_FALSE(DecodeHistoryUndo(other_version, &back));
  // What an earlier lumitor journaled, without the late week's fields (a flag, an empty run day
  // and the run days at the end), is still undone, as a week on time.
  std::string first = bytes.substr(0, bytes.size() - 1 - 2 - 8);
  first[0] = 1;
  ASSERT_TRUE(DecodeHistoryUndo(first, &back));
  EXPECT_EQ(back, with);
}

// lumitor.hst: the weeks come back in order, none for an empty list; every cut, a changed byte or
// another version is refused.
TEST(MissedWeeksBytes, TheWeeksComeBackInOrderAndAnyOtherBytesAreRefused) {
  const std::vector<HistoryRun> weeks = {Week("2024-03-04", "ANNA", 5), Week("2024-03-11", "BEA", 6)};
  for (const auto& list : {weeks, std::vector<HistoryRun>{}}) {
    std::vector<HistoryRun> back = {Week("2000-01-01", "OLD", 1)};
    ASSERT_TRUE(DecodeMissedWeeks(EncodeMissedWeeks(list), &back));
    EXPECT_EQ(back, list);
  }
  const std::string bytes = EncodeMissedWeeks(weeks);
  std::vector<HistoryRun> back;
  for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(DecodeMissedWeeks(bytes.substr(0, cut), &back)) << cut;
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x10);
    EXPECT_FALSE(DecodeMissedWeeks(changed, &back)) << at;
  }
  EXPECT_FALSE(DecodeMissedWeeks(bytes + "x", &back));
}

class ApplyHistoryUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetEnv(env_.get());
    std::string templ = (fs::temp_directory_path() / "lumitor-undo-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    path_ = dir_ + "/lumitor.db";
  }
  void TearDown() override {
    fs::remove_all(dir_);
    plat::SetEnv(nullptr);
  }
  std::vector<HistoryRun> Runs() {
    HistoryView view;
    EXPECT_EQ(ReadHistory(path_, &view), plat::kOk);
    return view.recent;
  }
  std::unique_ptr<plat::Env> env_ = plat::MakePosixEnv();
  std::string dir_, path_;
};

TEST_F(ApplyHistoryUndoTest, TheDateGetsBackTheRunItHadOrNoneAndOtherDatesStay) {
  const HistoryRun kept = Week("2024-02-26", "KEPT", 5000000), first = Week("2024-03-04", "FIRST", 3000000);
  HistoryDb db;
  ASSERT_EQ(db.Open(path_), "");
  ASSERT_EQ(db.AddRun(kept), "");
  ASSERT_EQ(db.AddRun(first), "");
  // A forced second run of 2024-03-04 replaces its row; the undo it journaled puts the row back.
  HistoryUndo undo;
  const HistoryRun forced = Week("2024-03-04", "FORCED", 1);
  ASSERT_EQ(db.AddRun(forced, [&](const std::optional<HistoryRun>& replaced) {
    undo = {false, true, "2024-03-04", replaced};
  }), "");
  db.Close();
  EXPECT_EQ(undo.before, first);
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_EQ(ApplyHistoryUndo(path_, undo), plat::kOk);
    EXPECT_EQ(Runs(), (std::vector<HistoryRun>{first, kept}));
  }
  // The week's first run: the undo takes its row away and leaves the others.
  ASSERT_EQ(ApplyHistoryUndo(path_, {false, true, "2024-03-04", std::nullopt}), plat::kOk);
  EXPECT_EQ(Runs(), (std::vector<HistoryRun>{kept}));
  // An undo journaled before the database was opened changes no row.
  ASSERT_EQ(ApplyHistoryUndo(path_, {false, false, "2024-02-26", std::nullopt}), plat::kOk);
  EXPECT_EQ(Runs(), (std::vector<HistoryRun>{kept}));
}

TEST_F(ApplyHistoryUndoTest, ADatabaseThatTheRunMadeGoesWithItsRollbackJournal) {
  HistoryView view;
  ASSERT_EQ(RecordRun(path_, Week("2024-03-04", "A", 1), &view), plat::kOk);
  fixture::WriteFile(path_ + "-journal", "");  // too short to be rolled back
  const HistoryUndo made{true, true, "2024-03-04", std::nullopt};
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_EQ(ApplyHistoryUndo(path_, made), plat::kOk);
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(fs::exists(path_ + "-journal"));
  }
  // A database held by another program is not put back now; the journal is kept for later.
  ASSERT_EQ(RecordRun(path_, Week("2024-03-04", "A", 1), &view), plat::kOk);
  plat::SqlDb holder;
  ASSERT_EQ(holder.Open(path_, plat::SqlDb::Mode::ReadWrite, 0), "");
  ASSERT_EQ(holder.Exec("BEGIN EXCLUSIVE; DELETE FROM places;"), "");
  EXPECT_EQ(ApplyHistoryUndo(path_, {false, true, "2024-03-04", std::nullopt}).cause().substr(path_.size()), ": database is locked");
  EXPECT_EQ(holder.Exec("ROLLBACK"), "");
  holder.Close();
  EXPECT_EQ(Runs().size(), 1u);
}

}  // namespace
}  // namespace lumi
