// The steps of the write-back on the running test program itself, short of the write: they find the
// stored area in the file and leave nothing behind when abandoned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/posix_env.h"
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

TEST(PosixImage, LocatesTheStoredAreaAndAbandonsTheCopy) {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  if (access(exe.c_str(), W_OK) != 0 || access(exe.parent_path().c_str(), W_OK) != 0)
    GTEST_SKIP() << "the test program's folder may not be written";
  const auto before = Beside(exe);
  auto env = plat::MakePosixEnv();
  ASSERT_EQ(env->ImageOpen(), plat::kOk);
  EXPECT_GT(Beside(exe).size(), before.size());  // the copy that would be renamed over the program
  ASSERT_EQ(env->ImageReadHeader(), plat::kOk);
  ASSERT_EQ(env->ImageCheckHeader(), plat::kOk);
  EXPECT_EQ(env->ImageLocate(&lumi::StoredArea, sizeof lumi::StoredArea), plat::kOk);
  EXPECT_EQ(env->ImageLocate(&lumi::StoredArea.LastRunDate, 4), plat::kOk);
  int on_stack = 0;
  EXPECT_EQ(env->ImageLocate(&on_stack, sizeof on_stack), plat::kInvalidFormat);  // not from the file
  env->ImageAbandon();
  EXPECT_EQ(Beside(exe), before);
}

}  // namespace
