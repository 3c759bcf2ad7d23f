// A journal that lumitor 3.0 left behind is undone, or finished, by today's lumitor: its entries
// become today's file operations.
#include "run/earlier_journal.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"
#include "fixtures.h"
#include "os/byte_io.h"
#include "users/user_file.h"

namespace {

// An entry as lumitor 3.0 framed it: format version 1.
std::string Entry(uint8_t kind, const std::string& payload) {
  plat::ByteWriter o;
  for (char c : {'L', 'J'}) o.U8(static_cast<uint8_t>(c));
  o.U8(kind);
  o.U8(1);
  o.U32(static_cast<uint32_t>(payload.size()));
  o.b += payload;
  // The checksum covers everything before it, from the two letters through the payload. The
  // argument is computed before U32 appends to the same buffer, so the checksum never includes its
  // own bytes.
  o.U32(lumi::Crc32(o.b));
  return o.b;
}

std::string Start(int32_t last_run, int32_t stamp, const std::vector<int32_t>& baselines) {
  plat::ByteWriter o;
  o.I32(last_run);
  o.I32(stamp);
  o.Str("users.dat");
  // Baselines come in pairs, two per user record of 319 bytes. Four values, as in {300, 400, 5,
  // 6}, therefore give a size of 638 and a count of 2.
  o.U64(baselines.size() / 2 * 319);
  o.U64(baselines.size() / 2);
  for (int32_t b : baselines) o.I32(b);
  for (int i = 0; i < 6; ++i) o.U8(1);
  return Entry(1, o.b);
}

// Records count from zero, so record 1 is the second user. The payload keeps the value before the
// reward and the amount added, not the sum.
std::string Reward(uint64_t record, uint32_t field, int32_t before, int32_t added) {
  plat::ByteWriter o;
  o.U64(record);
  o.U32(field);
  o.I32(before);
  o.I32(added);
  return Entry(2, o.b);
}

std::string Staged(uint8_t kind, const std::vector<std::string>& paths, bool had_old = false) {
  plat::ByteWriter o;
  for (const std::string& p : paths) o.Str(p);
  // Only kind 7 ends with a byte telling whether an old file was moved aside; other kinds carry
  // just their paths.
  if (kind == 7) o.U8(had_old ? 1 : 0);
  return Entry(kind, o.b);
}

class EarlierJournal : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    handlers.earlier = lumi::ReadEarlierJournal;
    // The date of the previous run sits inside the start entry here, yet its undo arrives through
    // the same note handler that today's journal uses. Collecting the values lets a test check
    // both the date and how often it was handed back.
    handlers.notes[std::string(lumi::kRunDateNote)].undo = [this](std::string_view bytes) {
      plat::ByteReader in{bytes};
      run_dates.push_back(in.I32());
      return plat::Status();
    };
  }
  lumi::Recovery Recover() {
    lumi::Recovered done;
    plat::Status s = lumi::RecoverFromJournal([](const std::string&) { return true; }, handlers, &done);
    // This check does not stop the test, so the outcome is still returned and compared by the
    // caller.
    EXPECT_TRUE(s.ok()) << s.cause();
    recovered = done.run_id;
    return done.what;
  }
  std::vector<int32_t> run_dates;
  lumi::RecoveryHandlers handlers;
  int32_t recovered = 0;  // the run that the last recovery undid or finished
};

