// The weekly run's journal on the fake platform: a journal cut or damaged anywhere is read as far as
// its whole entries go, and the undo puts users.dat, the message base and the bulletins back.
#include "users/journal.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_platform_test.h"

#include "fixtures.h"
#include "settings/stored_area.h"
#include "users/staged_file.h"
#include "users/user_file.h"

namespace {

using lumi::JournalBulletin;
using lumi::JournalPost;
using lumi::PostKind;

lumi::JournalStart Start(const std::vector<int32_t>& baselines) {
  lumi::JournalStart s;
  s.last_run_date = lumi::DefaultStoredArea.LastRunDate.get();
  s.run_stamp = 0x58650820;
  s.users_path = "users.dat";
  s.users_size = baselines.size() / 2 * 319;
  s.baselines = baselines;
  return s;
}

TEST(JournalFormat, ACutOrDamagedJournalIsReadAsFarAsItsWholeEntriesGo) {
  std::vector<std::string> entries = {
      lumi::EncodeStart(Start({1, 2, 3, 4})),
      lumi::EncodeReward({1, 211, -5}),
      lumi::EncodePost({PostKind::Winner, "h", "t", 1, 2, 3, 4, 154, 5, 81, 6, {6}}),
      lumi::EncodeBulletin({"a.new", "a", "", false}),
      lumi::EncodeSwap({"a.new", "a", "a.old", true}),
      lumi::EncodeCommit(),
  };
  std::string whole;
  std::vector<size_t> ends;
  for (const std::string& e : entries) ends.push_back((whole += e).size());
  // How many entries a decoded journal shows: the start counts once it is valid.
  auto seen = [](const lumi::JournalContents& j) {
    return static_cast<size_t>(j.valid) + j.rewards.size() + j.posts.size() + j.bulletins.size() + j.swaps.size() +
           static_cast<size_t>(j.committed);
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
  EXPECT_EQ(j.start.baselines, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(j.rewards[0].old_value, -5);
  EXPECT_EQ(j.posts[0].kind, PostKind::Winner);
  EXPECT_EQ(j.posts[0].text_crc, 6u);
  EXPECT_EQ(j.posts[0].line_crcs, std::vector<uint32_t>{6});
  EXPECT_TRUE(j.swaps[0].had_old);
  EXPECT_TRUE(j.committed);
}

// The checksum is the common CRC-32, so a journal can be checked with any tool that knows it.
TEST(JournalFormat, TheChecksumIsTheCommonCrc32) {
  EXPECT_EQ(lumi::Crc32(""), 0u);
  EXPECT_EQ(lumi::Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(lumi::Crc32(std::string(1, '\0')), 0xD202EF8Du);
}

TEST(JournalFormat, KeptPostsCountOnlyForTheirOwnRun) {
  std::string kept = lumi::EncodeKept(77, lumi::kKeptTop);
  EXPECT_EQ(lumi::DecodeKept(kept, 77), lumi::kKeptTop);
  EXPECT_EQ(lumi::DecodeKept(kept, 78), 0);
  EXPECT_EQ(lumi::DecodeKept(kept.substr(0, kept.size() - 1), 77), 0);
}

// Recovery as a run in /bbs would do it: every file under /bbs is one it reaches.
lumi::Recovery Recover(std::string* refusal = nullptr) {
  std::string line;
  lumi::Recovery r = lumi::RecoverFromJournal(
      [](const std::string& path) { return path.find('/') == std::string::npos || path.rfind("/bbs/", 0) == 0; },
      &line);
  if (refusal != nullptr) *refusal = line;
  return r;
}

class JournalUndo : public fixture::FakePlatformTest {
 protected:
  const std::string kHeaders = "/bbs/CONF2/msgbase/headers.dat";
  const std::string kText = "/bbs/CONF2/msgbase/msgtext.dat";

  void SetUp() override {
    FakePlatformTest::SetUp();
    old_headers = std::string(154, 'H');
    old_text = std::string(3 * 81, 'T');
    env.AddFile(kHeaders, old_headers);
    env.AddFile(kText, old_text);
    post_header = std::string(154, 'h');
    post_text = std::string(2 * 81, 't');
  }
  JournalPost Post(PostKind kind) const {
    return {kind,
            kHeaders,
            kText,
            old_headers.size(),
            old_text.size(),
            old_headers.size(),
            old_text.size(),
            static_cast<uint32_t>(post_header.size()),
            lumi::Crc32(post_header),
            static_cast<uint32_t>(post_text.size()),
            lumi::Crc32(post_text),
            {lumi::Crc32(post_text.substr(0, 81)), lumi::Crc32(post_text.substr(81))}};
  }
  void WriteJournal(const std::vector<std::string>& entries) {
    std::string j;
    for (const std::string& e : entries) j += e;
    env.AddFile("/bbs/lumitor.jnl", j);
  }

  std::string old_headers, old_text, post_header, post_text;
};

TEST_F(JournalUndo, BaselinesAndTheRewardComeBackAndTheRestOfEachRecordStays) {
  // The run turned both records' baselines into deltas and rewarded the second; since then the host
  // changed a byte of its own in the first record and appended a third user.
  std::vector<fixture::User> before = {{"ONE", "", 1000, 2000, 300, 400}, {"TWO", "", 50, 60, 5, 6}};
  std::vector<fixture::User> during = {{"ONE", "", 1000, 2000, 700, 1600}, {"TWO", "", 550, 60, 45, 54}};
  std::string users = fixture::UsersDat(during) + fixture::UserRecord({"NEW", "", 1, 1, 1, 1}) + "tail";
  users[100] = 'x';
  env.AddFile("/bbs/users.dat", users);
  WriteJournal({lumi::EncodeStart(Start({300, 400, 5, 6})), lumi::EncodeReward({1, lumi::user::UploadBytes, 50, 500})});

  EXPECT_EQ(Recover(), lumi::Recovery::Undone);
  std::string want = fixture::UsersDat(before) + fixture::UserRecord({"NEW", "", 1, 1, 1, 1}) + "tail";
  want[100] = 'x';
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), want);
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.jnl"));
  EXPECT_EQ(Recover(), lumi::Recovery::None);
}

TEST_F(JournalUndo, APostIsCutBackUnlessAnotherProgramPostedBehindIt) {
  const std::string other_header(154, 'o'), other_text(81, 'o');
  struct Case {
    const char* what;
    std::string headers_after, text_after;  // what the files held when the run ended
    std::string headers_want, text_want;
    uint8_t kept;
  } cases[] = {
      {"nothing written yet", old_headers, old_text, old_headers, old_text, 0},
      {"torn text", old_headers, old_text + post_text.substr(0, 100), old_headers, old_text, 0},
      {"text without its header", old_headers, old_text + post_text, old_headers, old_text, 0},
      {"torn header", old_headers + post_header.substr(0, 9), old_text + post_text, old_headers, old_text, 0},
      {"the whole post", old_headers + post_header, old_text + post_text, old_headers, old_text, 0},
      {"another post behind the whole post", old_headers + post_header + other_header,
       old_text + post_text + other_text, old_headers + post_header + other_header, old_text + post_text + other_text,
       lumi::kKeptWinner},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.AddFile(kHeaders, c.headers_after);
    env.AddFile(kText, c.text_after);
    env.AddFile("/bbs/users.dat", "");
    if (env.HasFile("/bbs/lumitor.kpt")) env.Remove("/bbs/lumitor.kpt");
    WriteJournal({lumi::EncodeStart(Start({})), lumi::EncodePost(Post(PostKind::Winner))});
    EXPECT_EQ(Recover(), lumi::Recovery::Undone);
    EXPECT_EQ(env.FileBytes(kHeaders), c.headers_want);
    EXPECT_EQ(env.FileBytes(kText), c.text_want);
    EXPECT_EQ(lumi::KeptPosts(0x58650820), c.kept);
    EXPECT_EQ(lumi::KeptPosts(0x58650821), 0);  // another day's run posts again
  }
}

TEST_F(JournalUndo, BulletinsComeBackFromTheirBackupNames) {
  env.AddFile("/bbs/users.dat", "");
  // a: swapped in over an old file; b: swapped in where none was; c: written, not swapped in.
  env.AddFile("/bbs/a", "new a");
  env.AddFile("/bbs/a.old", "old a");
  env.AddFile("/bbs/b", "new b");
  env.AddFile("/bbs/c", "old c");
  env.AddFile("/bbs/c.new", "new c");
  WriteJournal({lumi::EncodeStart(Start({})), lumi::EncodeBulletin({"a.new", "a", "", false}),
                lumi::EncodeBulletin({"b.new", "b", "", false}), lumi::EncodeBulletin({"c.new", "c", "", false}),
                lumi::EncodeSwap({"a.new", "a", "a.old", true}), lumi::EncodeSwap({"b.new", "b", "b.old", false})});
  EXPECT_EQ(Recover(), lumi::Recovery::Undone);
  EXPECT_EQ(env.FileBytes("/bbs/a"), "old a");
  EXPECT_FALSE(env.HasFile("/bbs/a.old"));
  EXPECT_FALSE(env.HasFile("/bbs/b"));
  EXPECT_EQ(env.FileBytes("/bbs/c"), "old c");
  EXPECT_FALSE(env.HasFile("/bbs/c.new"));

  // Committed: the run is finished instead; only the backups go.
  env.AddFile("/bbs/a.old", "old a");
  env.AddFile("/bbs/lumitor.kpt", lumi::EncodeKept(1, 1));
  WriteJournal({lumi::EncodeStart(Start({})), lumi::EncodeSwap({"a.new", "a", "a.old", true}), lumi::EncodeCommit()});
  EXPECT_EQ(Recover(), lumi::Recovery::Finished);
  EXPECT_EQ(env.FileBytes("/bbs/a"), "old a");
  EXPECT_FALSE(env.HasFile("/bbs/a.old"));
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.kpt"));
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.jnl"));
}

// The journal under its committed name, lumitor.cmt, is a run that was complete: the new bulletin
// stays, its backup and the file go, and users.dat is not touched. One of another user's is refused.
TEST_F(JournalUndo, TheCommittedJournalIsFinishedNotUndone) {
  env.AddFile("/bbs/users.dat", std::string(319, 'u'));
  env.AddFile("/bbs/a", "new a");
  env.AddFile("/bbs/a.old", "old a");
  env.AddFile("/bbs/lumitor.cmt", lumi::EncodeStart(Start({{1, 2}})) + lumi::EncodeBulletin({"a.new", "a", "", false}) +
                                      lumi::EncodeSwap({"a.new", "a", "a.old", true}));
  env.SetOwner("/bbs/lumitor.cmt", 1001, 0600);
  std::string refusal;
  EXPECT_EQ(Recover(&refusal), lumi::Recovery::Refused);
  EXPECT_NE(refusal.find("lumitor.cmt belongs to user 1001"), std::string::npos) << refusal;
  EXPECT_TRUE(env.HasFile("/bbs/a.old"));
  env.SetOwner("/bbs/lumitor.cmt", env.UserId(), 0600);
  EXPECT_EQ(Recover(), lumi::Recovery::Finished);
  EXPECT_EQ(env.FileBytes("/bbs/a"), "new a");
  EXPECT_FALSE(env.HasFile("/bbs/a.old"));
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.cmt"));
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), std::string(319, 'u'));
  EXPECT_EQ(Recover(), lumi::Recovery::None);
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
    env.AddFile("/bbs/users.dat", "");
    for (auto [name, bytes] : {std::pair{"/bbs/a", c.target}, {"/bbs/a.old", c.backup}, {"/bbs/a.new", c.staged}}) {
      if (env.HasFile(name)) env.Remove(name);
      if (bytes) env.AddFile(name, bytes);
    }
    WriteJournal({lumi::EncodeStart(Start({})), lumi::EncodeBulletin({"a.new", "a", "", false}),
                  lumi::EncodeSwap({"a.new", "a", "a.old", true})});
    EXPECT_EQ(Recover(), lumi::Recovery::Undone);
    EXPECT_EQ(env.FileBytes("/bbs/a"), "old");
    EXPECT_FALSE(env.HasFile("/bbs/a.old"));
    EXPECT_FALSE(env.HasFile("/bbs/a.new"));
  }
}

