// The weekly run on the fake platform, vanishing at each change of a file in turn (no undo runs, as
// when the process is killed) and then started again as a new process: every point must end as one
// undisturbed run ends. The same sweep with a full disk at each write: a run that fails must have
// changed nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_image.h"
#include "fake_platform_test.h"
#include "fixtures.h"
#include "platform/fault_env.h"
#include "run/lumitor.h"
#include "settings/stored_area.h"
#include "scoped_faults.h"

namespace {

using Files = std::map<std::string, std::string>;

class CrashSweep : public ::testing::Test {
 protected:
  void TearDown() override { plat::SetEnv(nullptr); }

  // A BBS with the weekly message, both bulletins, the reward and the winner message.
  static void Build(plat::FakeEnv& env) {
    plat::SetEnv(&env);
    lumi::StoredArea = lumi::DefaultStoredArea;
    lumi::Settings.RunDay = 2;
    lumi::Settings.ScreenOutput = 0;
    lumi::Settings.MakeMessage = 1;
    lumi::Settings.MessageConference = 2;
    lumi::Settings.GiveReward = 1;
    lumi::Settings.RewardMode = "GIVE";
    lumi::Settings.RewardTarget = "UPLOAD";
    lumi::Settings.RewardAmount = "UL1";
    lumi::Settings.WinnerMessage = 1;
    lumi::Settings.WinnerConference = 2;
    env.date = {2024, 3, 5, 2};
    fixture::InstallFakeImage(env);
    env.AddFile("users.dat", fixture::UsersDat({{"ONE", "A", 5000000, 700, 100, 200},
                                                {"TWO", "B", 9000000, 3000000, 1, 1},
                                                {"THREE", "C", 4, 4, 4, 4}}));
    env.AddFile("express.cf0", fixture::ExpressCf0({{2, "CONF2"}}));
    fixture::Header h;
    h.text_end = 2;
    env.AddFile("CONF2/msgbase/headers.dat", fixture::MessageHeader(h));
    env.AddFile("CONF2/msgbase/msgtext.dat", fixture::MessageLines({"Hello", ""}));
    env.AddFile("lumitor.ans", "last week");
  }

  static void Collect(plat::FakeEnv& env, const std::string& dir, Files* files) {
    std::vector<plat::DirEntry> entries;
    env.ListDir(dir, &entries);
    for (const plat::DirEntry& e : entries) {
      std::string path = dir + "/" + e.name;
      if (e.is_dir) {
        Collect(env, path, files);
      } else if (e.name != "lumitor.lck") {
        (*files)[path] = env.FileBytes(path);
      }
    }
  }
  // Every file and the executable's bytes.
  static Files State(plat::FakeEnv& env) {
    Files files;
    Collect(env, "/bbs", &files);
    files["(image)"] = fixture::ImageBytes(env);
    return files;
  }

  // A new process on the same files: the settings as the executable holds them, no lock held.
  static int Restart(plat::FakeEnv& env) {
    plat::SetEnv(&env);
    env.locked.clear();
    std::memcpy(&lumi::StoredArea, env.image.data() + fixture::kImageAreaOffset, sizeof lumi::StoredArea);
    env.image_base = &lumi::StoredArea;
    return lumi::LumitorMain({});
  }

