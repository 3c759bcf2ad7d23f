// Conference folders from express.cf0, given as DOS paths, found on the host.
#include "dos/dos_path.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include "os/fake_env.h"

namespace {

class DosPathTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    // The emulator mounts /mnt/dosc as drive C; the BBS lives in C:\BBS, the current folder.
    env.AddFile("/mnt/dosc/BBS/Conf2/MsgBase/Headers.DAT", "h");
    env.AddFile("/mnt/dosc/BBS/Conf2/MsgBase/msgtext.dat", "t");
    env.AddDir("/mnt/dosc/FILES");
    env.cwd = "/mnt/dosc/BBS";
  }
};

TEST_F(DosPathTest, ResolvesTheFormsOfExpressCf0) {
  struct Case {
    const char* dos;
    const char* host;  // "" when it cannot be resolved
  } cases[] = {
      {"CONF2", "/mnt/dosc/BBS/Conf2"},
      {"conf2", "/mnt/dosc/BBS/Conf2"},
      {".\\CONF2\\", "/mnt/dosc/BBS/Conf2"},
      {"..\\BBS\\CONF2", "/mnt/dosc/BBS/Conf2"},
      {"C:\\BBS\\CONF2", "/mnt/dosc/BBS/Conf2"},
      {"c:\\bbs\\conf2", "/mnt/dosc/BBS/Conf2"},
      {"C:\\BBS/CONF2", "/mnt/dosc/BBS/Conf2"},
      {"D:\\BBS\\CONF2", "/mnt/dosc/BBS/Conf2"},  // no map for D either: found above the current folder
      {"C:CONF2", "/mnt/dosc/BBS/Conf2"},
      {"\\BBS\\CONF2", "/mnt/dosc/BBS/Conf2"},
      {"C:\\FILES", "/mnt/dosc/FILES"},
      {"/mnt/dosc/BBS/Conf2", ""},  // no DOS path: refused
      {"/mnt/dosc/BBS/conf2", ""},
      {"C:\\BBS\\CONF3", ""},
      {"CONF3", ""},
      {"", ""},  // never the current folder or a drive root
      {"C:\\", ""},
      {"\\", ""},
  };
  for (const Case& c : cases) {
    auto got = plat::ResolveDosPath(c.dos);
    EXPECT_EQ(got.value_or(""), c.host) << c.dos;
  }
}

TEST_F(DosPathTest, NearestFolderAboveWins) {
  env.AddDir("/mnt/dosc/BBS/BBS/CONF2");
  EXPECT_EQ(plat::ResolveDosPath("C:\\BBS\\CONF2").value_or(""), "/mnt/dosc/BBS/BBS/CONF2");
}

TEST_F(DosPathTest, MappedDriveIsTheOnlyPlaceLooked) {
  env.AddDir("/mnt/dosc/BBS/BBS/CONF2");
  env.AddDir("/srv/other/BBS");
  env.drives['C'] = "/mnt/dosc/";
  EXPECT_EQ(plat::ResolveDosPath("C:\\BBS\\CONF2").value_or(""), "/mnt/dosc/BBS/Conf2");
  // The current drive is the mapped drive that holds the current folder.
  EXPECT_EQ(plat::ResolveDosPath("\\BBS\\CONF2").value_or(""), "/mnt/dosc/BBS/Conf2");
  EXPECT_EQ(plat::ResolveDosPath("C:\\").value_or(""), "/mnt/dosc");

  env.drives['C'] = "/srv/other";
  EXPECT_FALSE(plat::ResolveDosPath("C:\\BBS\\CONF2").has_value());
  // C: is not the current drive any more: its current folder is its root.
  EXPECT_FALSE(plat::ResolveDosPath("C:CONF2").has_value());
  EXPECT_EQ(plat::ResolveDosPath("C:BBS").value_or(""), "/srv/other/BBS");
}