TEST_F(JournalUndo, AJournalTornBeforeItsStartIsDroppedAndAFailedUndoKeepsIt) {
  std::string start = lumi::EncodeStart(Start({}));
  env.AddFile("/bbs/lumitor.jnl", start.substr(0, start.size() - 1));
  EXPECT_EQ(Recover(), lumi::Recovery::None);
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.jnl"));

  // users.dat cannot be opened: nothing is known to be back, so the journal stays for the next start.
  WriteJournal({start});
  EXPECT_EQ(Recover(), lumi::Recovery::Failed);
  EXPECT_TRUE(env.HasFile("/bbs/lumitor.jnl"));
  env.AddFile("/bbs/users.dat", "");
  EXPECT_EQ(Recover(), lumi::Recovery::Undone);
}

// Journals that another account planted, or that this program could not have written: each is
// refused with one line that names it, and nothing in the folder or outside it changes.
TEST_F(JournalUndo, AJournalThatThisUserDidNotWriteOrThatNamesAFileBeyondTheRunIsRefused) {
  const std::string users = fixture::UsersDat({{"ONE", "", 1000, 2000, 300, 400}});
  const std::string outside = "/home/sysop/.bashrc";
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
         lumi::JournalStart st = Start({1, 2});
         st.users_path = outside;
         e.AddFile("/bbs/lumitor.jnl", lumi::EncodeStart(st));
       }, "names /home/sysop/.bashrc"},
      {"naming a file above the folder", [&](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/lumitor.jnl", j + lumi::EncodeSwap({"x.new", "../../home/sysop/.profile", "x.old", true}));
       }, "names ../../home/sysop/.profile"},
      {"a counter beyond its record", [](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/lumitor.jnl", j + lumi::EncodeReward({0, 0xFFFFFFFCu, 7}));
       }, "changes that lumitor never makes"},
      {"another user's lumitor.kpt beside it", [](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/lumitor.jnl", j);
         e.AddFile("/bbs/lumitor.kpt", lumi::EncodeKept(1, 1));
         e.SetOwner("/bbs/lumitor.kpt", 1001, 0644);
       }, "lumitor.kpt belongs to user 1001"},
      {"another user's stale new bulletin", [](plat::FakeEnv& e, const std::string& j) {
         e.AddFile("/bbs/lumitor.jnl", j + lumi::EncodeBulletin({"lumitor.ans.new", "lumitor.ans", "", false}));
         e.AddFile("/bbs/lumitor.ans.new", "planted");
         e.SetOwner("/bbs/lumitor.ans.new", 1001, 0644);
       }, "lumitor.ans.new belongs to user 1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FakeEnv fresh;
    env = fresh;
    plat::SetEnv(&env);
    env.AddFile("/bbs/users.dat", users);
    env.AddFile(outside, "the sysop's own");
    c.plant(env, lumi::EncodeStart(Start({1, 2})));
    const std::string journal = env.FileBytes("/bbs/lumitor.jnl");
    std::string refusal;
    EXPECT_EQ(Recover(&refusal), lumi::Recovery::Refused);
    EXPECT_NE(refusal.find(c.says), std::string::npos) << refusal;
    EXPECT_EQ(env.FileBytes("/bbs/users.dat"), users);
    EXPECT_EQ(env.FileBytes(outside), "the sysop's own");
    EXPECT_TRUE(env.Exists("/bbs/lumitor.jnl"));
  }
}

