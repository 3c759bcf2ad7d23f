#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/fake_env.h"

namespace {

// Every line up to the end, as a reader that tests the end after each line sees them.
std::vector<std::string> Lines(plat::TextFile& f) {
  std::vector<std::string> out;
  std::string line;
  do {
    EXPECT_TRUE(plat::ReadLine(f, &line));
    out.push_back(line);
  } while (!plat::TextEof(f));
  return out;
}

TEST(TextFile, LinesAcrossReadsAndRewinds) {
  const std::string longer(70000, 'x');  // more than one read of the file
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty file", "", {""}},
      {"CR LF and LF", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
      {"last line without its end", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"Ctrl-Z ends the file", "one\r\ntwo\x1arest\r\n", {"one", "two"}},
      {"a line longer than a read", "a\r\n" + longer + "\r\nb\r\n", {"a", longer, "b"}},
      {"a line end on the border of a read", std::string(65535, 'y') + "\r\nz", {std::string(65535, 'y'), "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FakeEnv env;
    plat::SetEnv(&env);
    env.AddFile("/bbs/list.txt", c.bytes);
    plat::TextFile f;
    ASSERT_TRUE(plat::OpenTextFile(f, "list.txt"));
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(plat::RewindText(f));
      EXPECT_EQ(Lines(f), c.lines);
    }
    // Half a file, then a rewind: reading starts again from the first line.
    std::string line;
    ASSERT_TRUE(plat::RewindText(f));
    ASSERT_TRUE(plat::ReadLine(f, &line));
    ASSERT_TRUE(plat::RewindText(f));
    EXPECT_EQ(Lines(f), c.lines);
    EXPECT_TRUE(plat::CloseText(f));
  }
}

}  // namespace
