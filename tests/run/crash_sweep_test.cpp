// The weekly run on the fake platform, vanishing at each change of a file in turn (no undo runs, as
// when the process is killed) and then started again as a new process: every point must end as one
// undisturbed run ends. The same sweep with a full disk at each write: a run that fails must have
// changed nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <tuple>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "fake_image.h"
#include "fake_platform_test.h"
#include "fixtures.h"
#include "os/fault_env.h"
#include "run/lumitor.h"
#include "settings/stored_area.h"
#include "scoped_faults.h"

namespace {

using Files = std::map<std::string, std::string>;

class CrashSweep : public ::testing::Test {
 protected:
  void TearDown() override {
    lumi::ExtraSettings = lumi::DefaultExtraSettings;
    plat::SetEnv(nullptr);
  }

  // A BBS with the weekly message, both bulletins, the reward and the winner message, into
  // conference 2, or the winner message into conference 3 of its own.
  static void Build(plat::FakeEnv& env, uint8_t winner_conference = 2) {
    plat::SetEnv(&env);
    fixture::UseEveryPostAndTheReward(winner_conference);
    env.date = {2024, 3, 5, 2};
    fixture::InstallFakeImage(env);
    env.AddFile("users.dat", fixture::UsersDat({{"ONE", "A", 5000000, 700, 100, 200},
                                                {"TWO", "B", 9000000, 3000000, 1, 1},
                                                {"THREE", "C", 4, 4, 4, 4}}));
    env.AddFile("express.cf0", fixture::ExpressCf0({{2, "CONF2"}, {3, "CONF3"}}));
    fixture::Header h;
    h.text_end = 2;
    for (const std::string conference : {"CONF2", "CONF3"}) {
      if (conference == "CONF3" && winner_conference != 3) continue;
      env.AddFile(conference + "/msgbase/headers.dat", fixture::MessageHeader(h));
      env.AddFile(conference + "/msgbase/msgtext.dat", fixture::MessageLines({"Hello", ""}));
    }
    env.AddFile("lumitor.ans", "last week");
  }
  // The same with the page in a folder of its own, with last week's page in it (which the run
  // replaces) or, for the page's first week, none.
  static void BuildWithPage(plat::FakeEnv& env, bool old_page = true) {
    Build(env);
    lumi::ExtraSettings = lumi::DefaultExtraSettings;
    lumi::ExtraSettings.WebPage = "/www/top.html";
    if (old_page)
      env.AddFile("/www/top.html", "last week's page");
    else
      env.AddDir("/www");
  }

  // The BBS host between two starts: an upload of 1000 bytes into the winner's record, written
  // whole as the host writes it, and a message of its own appended to the base.
  static void HostWrites(plat::FakeEnv& env) {
    const std::string users = "/bbs/users.dat", headers = "/bbs/CONF2/msgbase/headers.dat",
                      text = "/bbs/CONF2/msgbase/msgtext.dat";
    std::string rec = env.FileBytes(users).substr(319, 319);
    int32_t up = fixture::Le32(rec, 211) + 1000;
    for (int i = 0; i < 4; ++i) rec[211 + i] = static_cast<char>(static_cast<uint32_t>(up) >> (8 * i));
    env.HostWrite(users, 319, rec);
    fixture::Header h;
    h.subject = "Host";
    const std::string t = env.FileBytes(text);
    h.text_start = static_cast<int32_t>(t.size() / 81);
    h.text_end = h.text_start + 2;
    env.HostWrite(text, t.size(), fixture::MessageLines({"from the host", ""}));
    env.HostWrite(headers, env.FileBytes(headers).size(), fixture::MessageHeader(h, 3));
  }

  static size_t Count(const std::string& bytes, const std::string& what) {
    size_t n = 0;
    for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
    return n;
  }
  // What must hold after the host wrote `host_writes` times between starts: every file as a run
  // after the host's writes leaves it, but the message base, which holds each of the host's
  // messages once and whole, and each of the run's once, in whatever order.
  static std::string Wrong(const Files& want, const Files& got, int host_writes) {
    const std::string headers = "/bbs/CONF2/msgbase/headers.dat", text = "/bbs/CONF2/msgbase/msgtext.dat";
    Files a = want, b = got;
    std::string base = b[headers], lines = b[text];
    a.erase(headers), a.erase(text), b.erase(headers), b.erase(text);
    std::string wrong = fixture::Diff(a, b);
    if (base.size() != (3u + host_writes) * 154) wrong += " headers:" + std::to_string(base.size() / 154);
    if (Count(base, "Host") != static_cast<size_t>(host_writes)) wrong += " host messages:" + std::to_string(Count(base, "Host"));
    if (Count(lines, "from the host") != static_cast<size_t>(host_writes)) wrong += " host texts";
    if (Count(base, "Lumitor Upload & Downloaders") != 1) wrong += " top messages:" + std::to_string(Count(base, "Lumitor Upload & Downloaders"));
    if (Count(base, "The Winner!") != 1) wrong += " winner messages:" + std::to_string(Count(base, "The Winner!"));
    return wrong;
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
      Restart(env);
      EXPECT_EQ(fixture::Diff(reference, State(env)), "") << env.console;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, PowerCutSweep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "GrownFilesKeepZeros" : "UnsyncedIsLost");
                         });