TEST_F(DosPathTest, DotsNeverLeaveTheDrive) {
  // Folders of the same name beside and above the drive, which a climb out of it would reach.
  env.AddDir("/mnt/dosc/CONF2");
  env.AddDir("/mnt/CONF2");
  env.AddDir("/CONF2");
  struct Case {
    const char* dos;
    const char* host;  // "" when it cannot be resolved
  };
  // A ".." that would climb above the root of the drive is refused; within it, ".." goes up and
  // "." stays where it is.
  const Case mapped[] = {
      {"C:\\..\\CONF2", ""},
      {"C:\\..\\..\\..\\CONF2", ""},
      {"\\..\\CONF2", ""},
      {"..\\..\\CONF2", ""},
      {"..\\CONF2", "/mnt/dosc/CONF2"},
      {"C:..\\..\\..\\CONF2", ""},
      {"C:\\BBS\\..\\..\\FILES", ""},
      {"C:\\BBS\\..\\FILES", "/mnt/dosc/FILES"},
      {"C:\\.\\BBS\\.\\CONF2\\.", "/mnt/dosc/BBS/Conf2"},
      {"C:\\..", ""},
      {"C:\\..\\dosc\\BBS\\CONF2", ""},
  };
  env.drives['C'] = "/mnt/dosc";
  for (const Case& c : mapped) EXPECT_EQ(plat::ResolveDosPath(c.dos).value_or(""), c.host) << c.dos;
  // Without a map, the folder under which the path is found stands for the drive's root.
  env.drives.clear();
  const Case inferred[] = {
      {"C:\\..\\..\\CONF2", ""},
      {"\\..\\FILES", ""},
      {"C:\\FILES\\..\\..\\BBS\\CONF2", ""},
      {"C:\\FILES\\..\\BBS\\CONF2", "/mnt/dosc/BBS/Conf2"},
  };
  for (const Case& c : inferred) EXPECT_EQ(plat::ResolveDosPath(c.dos).value_or(""), c.host) << c.dos;
  // The files of a conference lie inside its folder.
  EXPECT_EQ(plat::DosChildPath("/mnt/dosc/BBS/Conf2", "..\\..\\msgbase\\headers.dat"),
            "/mnt/dosc/BBS/Conf2/MsgBase/Headers.DAT");
}

// express.cf0 lies in the folder that the BBS's account writes: a host path, a climb above a
// drive's root, and (once drives are mapped) a folder on no mapped drive are refused in one line.
TEST_F(DosPathTest, APathThatLeavesTheDrivesIsRefusedInOneLine) {
  env.AddDir("/srv/other/CONF2");
  env.AddDir("/mnt/CONF2");
  struct Case {
    const char* dos;
    bool map;
    const char* refusal;  // "" when it is taken
  } cases[] = {
      {"/srv/other/CONF2", false, "The folder /srv/other/CONF2 in express.cf0 is no DOS path; lumitor takes only folders on the BBS's DOS drives."},
      {"/mnt/dosc/BBS/Conf2", true, "The folder /mnt/dosc/BBS/Conf2 in express.cf0 is no DOS path; lumitor takes only folders on the BBS's DOS drives."},
      {"C:\\..\\CONF2", true, "The folder C:\\..\\CONF2 in express.cf0 climbs above the root of its drive; lumitor does not leave the drive."},
      {"C:\\..\\BBS", false, "The folder C:\\..\\BBS in express.cf0 climbs above the root of its drive; lumitor does not leave the drive."},
      {"D:\\MNT\\CONF2", true, "The folder D:\\MNT\\CONF2 in express.cf0 lies on no drive that a LUMITOR_DRIVE_ variable maps; lumitor does not leave those drives."},
      {"C:\\BBS\\CONF2", true, ""},
      {"D:\\BBS\\CONF2", false, ""},
      {"CONF2", true, ""},
  };
  for (const Case& c : cases) {
    env.drives.clear();
    if (c.map) env.drives['C'] = "/mnt/dosc";
    EXPECT_EQ(plat::DosPathRefusal(c.dos), c.refusal) << c.dos;
    EXPECT_EQ(plat::ResolveDosPath(c.dos).has_value(), std::string(c.refusal).empty()) << c.dos;
    if (*c.refusal) {
      EXPECT_EQ(plat::UnresolvedDosPathHint(c.dos), c.refusal);
    }
  }
}