  // As under protected hard links with old bulletins of another user: every link is refused, and
  // the old bulletin gets its backup name by a rename.
  static void RefuseLinks(plat::FaultEnv& faults, bool refuse) {
    for (int n = 1; refuse && n <= 8; ++n) faults.FailNth(plat::FileOp::Link, n, plat::kAccessDenied);
  }
};

TEST_F(CrashSweep, VanishingAtEveryChangeThenTheDaysRerun) {
  for (bool refuse_links : {false, true}) {
    SCOPED_TRACE(refuse_links ? "links refused" : "links made");
    plat::FakeEnv once;
    Build(once);
    const Files initial = State(once);
    fixture::ScopedFaults counting(once);
    RefuseLinks(counting, refuse_links);
    ASSERT_EQ(lumi::LumitorMain({}), 0) << once.console;
    const Files reference = State(once);
    const int changes = counting.Changes();
    ASSERT_GT(changes, 10);
    // The weekly message and the winner message behind the old one, both bulletins, the reward.
    ASSERT_EQ(reference.at("/bbs/CONF2/msgbase/headers.dat").size(), 3u * 154);
    ASSERT_NE(reference.at("/bbs/lumitor.ans"), "last week");
    ASSERT_TRUE(reference.count("/bbs/lumitor.asc"));
    ASSERT_NE(fixture::Le32(reference.at("/bbs/users.dat"), 319 + 211), 9000000);

    for (int n = 1; n <= changes; ++n) {
      SCOPED_TRACE("vanished at change " + std::to_string(n));
      plat::FakeEnv env;
      Build(env);
      fixture::ScopedFaults dying(env);
      RefuseLinks(dying, refuse_links);
      dying.DieAtChange(n);
      EXPECT_THROW(lumi::LumitorMain({}), plat::Vanished);
      Restart(env);
      EXPECT_EQ(State(env), reference) << env.console;
    }
  }
}

TEST_F(CrashSweep, AFullDiskAtEveryWriteFailsWithoutAChangeAndTheRerunWorks) {
  plat::FakeEnv once;
  Build(once);
  const Files initial = State(once);
  fixture::ScopedFaults counting(once);
  ASSERT_EQ(lumi::LumitorMain({}), 0);
  const Files reference = State(once);
  const int writes = counting.Calls(plat::FileOp::WriteAt);

  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE("disk full at write " + std::to_string(n));
    plat::FakeEnv env;
    Build(env);
    fixture::ScopedFaults full(env);
    full.FailNth(plat::FileOp::WriteAt, n, plat::kDiskWrite);
    int code = lumi::LumitorMain({});
    EXPECT_NE(code, 0);
    EXPECT_EQ(State(env), initial) << env.console;
    EXPECT_EQ(Restart(env), 0) << env.console;
    EXPECT_EQ(State(env), reference);
  }
}

// The same sweep on a disk that keeps only what was synced: at each change the power goes, and
// what no Sync or SyncDir had put on the disk is lost (or, in the second variant, a grown file keeps
// its size with zeros for the data). The rerun must still end as one undisturbed run ends.
class PowerCutSweep : public CrashSweep, public ::testing::WithParamInterface<bool> {};

TEST_P(PowerCutSweep, APowerCutAtEveryChangeThenTheDaysRerun) {
  const bool zeros = GetParam();
  for (bool refuse_links : {false, true}) {
    SCOPED_TRACE(refuse_links ? "links refused" : "links made");
    plat::FakeEnv once;
    Build(once);
    fixture::ScopedFaults counting(once);
    RefuseLinks(counting, refuse_links);
    ASSERT_EQ(lumi::LumitorMain({}), 0) << once.console;
    const Files reference = State(once);
    const int changes = counting.Changes();

    for (int n = 1; n <= changes + 1; ++n) {
      SCOPED_TRACE("power cut at change " + std::to_string(n));
      plat::FakeEnv env;
      Build(env);
      env.TrackDurability();
      {
        fixture::ScopedFaults dying(env);
        RefuseLinks(dying, refuse_links);
        dying.DieAtChange(n <= changes ? n : 0);
        if (n <= changes) {
          EXPECT_THROW(lumi::LumitorMain({}), plat::Vanished);
        } else {
          EXPECT_EQ(lumi::LumitorMain({}), 0);  // the power goes just after a complete run
        }
      }
      env.CutPower(zeros);
      lumi::ClearRunState();
      Restart(env);
      EXPECT_EQ(fixture::Diff(reference, State(env)), "") << env.console;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, PowerCutSweep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "GrownFilesKeepZeros" : "UnsyncedIsLost");
                         });