// A disk that keeps any part of the name operations that no folder sync has made last yet, each
// whole, at every change and every sync of the run, with the page in a folder of its own (replacing
// last week's, or the first), and links made or refused: every subset where
// there are at most six, otherwise a seeded sample of 64. A start on another day, which only
// recovers, must leave the BBS as it was before the run or as the whole run left it; the day's
// rerun must then end as one undisturbed run ends.
TEST_F(CrashSweep, APowerCutKeepingAnyPartOfTheUnsyncedNamesThenTheDaysRerun) {
  for (auto [refuse_links, old_page] : {std::pair{false, true}, {true, true}, {false, false}}) {
    SCOPED_TRACE(std::string(refuse_links ? "links refused" : "links made") + (old_page ? "" : ", the first page"));
    plat::FakeEnv once;
    BuildWithPage(once, old_page);
    Files initial = State(once);
    Collect(once, "/www", &initial);
    fixture::ScopedFaults counting(once);
    RefuseLinks(counting, refuse_links);
    ASSERT_EQ(lumi::LumitorMain({}), 0) << once.console;
    Files reference = State(once);
    Collect(once, "/www", &reference);
    ASSERT_NE(once.FileBytes("/www/top.html"), "last week's page");
    const int changes = counting.Changes(), syncs = counting.Syncs();
    // Cut points 1 to `changes` are at the changes, the others at the syncs, the last after the run.
    auto cut_at = [&](plat::FakeEnv& env, int n) {
      BuildWithPage(env, old_page);
      env.TrackDurability();
      fixture::ScopedFaults dying(env);
      RefuseLinks(dying, refuse_links);
      dying.DieAtChange(n <= changes ? n : 0);
      dying.DieAtSync(n > changes && n <= changes + syncs ? n - changes : 0);
      if (n <= changes + syncs) {
        EXPECT_THROW(lumi::LumitorMain({}), plat::Vanished);
      } else {
        EXPECT_EQ(lumi::LumitorMain({}), 0);
      }
    };
    std::mt19937_64 seeded(20240305);
    size_t most = 0;
    for (int n = 1; n <= changes + syncs + 1; ++n) {
      size_t ops = 0;
      {
        plat::FakeEnv probe;
        cut_at(probe, n);
        ops = probe.UnsyncedNameOps();
      }
      most = std::max(most, ops);
      std::vector<uint64_t> keeps;
      if (ops <= 6) {
        for (uint64_t k = 0; k < (uint64_t{1} << ops); ++k) keeps.push_back(k);
      } else {
        for (int i = 0; i < 64; ++i) keeps.push_back(seeded());
      }
      for (uint64_t keep : keeps) {
        SCOPED_TRACE("power cut at " + (n <= changes ? "change " + std::to_string(n) : "sync " + std::to_string(n - changes)) +
                     " keeping names " + std::to_string(keep) + " of " + std::to_string(ops));
        for (bool zeros : {false, true}) {
          plat::FakeEnv env;
          cut_at(env, n);
          env.CutPower(zeros, keep);
          env.date.weekday = 3;
          Restart(env);
          env.date.weekday = 2;
          Files recovered = State(env);
          Collect(env, "/www", &recovered);
          EXPECT_TRUE(recovered == initial || recovered == reference)
              << "from before:" << fixture::Diff(initial, recovered) << "\nfrom after:" << fixture::Diff(reference, recovered)
              << (zeros ? "\ngrown files keep zeros\n" : "\n") << env.console;
          Restart(env);
          Files rerun = State(env);
          Collect(env, "/www", &rerun);
          EXPECT_EQ(fixture::Diff(reference, rerun), "") << env.console;
        }
      }
    }
    // The renames, the journal's and the removals come in batches that the sweep splits.
    EXPECT_GE(most, 3u);
  }
}

