// The calls a tool replaces whole files with, held by both the in-memory Env and the POSIX one:
// looking at an entry, a fresh locked copy, the removal of a stale one, and the copy's owner and mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "fixtures.h"
#include "os/env.h"
#include "os/fake_env.h"
#include "os/file_replace.h"
#include "os/posix_env.h"

namespace {

using namespace plat;

struct Subject {
  virtual ~Subject() = default;
  virtual Env& env() = 0;
  virtual void Put(const std::string& name, const std::string& bytes) = 0;
  // Another process's hold on a file's lock, ended by Release.
  virtual void HoldElsewhere(const std::string& name) = 0;
  virtual void Release(const std::string& name) = 0;
};

struct FakeSubject : Subject {
  Env& env() override { return fake; }
  void Put(const std::string& name, const std::string& bytes) override { fake.AddFile(name, bytes); }
  void HoldElsewhere(const std::string& name) override { fake.foreign_locks.insert(fake.Absolute(name)); }
  void Release(const std::string& name) override { fake.foreign_locks.erase(fake.Absolute(name)); }
  FakeEnv fake;
};

struct PosixSubject : Subject {
  PosixSubject() : env_(MakePosixEnv()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lumitor-replace-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~PosixSubject() override {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Env& env() override { return *env_; }
  void Put(const std::string& name, const std::string& bytes) override { fixture::WriteFile(dir_ + "/" + name, bytes); }
  // A lock that another open file description holds is another process's for flock.
  void HoldElsewhere(const std::string& name) override { ASSERT_EQ(LockFile(dir_ + "/" + name, &held_), kOk); }
  void Release(const std::string&) override { ::close(held_); }

 private:
  std::unique_ptr<Env> env_;
  std::string dir_;
  std::filesystem::path old_;
  Handle held_ = -1;
};

struct Kind {
  const char* name;
  std::function<std::unique_ptr<Subject>()> make;
};

// ctest shows a parameter's printed value: its name, not its bytes.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class ReplaceContract : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { s = GetParam().make(); }
  Env& env() { return s->env(); }
  std::unique_ptr<Subject> s;
};

TEST_P(ReplaceContract, InspectTellsFilesFoldersAndMissingNames) {
  s->Put("data", "12345");
  EntryInfo info;
  ASSERT_EQ(env().Inspect("data", &info), kOk);
  EXPECT_EQ(info.kind, EntryKind::File);
  EXPECT_EQ(info.size, 5u);
  EXPECT_EQ(info.uid, env().UserId());
  ASSERT_EQ(env().Inspect(".", &info), kOk);
  EXPECT_EQ(info.kind, EntryKind::Folder);
  EXPECT_EQ(env().Inspect("gone", &info), kFileNotFound);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(env().Inspect("nowhere/gone", &info), kPathNotFound);
}

TEST_P(ReplaceContract, ALockedCopyIsFreshAndExclusiveUntilClosed) {
  s->Put("taken", "x");
  Handle h = -1;
  EXPECT_EQ(env().CreateLocked("taken", &h), kAccessDenied);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(env().CreateLocked("nowhere/copy", &h), kPathNotFound);
  ASSERT_EQ(env().CreateLocked("copy", &h), kOk);
  EntryInfo info;
  ASSERT_EQ(env().Inspect("copy", &info), kOk);
  EXPECT_EQ(info.mode, 0600u);
  ASSERT_EQ(env().WriteAt(h, 0, "abc", 3), kOk);
  // Held by its handle, the copy is no stale one.
  EXPECT_EQ(env().RemoveStale("copy"), kAccessDenied);
  Handle again = -1;
  EXPECT_EQ(env().CreateLocked("copy", &again), kAccessDenied);
  ASSERT_EQ(env().SetOwnerMode(h, env().UserId(), info.gid, 0751), kOk);
  ASSERT_EQ(env().Inspect("copy", &info), kOk);
  EXPECT_EQ(info.mode, 0751u);
  EXPECT_EQ(info.size, 3u);
  ASSERT_EQ(env().Close(h), kOk);
  EXPECT_EQ(env().SetOwnerMode(h, 0, 0, 0644), kInvalidHandle);
  EXPECT_EQ(env().RemoveStale("copy"), kOk);
  EXPECT_FALSE(env().Exists("copy"));
  EXPECT_EQ(env().RemoveStale("copy"), kFileNotFound);
}

TEST_P(ReplaceContract, AStaleCopyThatAnotherProcessHoldsStays) {
  s->Put("held", "x");
  s->HoldElsewhere("held");
  EXPECT_EQ(env().RemoveStale("held"), kAccessDenied);
  EXPECT_TRUE(env().Exists("held"));
  s->Release("held");
  EXPECT_EQ(env().RemoveStale("held"), kOk);
}

INSTANTIATE_TEST_SUITE_P(Both, ReplaceContract,
                         ::testing::Values(Kind{"Fake", [] { return std::unique_ptr<Subject>(new FakeSubject); }},
                                           Kind{"Posix", [] { return std::unique_ptr<Subject>(new PosixSubject); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only on the real system: kinds the fake does not make by itself, and another user's file.
TEST(PosixReplace, FifosLinksAndOtherUsersFilesAreNoStaleCopies) {
  PosixSubject s;
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_EQ(symlink("gone", "dangling"), 0);
  EntryInfo info;
  ASSERT_EQ(s.env().Inspect("fifo", &info), kOk);
  EXPECT_EQ(info.kind, EntryKind::Other);
  ASSERT_EQ(s.env().Inspect("dangling", &info), kOk);
  EXPECT_EQ(info.kind, EntryKind::Link);
  EXPECT_EQ(s.env().RemoveStale("fifo"), kAccessDenied);
  EXPECT_EQ(s.env().RemoveStale("dangling"), kAccessDenied);
  Handle h = -1;
  // A dangling link is a taken name: nothing is created at its target.
  EXPECT_EQ(s.env().CreateLocked("dangling", &h), kAccessDenied);
  EXPECT_FALSE(std::filesystem::exists("gone"));
  if (geteuid() == 0) {
    s.Put("theirs", "x");
    ASSERT_EQ(chown("theirs", 65534, 65534), 0);
    EXPECT_EQ(s.env().RemoveStale("theirs"), kAccessDenied);
    EXPECT_TRUE(std::filesystem::exists("theirs"));
  }
}

// A folder is made once; one already there is no failure, and a file or a symlink at the name is
// refused with words that follow the name, as is a folder whose parent is missing.
TEST(PosixMakeFolder, MakesAFolderOnceAndRefusesAnythingElseAtTheName) {
  PosixSubject s;
  s.Put("file", "x");
  ASSERT_EQ(std::filesystem::create_directory("there"), true);
  ASSERT_EQ(symlink("there", "link"), 0);
  const struct {
    const char* path;
    int code;
    const char* cause;
  } cases[] = {
      {"new", kOk, ""},
      {"there", kOk, ""},
      {"file", kAccessDenied, "is no folder"},
      {"link", kAccessDenied, "is no folder"},
      {"missing/new", kFileNotFound, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Status made = MakeFolder(c.path, 0700);
    EXPECT_EQ(made.code(), c.code);
    EXPECT_EQ(made.cause(), c.cause);
  }
  EXPECT_TRUE(std::filesystem::is_directory("new"));
  EXPECT_TRUE(std::filesystem::is_symlink("link"));
}

// The copy that replaces a file has an 8.3 name beside a file whose own name is one, which the DOS
// side of a BBS folder shows as it is; any other keeps the long name that every copy had before.
TEST(SavingName, AnEightThreeNameIsReplacedThroughAnEightThreeName) {
  const struct {
    const char* path;
    const char* copy;
  } cases[] = {
      {"/srv/bbs/lumitor", "/srv/bbs/lumitor.$"},
      {"lumitor", "lumitor.$"},
      {"/srv/bbs/LUMITOR.EXE", "/srv/bbs/LUMITOR.$EX"},
      {"/srv/bbs/lum.e", "/srv/bbs/lum.$e"},
      {"/srv/bbs/lumitor-board", "/srv/bbs/lumitor-board.saving"},
      {"/srv/bbs/lumitor.conf", "/srv/bbs/lumitor.conf.saving"},
      {"/srv/bbs/lumitor board", "/srv/bbs/lumitor board.saving"},
      {"/srv/bbs/.lumitor", "/srv/bbs/.lumitor.saving"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SavingPath(c.path), c.copy) << c.path;
    EXPECT_EQ(LegacySavingPath(c.path), std::string(c.path) + ".saving") << c.path;
  }
}

}  // namespace