TEST_F(DosPathTest, ChildComponentsMatchWithoutCase) {
  const std::string folder = "/mnt/dosc/BBS/Conf2";
  EXPECT_EQ(plat::DosChildPath(folder, "msgbase\\headers.dat"), "/mnt/dosc/BBS/Conf2/MsgBase/Headers.DAT");
  EXPECT_EQ(plat::DosChildPath(folder, "msgbase\\msgtext.dat"), "/mnt/dosc/BBS/Conf2/MsgBase/msgtext.dat");
  EXPECT_EQ(plat::DosChildPath(folder, "msgbase\\other.dat"), "/mnt/dosc/BBS/Conf2/MsgBase/other.dat");
  EXPECT_EQ(plat::DosChildPath(folder, "nothere\\headers.dat"), "/mnt/dosc/BBS/Conf2/nothere/headers.dat");
}

TEST_F(DosPathTest, AnExactNameComesBeforeOtherCases) {
  env.AddDir("/mnt/dosc/BBS/CONF2");
  EXPECT_EQ(plat::ResolveDosPath("CONF2").value_or(""), "/mnt/dosc/BBS/CONF2");
  EXPECT_EQ(plat::ResolveDosPath("Conf2").value_or(""), "/mnt/dosc/BBS/Conf2");
}

TEST_F(DosPathTest, HintNamesThePathAndTheDriveMap) {
  std::string hint = plat::UnresolvedDosPathHint("C:\\BBS\\CONF9");
  EXPECT_NE(hint.find("C:\\BBS\\CONF9"), std::string::npos) << hint;
  EXPECT_NE(hint.find("LUMITOR_DRIVE_C="), std::string::npos) << hint;

  env.drives['C'] = "/srv/dosc";
  hint = plat::UnresolvedDosPathHint("c:\\BBS\\CONF9");
  EXPECT_NE(hint.find("/srv/dosc"), std::string::npos) << hint;
  EXPECT_NE(hint.find("LUMITOR_DRIVE_C"), std::string::npos) << hint;

  hint = plat::UnresolvedDosPathHint(std::string("CONF\x01\0", 6));
  EXPECT_EQ(hint.find('\x01'), std::string::npos);
  EXPECT_EQ(hint.find('\0'), std::string::npos);
  EXPECT_NE(hint.find("CONF??"), std::string::npos) << hint;
}

// The names beside a published file are DOS 8.3 names where its own is one, in its case; any
// other target keeps the long names that every earlier lumitor gave.
TEST(StagedNames, AnEightDotThreeTargetGetsEightDotThreeNamesBesideIt) {
  const struct {
    std::string target, fresh, old;
  } cases[] = {
      {"lumitor.ans", "lumitor.$an", "lumitor.~an"},
      {"lumifame.asc", "lumifame.$as", "lumifame.~as"},
      {"LUMITOR.ANS", "LUMITOR.$AN", "LUMITOR.~AN"},
      {"www/week.htm", "www/week.$ht", "www/week.~ht"},
      {"/srv/www/index.js", "/srv/www/index.$js", "/srv/www/index.~js"},
      {"/srv/bbs/weekly", "/srv/bbs/weekly.$", "/srv/bbs/weekly.~"},
      {"/srv/www/week.html", "/srv/www/week.html.new", "/srv/www/week.html.old"},
      {"/srv/www/lumitor-week.htm", "/srv/www/lumitor-week.htm.new", "/srv/www/lumitor-week.htm.old"},
      {"my page.htm", "my page.htm.new", "my page.htm.old"},
      {"a.b.c", "a.b.c.new", "a.b.c.old"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::StagedNewPath(c.target), c.fresh) << c.target;
    EXPECT_EQ(plat::StagedOldPath(c.target), c.old) << c.target;
    EXPECT_EQ(plat::LegacyNewPath(c.target), c.target + ".new");
    EXPECT_EQ(plat::LegacyOldPath(c.target), c.target + ".old");
  }
}

}  // namespace