// The run is killed at each change, the host writes (an upload into the winner's record, a message
// appended to the base), the next start is killed at each change of its own (its undo first), the
// host writes again, and the start after it runs through: each of the host's writes stays, the
// reward is given once, and each of the run's messages is there once.
TEST_F(CrashSweep, TheUndoKilledAtEveryChangeWithTheHostWritingBetweenTheStarts) {
  auto reference = [](int before, int after) {
    plat::FakeEnv env;
    Build(env);
    for (int i = 0; i < before; ++i) HostWrites(env);
    EXPECT_EQ(lumi::LumitorMain({}), 0) << env.console;
    for (int i = 0; i < after; ++i) HostWrites(env);
    return State(env);
  };
  // A start killed once its run was committed had published the week: what the host writes after
  // it counts in the next week.
  auto committed = [](plat::FakeEnv& env) {
    int32_t stamp = 0;
    std::memcpy(&stamp, env.image.data() + fixture::kImageAreaOffset + offsetof(lumi::StoredAreaBlock, LastRunDate), 4);
    return env.HasFile("/bbs/lumitor.cmt") ||
           (!env.HasFile("/bbs/lumitor.jnl") && stamp != lumi::DefaultStoredArea.LastRunDate.get());
  };
  std::map<std::pair<int, int>, Files> references;
  for (auto [before, after] : {std::pair{1, 0}, {2, 0}, {1, 1}, {0, 1}, {0, 2}})
    references[{before, after}] = reference(before, after);
  int changes = 0;
  {
    plat::FakeEnv once;
    Build(once);
    fixture::ScopedFaults counting(once);
    ASSERT_EQ(lumi::LumitorMain({}), 0);
    changes = counting.Changes();
  }
  for (int n = 1; n <= changes; ++n) {
    for (int m = 1;; ++m) {
      SCOPED_TRACE("run killed at change " + std::to_string(n) + ", the next start at its change " + std::to_string(m));
      plat::FakeEnv env;
      Build(env);
      {
        fixture::ScopedFaults dying(env);
        dying.DieAtChange(n);
        EXPECT_THROW(lumi::LumitorMain({}), plat::Vanished);
      }
      const bool first_committed = committed(env);
      HostWrites(env);
      bool died = false;
      {
        plat::SetEnv(&env);
        fixture::ScopedFaults dying(env);
        dying.DieAtChange(m);
        env.locked.clear();
        std::memcpy(&lumi::StoredArea, env.image.data() + fixture::kImageAreaOffset, sizeof lumi::StoredArea);
        env.image_base = &lumi::StoredArea;
        try {
          lumi::LumitorMain({});
        } catch (const plat::Vanished&) {
          died = true;
        }
      }
      if (!died) {
        EXPECT_EQ(Wrong(references[{first_committed ? 0 : 1, first_committed ? 1 : 0}], State(env), 1), "") << env.console;
        break;
      }
      const bool second_committed = committed(env);
      env.EndProcess();
      HostWrites(env);
      Restart(env);
      const std::pair<int, int> writes = first_committed ? std::pair{0, 2} : second_committed ? std::pair{1, 1} : std::pair{2, 0};
      EXPECT_EQ(Wrong(references[writes], State(env), 2), "") << env.console;
    }
  }
}

// The run is killed at each change; the next start's every truncate, and every sync, fails in
// turn (EIO and ENOSPC both reach the program as the failed write's code): the start after it
// ends as one undisturbed run ends.
TEST_F(CrashSweep, AFailedTruncateOrSyncOfTheUndoThenTheDaysRerun) {
  plat::FakeEnv once;
  Build(once);
  fixture::ScopedFaults counting(once);
  ASSERT_EQ(lumi::LumitorMain({}), 0);
  const Files reference = State(once);
  const int changes = counting.Changes();
  for (int n = 1; n <= changes; ++n)
    for (plat::FileOp op : {plat::FileOp::Truncate, plat::FileOp::Sync})
      for (int k = 1;; ++k) {
        SCOPED_TRACE("killed at change " + std::to_string(n) + ", then the next start's " +
                     (op == plat::FileOp::Truncate ? "truncate " : "sync ") + std::to_string(k) + " fails");
        plat::FakeEnv env;
        Build(env);
        {
          fixture::ScopedFaults dying(env);
          dying.DieAtChange(n);
          EXPECT_THROW(lumi::LumitorMain({}), plat::Vanished);
        }
        env.EndProcess();
        bool hit = false;
        {
          plat::SetEnv(&env);
          fixture::ScopedFaults failing(env);
          failing.FailNth(op, k, plat::kDiskWrite);
          env.locked.clear();
          std::memcpy(&lumi::StoredArea, env.image.data() + fixture::kImageAreaOffset, sizeof lumi::StoredArea);
          env.image_base = &lumi::StoredArea;
          lumi::LumitorMain({});
          hit = failing.Calls(op) >= k;
        }
        Restart(env);
        EXPECT_EQ(fixture::Diff(reference, State(env)), "") << env.console;
        if (!hit) break;
      }
}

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