// The run had reset both records' baselines, rewarded the second, posted, and swapped a bulletin in;
// since then the host added a third user.
TEST_F(EarlierJournal, ARunThatItLeftIsUndone) {
  std::vector<fixture::User> before = {{"ONE", "", 1000, 2000, 300, 400}, {"TWO", "", 50, 60, 5, 6}};
  // Both users' baselines now equal their totals from before the reward: TWO has 50 and 60, while
  // its upload total has gone from 50 to 550.
  std::vector<fixture::User> during = {{"ONE", "", 1000, 2000, 1000, 2000}, {"TWO", "", 550, 60, 50, 60}};
  const std::string third = fixture::UserRecord({"NEW", "", 1, 1, 1, 1});
  env.AddFile("/bbs/users.dat", fixture::UsersDat(during) + third);
  const std::string headers(154, 'H'), text(243, 'T'), header(154, 'h'), lines(162, 't');
  env.AddFile("/bbs/headers.dat", headers + header);
  env.AddFile("/bbs/msgtext.dat", text + lines);
  env.AddFile("/bbs/lumitor.ans", "new");
  env.AddFile("/bbs/lumitor.ans.old", "old");
  plat::ByteWriter post;
  post.U8(1);
  post.Str("headers.dat");
  post.Str("msgtext.dat");
  // The old lengths, 154 and 243, are where the posted header and lines begin, so undoing the post
  // has to cut both files back to them.
  for (uint64_t v : {headers.size(), text.size(), headers.size(), text.size()}) post.U64(v);
  for (uint32_t v : {uint32_t{154}, lumi::Crc32(header), uint32_t{162}, lumi::Crc32(lines), uint32_t{0}}) post.U32(v);
  env.AddFile("/bbs/lumitor.jnl", Start(77, 88, {300, 400, 5, 6}) + Reward(1, lumi::user::UploadBytes, 50, 500) +
                                      Staged(4, {"lumitor.ans.new", "lumitor.ans"}) +
                                      Staged(7, {"lumitor.ans.new", "lumitor.ans", "lumitor.ans.old"}, true) +
                                      Entry(3, post.b));
  EXPECT_EQ(Recover(), lumi::Recovery::Undone);
  EXPECT_EQ(recovered, 88);
  // The start entry covers two records while the file now holds three. Undo must restore those two
  // in place and keep the appended one, not cut the file to its recorded size.
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), fixture::UsersDat(before) + third);
  EXPECT_EQ(env.FileBytes("/bbs/headers.dat"), headers);
  EXPECT_EQ(env.FileBytes("/bbs/msgtext.dat"), text);
  EXPECT_EQ(env.FileBytes("/bbs/lumitor.ans"), "old");
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.ans.old"));
  EXPECT_EQ(run_dates, std::vector<int32_t>{77});
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.jnl"));
}

// One with its commit entry is finished; one whose undo had put users.dat back leaves it alone,
// whichever lumitor noted that; and bytes that no lumitor 3.0 wrote are refused.
TEST_F(EarlierJournal, ACommittedRunIsFinishedAndUsersDatIsPutBackOnce) {
  const std::string users = fixture::UsersDat({{"ONE", "", 1000, 2000, 1000, 2000}});
  env.AddFile("/bbs/users.dat", users);
  env.AddFile("/bbs/lumitor.ans", "new");
  env.AddFile("/bbs/lumitor.ans.old", "old");
  env.AddFile("/bbs/lumitor.jnl", Start(77, 88, {300, 400}) +
                                      Staged(7, {"lumitor.ans.new", "lumitor.ans", "lumitor.ans.old"}, true) +
                                      Entry(5, ""));
  EXPECT_EQ(Recover(), lumi::Recovery::Finished);
  EXPECT_EQ(env.FileBytes("/bbs/lumitor.ans"), "new");
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.ans.old"));
  // The baselines stay at 1000 and 2000; an undo would have brought back 300 and 400.
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), users);

  for (const std::string& noted : {Entry(8, ""), lumi::EncodePatched("users.dat")}) {
    env.AddFile("/bbs/lumitor.jnl", Start(77, 88, {300, 400}) + noted);
    EXPECT_EQ(Recover(), lumi::Recovery::Undone);
    // The start entry still carries 300 and 400, so a second restore would show up here as changed
    // baselines.
    EXPECT_EQ(env.FileBytes("/bbs/users.dat"), users);
  }

  lumi::JournalContents j;
  const std::string start = Start(77, 88, {300, 400});
  // The framing and checksum are valid, so the refusal has to come from the content: a reward with
  // no start entry before it and one byte where 20 belong.
  EXPECT_FALSE(lumi::ReadEarlierJournal(Entry(2, "x"), &j));
  // This field is 4 short of 2^32, so adding the width of an int32 wraps to 0 in 32 bits. The
  // journal still reads, but is marked foreign.
  EXPECT_TRUE(lumi::ReadEarlierJournal(start + Reward(0, 0xFFFFFFFCu, 1, 1), &j));
  EXPECT_TRUE(j.foreign);
  // A record count that overflows when multiplied, over the baselines of one record.
  plat::ByteWriter bad;
  bad.I32(77);
  bad.I32(88);
  bad.Str("users.dat");
  bad.U64(319);
  // At eight bytes of baselines per record, this count gives 2^64 + 8, which wraps to 8 in 64
  // bits: exactly the two values that follow. A check that multiplies without guarding against
  // overflow would accept it.
  bad.U64(0x2000000000000001);
  for (int32_t b : {300, 400}) bad.I32(b);
  for (int i = 0; i < 6; ++i) bad.U8(1);
  EXPECT_FALSE(lumi::ReadEarlierJournal(Entry(1, bad.b), &j));
}

}  // namespace
