// The Env that lumitor-view reads a BBS folder through: relative paths lie in the folder, and no
// call reaches a file to change it.
#include <gtest/gtest.h>

#include <string>

#include "os/fake_env.h"
#include "view/folder_env.h"

namespace {

// Wraps a fake environment that holds one file inside the folder and one outside, and calls the
// wrapper in both ways, to read and to change. What was changed is then looked up in the inner
// environment.
TEST(FolderEnv, ReadsInTheFolderAndWritesNothing) {
  plat::FakeEnv inner;
  inner.AddFile("/srv/bbs/users.dat", "abc");
  inner.AddFile("/elsewhere/file", "xyz");
  view::FolderEnv env(inner, "/srv/bbs");
  // ReadWholeFile is given no environment and goes through the one set here.
  plat::SetEnv(&env);

  EXPECT_EQ(env.CurrentDir(), "/srv/bbs");
  std::string bytes;
  EXPECT_EQ(view::ReadWholeFile("users.dat", &bytes), plat::kOk);
  EXPECT_EQ(bytes, "abc");
  // An absolute path is taken as it is and not put behind the folder.
  EXPECT_EQ(view::ReadWholeFile("/elsewhere/file", &bytes), plat::kOk);
  EXPECT_EQ(bytes, "xyz");
  EXPECT_EQ(view::ReadWholeFile("missing", &bytes), plat::kFileNotFound);
  EXPECT_TRUE(env.Exists("users.dat"));
  // An empty name must not turn into the folder itself, which does exist.
  EXPECT_FALSE(env.Exists(""));
  std::vector<plat::DirEntry> entries;
  EXPECT_EQ(env.ListDir(".", &entries), plat::kOk);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "users.dat");

  // Any value but -1 will do: it shows that the refused open sets the handle.
  plat::Handle h = 7;
  EXPECT_EQ(env.Open("users.dat", true, &h), plat::kAccessDenied);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(env.CreateFresh("new.dat", &h), plat::kAccessDenied);
  EXPECT_EQ(env.CreateShared("new.dat", &h), plat::kAccessDenied);
  EXPECT_EQ(env.LockFolderFile("lumitor.lck", &h), plat::kWriteProtected);
  EXPECT_EQ(env.Remove("users.dat"), plat::kAccessDenied);
  EXPECT_EQ(env.Rename("users.dat", "x"), plat::kAccessDenied);
  EXPECT_EQ(env.Link("users.dat", "x"), plat::kAccessDenied);
  // A real handle, opened to read, so that the refusals below are not those of a bad handle.
  ASSERT_EQ(env.Open("users.dat", false, &h), plat::kOk);
  EXPECT_EQ(env.WriteAt(h, 0, "Z", 1), plat::kAccessDenied);
  EXPECT_EQ(env.Truncate(h, 0), plat::kAccessDenied);
  EXPECT_EQ(env.Close(h), plat::kOk);
  uint16_t position = 0;
  std::string hint;
  EXPECT_EQ(env.ImageStore(&position, 1, &position, &hint), plat::kAccessDenied);
  env.ConsoleWrite("Cannot find express.cf0.\r\n");
  EXPECT_EQ(inner.console, "");

  // Asked of the inner environment, since an error code alone does not prove that nothing was
  // written.
  EXPECT_EQ(inner.FileBytes("/srv/bbs/users.dat"), "abc");
  EXPECT_FALSE(inner.HasFile("/srv/bbs/new.dat"));
  EXPECT_FALSE(inner.HasFile("/srv/bbs/x"));
  EXPECT_FALSE(inner.HasFile("/srv/bbs/lumitor.lck"));
  // The wrapper was declared last and is destroyed first, so the global pointer is moved off it
  // before that.
  plat::SetEnv(&inner);
}

}  // namespace
