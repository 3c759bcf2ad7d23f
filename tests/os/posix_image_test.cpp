// The write-back on the running test program itself, short of the write: bytes that are not the
// stored area's are refused where they are located, and the copy made for them is gone again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "os/env.h"
#include "os/fake_env.h"
#include "os/posix_env.h"
#include "settings/stored_area.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Beside(const fs::path& exe) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(exe.parent_path()))
    if (e.path().filename().string().rfind(exe.filename().string(), 0) == 0) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PosixImage, BytesOutsideTheStoredAreaFailAtTheLocatingAndLeaveNoCopy) {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  if (access(exe.c_str(), W_OK) != 0 || access(exe.parent_path().c_str(), W_OK) != 0)
    GTEST_SKIP() << "the test program's folder may not be written";
  const auto before = Beside(exe);
  const auto mode = fs::status(exe).permissions();
  auto env = plat::MakePosixEnv();
  int on_stack = 0;
  uint16_t position = 0;
  std::string hint;
  EXPECT_EQ(env->ImageStore(&on_stack, sizeof on_stack, &position, &hint), plat::kInvalidFormat);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(Beside(exe), before);
  EXPECT_EQ(fs::status(exe).permissions(), mode);
  // An area that runs past the settings section is no item of it either.
  EXPECT_EQ(env->ImageStore(&lumi::StoredArea, sizeof lumi::StoredArea + 4096, &position, &hint), plat::kInvalidFormat);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(Beside(exe), before);
  // The first half of the write-back refuses the same bytes at the same step and leaves no copy;
  // a commit with no copy made fails, and changes nothing. (In this test, since every test here
  // makes its copies beside the same executable.)
  std::string folder;
  EXPECT_EQ(env->ImagePrepare(&on_stack, sizeof on_stack, &position, &hint), plat::kInvalidFormat);
  EXPECT_EQ(position, 4);
  EXPECT_EQ(Beside(exe), before);
  EXPECT_EQ(env->ImageCommit(&folder, &hint), plat::kInvalidHandle);
  env->ImageAbandon();
  EXPECT_EQ(Beside(exe), before);
}

// The executable's path, for the check of who may change it: the file the system started, links
// resolved; the fake Env's image has a path only when a test gives it one.
TEST(PosixImage, ThePathIsTheStartedFilesOwn) {
  auto env = plat::MakePosixEnv();
  EXPECT_EQ(env->ImagePath(), fs::canonical("/proc/self/exe").string());
  plat::FakeEnv fake;
  EXPECT_EQ(fake.ImagePath(), "");
  fake.image_path = "/var/lib/lumitor/srv-bbs/lumitor";
  EXPECT_EQ(fake.ImagePath(), "/var/lib/lumitor/srv-bbs/lumitor");
}

}  // namespace