TEST_F(JournalUndo, RootUndoesAJournalOfTheFoldersOwnerAndNoOtherOne) {
  env.user_id = 0;
  env.SetOwner("/bbs", 1000, 0755);
  env.AddFile("/bbs/users.dat", fixture::UsersDat({{"ONE", "", 1000, 2000, 700, 1600}}));
  WriteJournal({lumi::EncodeStart(Start({300, 400}))});
  env.SetOwner("/bbs/lumitor.jnl", 1001, 0644);
  EXPECT_EQ(Recover(), lumi::Recovery::Refused);
  env.SetOwner("/bbs/lumitor.jnl", 1000, 0644);
  EXPECT_EQ(Recover(), lumi::Recovery::Undone);
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), fixture::UsersDat({{"ONE", "", 1000, 2000, 300, 400}}));
}

// Counts and lengths are checked against the bytes that are there, never multiplied first.
TEST(JournalFormat, CountsBeyondTheBytesThereEndTheJournalWithoutReservingAnything) {
  lumi::JournalStart s = Start({});
  std::string start = lumi::EncodeStart(s);
  // The record count lies after the frame, the two dates, the path and the size.
  const size_t at = 8 + 4 + 4 + 2 + s.users_path.size() + 8;
  auto with_count = [&](uint64_t count) {
    std::string e = start;
    for (size_t i = 0; i < 8; ++i) e[at + i] = static_cast<char>(count >> (8 * i));
    std::string framed = e.substr(0, e.size() - 4);
    uint32_t crc = lumi::Crc32(framed);
    for (int i = 0; i < 4; ++i) framed.push_back(static_cast<char>(crc >> (8 * i)));
    return framed;
  };
  for (uint64_t count : {uint64_t{0x2000000000000001}, uint64_t{0x4000000000000000}, ~uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE(count);
    lumi::JournalContents j = lumi::DecodeJournal(with_count(count));
    EXPECT_FALSE(j.valid);
    EXPECT_TRUE(j.start.baselines.empty());
  }
  EXPECT_TRUE(lumi::DecodeJournal(with_count(0)).valid);
  // A post whose line count runs past its entry.
  lumi::JournalPost p{PostKind::Top, "h", "t", 0, 0, 0, 0, 154, 1, 81, 2, {3}};
  std::string post = lumi::EncodePost(p);
  std::string framed = post.substr(0, post.size() - 4);
  for (size_t i = framed.size() - 8; i < framed.size() - 4; ++i) framed[i] = '\xFF';  // the line count
  uint32_t crc = lumi::Crc32(framed);
  for (int i = 0; i < 4; ++i) framed.push_back(static_cast<char>(crc >> (8 * i)));
  lumi::JournalContents j = lumi::DecodeJournal(start + framed);
  EXPECT_TRUE(j.valid);
  EXPECT_TRUE(j.posts.empty());
}

TEST_F(JournalUndo, AnotherUsersKeptPostsAreRefusedNotObeyed) {
  env.AddFile("/bbs/lumitor.kpt", lumi::EncodeKept(77, lumi::kKeptTop | lumi::kKeptWinner));
  EXPECT_EQ(lumi::KeptPosts(77), lumi::kKeptTop | lumi::kKeptWinner);
  env.SetOwner("/bbs/lumitor.kpt", 1001, 0644);
  EXPECT_THROW(lumi::KeptPosts(77), plat::FatalExit);
  EXPECT_NE(env.console.find("lumitor.kpt belongs to user 1001"), std::string::npos) << env.console;
}

// A file that a run writes whole needs no journal code of its own: staged in its own folder (which
// may lie on another disk), swapped in, and put back by the undo like a bulletin.
TEST_F(JournalUndo, AStagedFileInAnotherFolderIsSwappedInAndUndone) {
  env.AddFile("/bbs/users.dat", "");
  env.AddFile("/www/week.json", "last week");
  lumi::JournalStart s = Start({});
  lumi::JournalBegin(s);
  ASSERT_TRUE(lumi::StageFile("/www/week.json", "this week"));
  ASSERT_TRUE(lumi::StageFile("/www/new.html", "first"));
  EXPECT_EQ(env.FileBytes("/www/week.json.new"), "this week");
  lumi::SwapInStagedFiles();
  EXPECT_EQ(env.FileBytes("/www/week.json"), "this week");
  EXPECT_EQ(env.FileBytes("/www/week.json.old"), "last week");
  EXPECT_EQ(env.FileBytes("/www/new.html"), "first");
  // Interrupted before the commit: the undo puts the old file back and removes the new one.
  std::string refusal;
  lumi::Recovery r = lumi::RecoverFromJournal(
      [](const std::string& path) { return path.rfind("/www/", 0) == 0 || path == "users.dat"; }, &refusal);
  EXPECT_EQ(r, lumi::Recovery::Undone);
  EXPECT_EQ(env.FileBytes("/www/week.json"), "last week");
  EXPECT_FALSE(env.HasFile("/www/week.json.old"));
  EXPECT_FALSE(env.HasFile("/www/new.html"));
  lumi::DropStagedFiles();
  // A folder at the name fails before anything is written.
  env.AddDir("/www/page");
  EXPECT_FALSE(lumi::StageFile("/www/page", "x"));
  EXPECT_FALSE(env.HasFile("/www/page.new"));
}

}  // namespace
