// Finding the stored area in an executable file through its section, as lumitor-settings does with
// any file it is given: the real binary, stripped or not, and damaged copies of it.
#include "settings/stored_file.h"

#include <gtest/gtest.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "os/env.h"
#include "os/fake_env.h"
#include "os/fault_env.h"
#include "settings/settings_text.h"

namespace {

std::string Bytes(const lumi::StoredAreaBlock& area) {
  return std::string(reinterpret_cast<const char*>(&area), sizeof area);
}

TEST(StoredFile, FindsTheNewBuildsDefaultsInTheBinaryAndAStrippedCopy) {
  const std::string stripped = testing::TempDir() + "/lumitor-stripped";
  ASSERT_EQ(std::system(("strip -o '" + stripped + "' '" LUMITOR_BIN "'").c_str()), 0);
  for (const std::string& path : {std::string(LUMITOR_BIN), stripped}) {
    std::string file = fixture::ReadFile(path);
    lumi::StoredAreaBlock area{};
    ASSERT_EQ(lumi::ReadStoredArea(file, &area), plat::kOk) << path;
    EXPECT_EQ(Bytes(area), Bytes(lumi::DefaultStoredArea)) << path;
    area.Settings.RunDay = 4;
    ASSERT_EQ(lumi::WriteStoredArea(file, area), plat::kOk);
    lumi::StoredAreaBlock again{};
    ASSERT_EQ(lumi::ReadStoredArea(file, &again), plat::kOk);
    EXPECT_EQ(again.Settings.RunDay, 4);
  }
  std::remove(stripped.c_str());
}

// Every cut of the file, and headers that point anywhere, give a clean refusal, never a read
// outside the bytes (the sanitizer build watches that).
TEST(StoredFile, CutsAndDamagedHeadersAreRefused) {
  const std::string file = fixture::ReadFile(LUMITOR_BIN);
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  uint64_t at = 0;
  for (size_t cut : {size_t{0}, size_t{4}, sizeof eh - 1, sizeof eh, size_t{eh.e_shoff}, size_t{eh.e_shoff + 100},
                     file.size() - 1})
    EXPECT_EQ(lumi::LocateStoredArea(std::string_view(file).substr(0, cut), &at), plat::kInvalidFormat) << cut;

  struct Damage {
    const char* what;
    size_t offset;
    uint64_t value;
    size_t width;
  };
  const Damage damages[] = {
      {"section table far behind the end", offsetof(Elf64_Ehdr, e_shoff), ~uint64_t{0} - 8, 8},
      {"section table in the middle of nothing", offsetof(Elf64_Ehdr, e_shoff), file.size() - 10, 8},
      {"many sections", offsetof(Elf64_Ehdr, e_shnum), 0xFFFF, 2},
      {"no sections", offsetof(Elf64_Ehdr, e_shnum), 0, 2},
      {"name table out of range", offsetof(Elf64_Ehdr, e_shstrndx), 0xFFFF, 2},
      {"odd entry size", offsetof(Elf64_Ehdr, e_shentsize), 40, 2},
      {"32-bit class", EI_CLASS, ELFCLASS32, 1},
      {"big-endian", EI_DATA, ELFDATA2MSB, 1},
      {"not ELF", 0, 'X', 1},
  };
  for (const Damage& d : damages) {
    std::string bad = file;
    std::memcpy(bad.data() + d.offset, &d.value, d.width);
    EXPECT_EQ(lumi::LocateStoredArea(bad, &at), plat::kInvalidFormat) << d.what;
  }
  // The section's own header saying it lies behind the end of the file.
  std::string bad = file;
  ASSERT_EQ(lumi::LocateStoredArea(file, &at), plat::kOk);
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    const size_t where = eh.e_shoff + i * sizeof sh;
    std::memcpy(&sh, bad.data() + where, sizeof sh);
    if (sh.sh_offset != at) continue;
    sh.sh_offset = file.size() - 100;
    std::memcpy(bad.data() + where, &sh, sizeof sh);
  }
  EXPECT_EQ(lumi::LocateStoredArea(bad, &at), plat::kInvalidFormat);
}