namespace {

// The messages of a base as a reader sees them, one line each: the header's texts and its flag,
// then the lines that its numbers point at; sorted.
std::vector<std::string> MessagesOf(const std::string& headers, const std::string& text) {
  std::vector<std::string> all;
  for (size_t at = 0; at + 154 <= headers.size(); at += 154) {
    const std::string h = headers.substr(at, 154);
    std::string m = fixture::Text(h, 0, 30) + "|" + fixture::Text(h, 31, 30) + "|" + fixture::Text(h, 62, 30) + "|" +
                    fixture::Text(h, 93, 24) + "|" + std::to_string(h[143]) + ":";
    for (int32_t n = fixture::Le32(h, 146); n < fixture::Le32(h, 150); ++n)
      m += "|" + (n >= 0 && static_cast<size_t>(n + 1) * 81 <= text.size() ? fixture::Text(text, static_cast<size_t>(n) * 81, 80)
                                                                           : std::string("(missing)"));
    all.push_back(std::move(m));
  }
  std::sort(all.begin(), all.end());
  return all;
}

void AddToField(std::string& record, size_t field, int32_t added) {
  const auto v = static_cast<uint32_t>(fixture::Le32(record, field) + added);
  for (int i = 0; i < 4; ++i) record[field + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

const std::string kUsers = "/bbs/users.dat", kHeaders = "/bbs/CONF2/msgbase/headers.dat",
                  kText = "/bbs/CONF2/msgbase/msgtext.dat";

// A message of the host's own into the base in `folder`, appended where it finds the ends of the
// two files.
void LocklessHostPosts(plat::FakeEnv& env, const std::string& folder = "/bbs/CONF2") {
  const std::string text = folder + "/msgbase/msgtext.dat", headers = folder + "/msgbase/headers.dat";
  fixture::Header h;
  h.subject = "Host";
  h.text_start = static_cast<int32_t>(env.FileBytes(text).size() / 81);
  h.text_end = h.text_start + 2;
  env.HostWrite(text, env.FileBytes(text).size(), fixture::MessageLines({"from the host", ""}));
  env.HostWrite(headers, env.FileBytes(headers).size(), fixture::MessageHeader(h, 3));
}

// What a host that takes no lock writes: two callers' records, each read just then and written back
// whole (an upload of THREE; a byte credit of the week's winner TWO, whose reward goes to his upload
// counter: the reward's one write spans that counter to the baselines, and a caller's write of those
// bytes in the moment between its read and its write is the one window that remains), or a message
// of its own (LocklessHostPosts).
void LocklessHostWrites(plat::FakeEnv& env, bool post) {
  if (post) return LocklessHostPosts(env);
  for (auto [record, field, added] : {std::tuple{2, 211, 1000}, std::tuple{1, 302, 7}}) {
    std::string rec = env.FileBytes(kUsers).substr(static_cast<size_t>(record) * 319, 319);
    AddToField(rec, static_cast<size_t>(field), added);
    env.HostWrite(kUsers, static_cast<uint64_t>(record) * 319, rec);
  }
}

}  // namespace

// A host that takes no lock writes at any moment: before each of the run's writes in turn. Every run
// still ends as an undisturbed run does, with the host's bytes kept: the callers' counters, and its
// message whole, wherever it lands among lumitor's two. A write before the run has read what it
// writes is one that the run sees, as if the host had written before the run.
TEST_F(CrashSweep, AHostWithoutLocksLosesNothingAtAnyOfTheRunsWrites) {
  for (bool post : {false, true}) {
    SCOPED_TRACE(post ? "a message posted" : "two records written");
    plat::FakeEnv once;
    Build(once);
    fixture::ScopedFaults counting(once);
    ASSERT_EQ(lumi::LumitorMain({}), 0) << once.console;
    const int changes = counting.Changes();
    Files after = State(once);
    // The host's bytes, written behind the run's.
    if (post) {
      std::vector<std::string> messages = MessagesOf(after.at(kHeaders), after.at(kText));
      plat::FakeEnv e;
      Build(e);
      LocklessHostWrites(e, true);
      for (const std::string& m : MessagesOf(e.FileBytes(kHeaders), e.FileBytes(kText)))
        if (m.find("Host") != std::string::npos) messages.push_back(m);
      std::sort(messages.begin(), messages.end());
      after[kHeaders] = "";
      after[kText] = "";
      for (const std::string& m : messages) after[kHeaders] += m + "\n";
    } else {
      AddToField(after[kUsers], 2 * 319 + 211, 1000);
      AddToField(after[kUsers], 319 + 302, 7);
    }
    plat::FakeEnv first;
    Build(first);
    LocklessHostWrites(first, post);
    ASSERT_EQ(lumi::LumitorMain({}), 0) << first.console;
    const Files host_first = State(first);

    int seen_first = 0;
    for (int n = 1; n <= changes; ++n) {
      SCOPED_TRACE("the host writes before change " + std::to_string(n));
      plat::FakeEnv env;
      Build(env);
      fixture::ScopedFaults faults(env);
      faults.BeforeChange([&](int change) {
        if (change == n) LocklessHostWrites(env, post);
      });
      ASSERT_EQ(lumi::LumitorMain({}), 0) << env.console;
      Files state = State(env);
      if (state == host_first) {
        ++seen_first;
        continue;
      }
      if (post) {
        std::string messages;
        for (const std::string& m : MessagesOf(state.at(kHeaders), state.at(kText))) messages += m + "\n";
        state[kHeaders] = messages;
        state[kText] = "";
      }
      EXPECT_EQ(fixture::Diff(after, state), "");
    }
    // Only the run's first writes come before it reads the files.
    EXPECT_LT(seen_first, changes / 2);
  }
}

// A host that takes no lock posts into each base the run posts to, before one of the run's changes
// (between its plan and its append, so that the run's messages land behind the host's), and the
// run is killed at any later one; the next start undoes it and runs the day again.
// Every message, the host's and the run's two, is in each base once and whole, and every other
// file is as a run after the host's post leaves it: the undo finds the run's messages where they
// landed, cuts back what is the files' end, and keeps (and does not post again) what another
// program wrote behind. Both messages into one base, and each into its own.
TEST_F(CrashSweep, AHostWithoutLocksPostsBeforeTheAppendThenTheRunIsKilledAtEveryLaterChange) {
  for (uint8_t winner_conference : {2, 3}) {
    SCOPED_TRACE("the winner message into conference " + std::to_string(winner_conference));
    std::vector<std::string> folders = {"/bbs/CONF2"};
    if (winner_conference == 3) folders.push_back("/bbs/CONF3");
    auto host_posts = [&](plat::FakeEnv& env) {
      for (const std::string& folder : folders) LocklessHostPosts(env, folder);
    };
    // Each base as its messages, and every other file as it is.
    auto seen = [&](plat::FakeEnv& env) {
      Files state = State(env);
      for (const std::string& folder : folders) {
        const std::string headers = folder + "/msgbase/headers.dat", text = folder + "/msgbase/msgtext.dat";
        std::string messages;
        for (const std::string& m : MessagesOf(state.at(headers), state.at(text))) messages += m + "\n";
        state[headers] = messages;
        state.erase(text);
      }
      return state;
    };
    plat::FakeEnv first;
    Build(first, winner_conference);
    host_posts(first);
    ASSERT_EQ(lumi::LumitorMain({}), 0) << first.console;
    const Files want = seen(first);
    ASSERT_EQ(Count(want.at("/bbs/CONF2/msgbase/headers.dat"), "Host"), 1u);
    int changes = 0;
    {
      plat::FakeEnv once;
      Build(once, winner_conference);
      fixture::ScopedFaults counting(once);
      ASSERT_EQ(lumi::LumitorMain({}), 0) << once.console;
      changes = counting.Changes();
    }
    int landed_behind = 0;
    for (int n = 1; n <= changes; ++n)
      for (int m = n + 1; m <= changes; ++m) {
        SCOPED_TRACE("the host posts before change " + std::to_string(n) + ", the run is killed at change " +
                     std::to_string(m));
        plat::FakeEnv env;
        Build(env, winner_conference);
        bool moved = false;
        {
          fixture::ScopedFaults dying(env);
          dying.BeforeChange([&](int change) {
            if (change != n) return;
            // The run's plan is in its journal by now when the change is its first post.
            moved = env.HasFile("/bbs/lumitor.jnl") && !env.FileBytes("/bbs/lumitor.jnl").empty();
            host_posts(env);
          });
          dying.DieAtChange(m);
          EXPECT_THROW(lumi::LumitorMain({}), plat::Vanished);
        }
        env.EndProcess();
        Restart(env);
        EXPECT_EQ(fixture::Diff(want, seen(env)), "") << env.console;
        if (moved) ++landed_behind;
      }
    // The sweep reaches the kills after both appends landed behind the host's post.
    EXPECT_GT(landed_behind, 10);
  }
}