// The BBS host writes beside the run, under its own record locks: a caller's upload into users.dat
// at the first moment lumitor's locks let it after lumitor first read the file, and a message
// appended to the base after lumitor opened its own. Neither is lost, and the upload counts in the
// next week.
TEST_F(CrashSweep, WhatTheHostWritesDuringTheRunStays) {
  plat::FakeEnv env;
  Build(env);
  const std::string users = "/bbs/users.dat", headers = "/bbs/CONF2/msgbase/headers.dat",
                    text = "/bbs/CONF2/msgbase/msgtext.dat";
  const int32_t three_before = fixture::Le32(env.FileBytes(users), 2 * 319 + 211);
  bool read_users = false, uploaded = false, posted = false;
  fixture::ScopedFaults* watching = nullptr;
  auto watch_reads = [&] { return watching ? watching->Calls(plat::FileOp::ReadAt, "users.dat") : 0; };
  fixture::Header host_header;
  host_header.subject = "Host";
  const std::string host_record = fixture::MessageHeader(host_header, 3);
  env.host = [&](plat::FakeEnv& e) {
    // The first read of the week's run of records: lumitor's record lock is taken by then (on
    // code without one, the read itself is that moment).
    read_users = read_users || e.range_locks > 0 || watch_reads() > 1;
    if (!uploaded && read_users && e.HostMayWrite(users, 2 * 319, 319)) {
      std::string rec = e.FileBytes(users).substr(2 * 319, 319);
      int32_t up = fixture::Le32(rec, 211) + 1000;
      for (int i = 0; i < 4; ++i) rec[211 + i] = static_cast<char>(static_cast<uint32_t>(up) >> (8 * i));
      e.HostWrite(users, 2 * 319, rec);
      uploaded = true;
    }
  };
  // The message base's reads: once lumitor has read the template header, the host posts.
  fixture::ScopedFaults watch(env);
  watching = &watch;
  env.host = [&, users_host = env.host](plat::FakeEnv& e) {
    users_host(e);
    if (!posted && watch.Calls(plat::FileOp::ReadAt, "headers.dat") > 0 && e.HostMayWrite(headers, 0, 0)) {
      std::string h = e.FileBytes(headers), t = e.FileBytes(text);
      e.HostWrite(text, t.size(), fixture::MessageLines({"from the host", ""}));
      e.HostWrite(headers, h.size(), host_record);
      posted = true;
    }
  };
  ASSERT_EQ(lumi::LumitorMain({}), 0) << env.console;
  ASSERT_TRUE(uploaded && posted);
  const std::string after = env.FileBytes(users);
  EXPECT_EQ(fixture::Le32(after, 2 * 319 + 211), three_before + 1000);
  // The new baseline is the total the week was ranked on: the upload is next week's.
  EXPECT_EQ(fixture::Le32(after, 2 * 319 + 289), three_before);
  // The host's message is whole, and both of lumitor's come behind it.
  const std::string base = env.FileBytes(headers);
  ASSERT_EQ(base.size(), 4u * 154);
  EXPECT_EQ(base.substr(154, 154), host_record);
  EXPECT_NE(env.FileBytes(text).find("from the host"), std::string::npos);
}

// The host adds to the winner's counter after the run planned its reward and before the reward's
// write, which then fails: the undo leaves the host's bytes, and takes back no reward that was
// never given.
TEST_F(CrashSweep, AnUndoTakesBackNoRewardThatWasNeverGiven) {
  plat::FakeEnv env;
  Build(env);
  const std::string users = "/bbs/users.dat";
  const std::string before = env.FileBytes(users);
  bool uploaded = false;
  env.host = [&](plat::FakeEnv& e) {
    bool planned = e.HasFile("/bbs/lumitor.jnl") && !e.FileBytes("/bbs/lumitor.jnl").empty();
    if (!uploaded && planned && e.HostMayWrite(users, 319, 319)) {
      std::string rec = e.FileBytes(users).substr(319, 319);
      int32_t up = fixture::Le32(rec, 211) + 1000;
      for (int i = 0; i < 4; ++i) rec[211 + i] = static_cast<char>(static_cast<uint32_t>(up) >> (8 * i));
      e.HostWrite(users, 319, rec);
      uploaded = true;
    }
  };
  fixture::ScopedFaults faults(env);
  faults.FailNth(plat::FileOp::WriteAt, 1, plat::kDiskWrite, "users.dat");
  EXPECT_NE(lumi::LumitorMain({}), 0);
  ASSERT_TRUE(uploaded);
  std::string want = before;
  for (int i = 0; i < 4; ++i)
    want[319 + 211 + i] = static_cast<char>(static_cast<uint32_t>(fixture::Le32(before, 319 + 211) + 1000) >> (8 * i));
  EXPECT_EQ(env.FileBytes(users), want) << env.console;
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.jnl"));
}

}  // namespace