// The tool's set, in memory: an executable in a BBS folder of the fake Env, read, changed and
// replaced through the fixed copy beside it.
class StoredFileReplace : public ::testing::Test {
 protected:
  void SetUp() override { fake.AddFile(kExe, original); }

  // One `set RunDay=N` as the tool makes it; success, or the refusal.
  static plat::Status SetRunDay(plat::Env& env, int day) {
    lumi::StoredFile file;
    if (plat::Status loaded = lumi::LoadStoredFile(env, kExe, &file); !loaded.ok()) return loaded;
    if (std::string why = lumi::ApplySettings(file.area, {"RunDay=" + std::to_string(day)}); !why.empty())
      return plat::Refused(why);
    return lumi::SaveStoredFile(env, file, file.facts);
  }
  int RunDay() {
    lumi::StoredAreaBlock area{};
    EXPECT_EQ(lumi::ReadStoredArea(fake.FileBytes(kExe), &area), plat::kOk);
    return area.Settings.RunDay;
  }
  std::vector<std::string> Names() {
    std::vector<plat::DirEntry> entries;
    fake.ListDir("/bbs", &entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  static constexpr const char* kExe = "/bbs/lumitor";
  const std::string original = fixture::ReadFile(LUMITOR_BIN);
  plat::FakeEnv fake;
};

// Killed at every change it makes: the executable is the old one or the new one, whole, and the
// next set removes what the killed one left and succeeds.
TEST_F(StoredFileReplace, KilledAnywhereLeavesNothingThatStays) {
  const int day = RunDay() == 3 ? 4 : 3;
  bool finished = false;
  for (int change = 1; !finished; ++change) {
    SCOPED_TRACE(change);
    fake.AddFile(kExe, original);
    plat::FaultEnv faults(fake);
    faults.DieAtChange(change);
    try {
      EXPECT_EQ(SetRunDay(faults, day), plat::kOk);
      finished = true;
    } catch (const plat::Vanished&) {
    }
    fake.EndProcess();
    const std::string now = fake.FileBytes(kExe);
    EXPECT_TRUE(now == original || RunDay() == day);
    EXPECT_EQ(now.size(), original.size());
    ASSERT_EQ(SetRunDay(fake, day + 1), plat::kOk);
    EXPECT_EQ(RunDay(), day + 1);
    EXPECT_EQ(Names(), std::vector<std::string>{"lumitor"});
    ASSERT_LT(change, 50);
  }
}

// The DOS side of a BBS folder sees every name: a set killed at any change leaves nothing but 8.3
// names beside the executable, and the copy that an earlier lumitor left under the long name is
// cleared by the next set.
TEST_F(StoredFileReplace, AKilledSetLeavesOnlyDosNames) {
  const int day = RunDay() == 3 ? 4 : 3;
  bool copy_left = false;
  for (int change = 1;; ++change) {
    SCOPED_TRACE(change);
    ASSERT_LT(change, 50);
    fake.AddFile(kExe, original);
    plat::FaultEnv faults(fake);
    faults.DieAtChange(change);
    bool finished = false;
    try {
      EXPECT_EQ(SetRunDay(faults, day), plat::kOk);
      finished = true;
    } catch (const plat::Vanished&) {
    }
    fake.EndProcess();
    for (const std::string& name : Names()) EXPECT_TRUE(name == "lumitor" || name == "lumitor.$") << name;
    copy_left = copy_left || fake.HasFile("/bbs/lumitor.$");
    if (finished) break;
  }
  EXPECT_TRUE(copy_left);
  fake.AddFile("/bbs/lumitor.saving", "a copy of an earlier lumitor's save");
  EXPECT_EQ(SetRunDay(fake, 5), plat::kOk);
  EXPECT_EQ(Names(), std::vector<std::string>{"lumitor"});
  EXPECT_EQ(RunDay(), 5);
}

// The copy's name is kept for a copy that someone still writes, or that is not ours: the set is
// refused and the executable stays as it was.
TEST_F(StoredFileReplace, ACopyInTheWayIsNeitherRemovedNorOverwritten) {
  fake.AddFile("/bbs/lumitor.saving", "someone's");
  fake.foreign_locks.insert("/bbs/lumitor.saving");
  EXPECT_EQ(SetRunDay(fake, 3),
            "/bbs/lumitor.saving is in the way: another save is writing it, or it is no copy of a save");
  fake.foreign_locks.clear();
  fake.SetEntry("/bbs/lumitor.saving", {plat::EntryKind::File, 9, 0, 0, 0644});
  EXPECT_NE(SetRunDay(fake, 3), plat::kOk);
  EXPECT_EQ(fake.FileBytes(kExe), original);
  EXPECT_EQ(fake.FileBytes("/bbs/lumitor.saving"), "someone's");
  // Once it is a stale copy of ours, the next set clears it.
  fake.SetEntry("/bbs/lumitor.saving", {plat::EntryKind::File, 9, fake.user_id, fake.user_id, 0600});
  EXPECT_EQ(SetRunDay(fake, 3), plat::kOk);
  EXPECT_EQ(Names(), std::vector<std::string>{"lumitor"});
}

// What is no executable file is refused before anything is read or reserved: a FIFO would block
// the read, and a sparse file of 64 GiB would be reserved whole.
TEST_F(StoredFileReplace, FifosFoldersAndHugeFilesAreRefusedWithAMessage) {
  fake.AddFile("/bbs/fifo", "");
  fake.SetEntry("/bbs/fifo", {plat::EntryKind::Other, 0, fake.user_id, fake.user_id, 0644});
  fake.AddFile("/bbs/sparse", "");
  fake.SetEntry("/bbs/sparse", {plat::EntryKind::File, uint64_t{64} << 30, fake.user_id, fake.user_id, 0644});
  fake.AddDir("/bbs/folder");
  const struct {
    std::string path, message;
  } cases[] = {
      {"/bbs/fifo", "/bbs/fifo is not a regular file (a FIFO, device or socket)"},
      {"/bbs/folder", "/bbs/folder is a folder, not a file"},
      {"/bbs/gone", "cannot open /bbs/gone: No such file or directory"},
      {"/bbs/sparse", "/bbs/sparse is too large: 68719476736 bytes, more than the 67108864 this tool reads"},
  };
  for (const auto& c : cases) {
    lumi::StoredFile file;
    EXPECT_EQ(lumi::LoadStoredFile(fake, c.path, &file), c.message);
  }
  // A file that grows between its look and its read is measured again on the open handle.
  std::string bytes;
  plat::FileFacts facts;
  fake.AddFile("/bbs/big", std::string(100, 'x'));
  EXPECT_EQ(plat::ReadWholeFile(fake, "/bbs/big", 99, &bytes, &facts),
            "/bbs/big is too large: 100 bytes, more than the 99 this tool reads");
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(fake.open_handles(), 0);
}

// The copy gets the owner and mode the caller gives, and replaces the name itself.
TEST_F(StoredFileReplace, TheCopyTakesTheGivenModeAndReplacesTheName) {
  fake.user_id = 0;
  fake.SetEntry(kExe, {plat::EntryKind::File, 0, 7, 8, 02750});
  lumi::StoredFile file;
  ASSERT_EQ(lumi::LoadStoredFile(fake, kExe, &file), plat::kOk);
  EXPECT_EQ(file.facts.uid, 7u);
  EXPECT_EQ(file.facts.mode, 02750u);
  ASSERT_EQ(lumi::SaveStoredFile(fake, file, {9, 10, 0751}), plat::kOk);
  plat::EntryInfo now;
  ASSERT_EQ(fake.Inspect(kExe, &now), plat::kOk);
  EXPECT_EQ(now.uid, 9u);
  EXPECT_EQ(now.gid, 10u);
  EXPECT_EQ(now.mode, 0751u);
  EXPECT_EQ(fake.FileBytes(kExe), original);
}

}  // namespace
