#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "os/fake_env.h"
#include "os/fault_env.h"
#include "scoped_faults.h"

namespace {

// Every line up to the end, as a reader that tests the end after each line sees them.
std::vector<std::string> Lines(plat::TextFile& f, size_t capacity) {
  std::vector<std::string> out;
  std::string line;
  do {
    EXPECT_TRUE(plat::ReadLine(f, &line, capacity));
    out.push_back(line);
  } while (!plat::TextEof(f));
  return out;
}

// The same, each line shown by EachLineView.
std::vector<std::string> EachLine(plat::TextFile& f, size_t capacity) {
  std::vector<std::string> out;
  EXPECT_TRUE(plat::EachLineView(f, [&out](std::string_view line) { out.emplace_back(line); }, capacity));
  return out;
}

TEST(TextFile, LinesAcrossReadsAndRewinds) {
  const std::string longer(70000, 'x');  // more than one read of the file
  const std::string y(65535, 'y');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
    size_t capacity = 100000;
  } cases[] = {
      {"empty file", "", {""}},
      {"CR LF and LF", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
      {"last line without its end", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"Ctrl-Z ends the file", "one\r\ntwo\x1arest\r\n", {"one", "two"}},
      {"Ctrl-Z first: one empty line", "\x1arest\r\n", {""}},
      {"a line longer than a read", "a\r\n" + longer + "\r\nb\r\n", {"a", longer, "b"}},
      {"a line end on the border of a read", y + "\r\nz", {y, "z"}},
      // A line longer than the field keeps its start; the rest is skipped, however long it is.
      {"cut inside a read", "abcdef\r\nxy\r\n", {"abcd", "xy"}, 4},
      {"cut, the line end in a later read", "a\r\n" + longer + "\r\nb", {"a", "xxxx", "b"}, 4},
      {"cut, no line end up to the file's end", "a\n" + longer + longer, {"a", "xxxx"}, 4},
      {"cut, Ctrl-Z in the skipped part", "a\n" + longer + "\x1a" + "\r\nb", {"a", "xxxx"}, 4},
      {"exactly the field, then CR LF", "abcd\r\nef", {"abcd", "ef"}, 4},
      {"one byte over the field", "abcde\r\nef", {"abcd", "ef"}, 4},
      {"a CR LF across the border of a read", y + "\r\nz", {"yyyy", "z"}, 4},
      {"a line end last", "one\r\n", {"one"}},
      {"lines of every length up to seventeen, bytes near a line end's in them", [] {
         std::string s;
         for (size_t n = 0; n <= 17; ++n) s += std::string(n, n % 2 == 0 ? '\x8a' : '\x0b') + "\x09\n";
         return s;
       }(), [] {
         std::vector<std::string> v;
         for (size_t n = 0; n <= 17; ++n) v.push_back(std::string(n, n % 2 == 0 ? '\x8a' : '\x0b') + "\x09");
         return v;
       }()},
      // Lines taken 64 bytes at a time: a line end, and the CR of a CR LF, at every place of a block.
      {"lines of every length up to 130, CR LF or LF, then no line end", [] {
         std::string s;
         for (size_t n = 0; n <= 130; ++n) s += std::string(n, static_cast<char>('a' + n % 26)) + (n % 3 == 0 ? "\n" : "\r\n");
         return s + "end";
       }(), [] {
         std::vector<std::string> v;
         for (size_t n = 0; n <= 130; ++n) v.push_back(std::string(n, static_cast<char>('a' + n % 26)).substr(0, 100));
         v.push_back("end");
         return v;
       }(), 100},
      {"a CR alone stays in the line", "a\rb\r\r\nc\r", {"a\rb\r", "c"}},
      {"a line end right behind the border of a read", y + "x\nz\n", {y + "x", "z"}},
      {"many lines over several reads, cut", [] {
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "line " + std::to_string(i) + "\r\n";
         return s;
       }(), [] {
         std::vector<std::string> v;
         for (int i = 0; i < 20000; ++i) v.push_back(("line " + std::to_string(i)).substr(0, 7));
         return v;
       }(), 7},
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
      EXPECT_EQ(Lines(f, c.capacity), c.lines);
      EXPECT_LE(f.buffer.size(), c.capacity + 2 * 65536);  // nothing skipped is kept
    }
    // Taken a whole list at a time, the lines are the same, from the start and from a later line.
    ASSERT_TRUE(plat::RewindText(f));
    EXPECT_EQ(EachLine(f, c.capacity), c.lines);
    if (c.lines.size() > 1) {
      ASSERT_TRUE(plat::RewindText(f));
      std::string first;
      ASSERT_TRUE(plat::ReadLine(f, &first, c.capacity));
      EXPECT_EQ(EachLine(f, c.capacity), std::vector<std::string>(c.lines.begin() + 1, c.lines.end()));
    }
    // Half a file, then a rewind: reading starts again from the first line.
    std::string line;
    ASSERT_TRUE(plat::RewindText(f));
    ASSERT_TRUE(plat::ReadLine(f, &line, c.capacity));
    ASSERT_TRUE(plat::RewindText(f));
    EXPECT_EQ(Lines(f, c.capacity), c.lines);
    EXPECT_TRUE(plat::CloseText(f));
  }
}

// A list that came in one read is read again from memory; a longer one from the file.
TEST(TextFile, AListReadWholeIsReadOnce) {
  struct Case {
    const char* what;
    std::string bytes;
    int reads;  // for three passes
    size_t capacity = 100000;
  } cases[] = {
      {"a short list", "one\r\ntwo\r\n", 1},
      {"an empty list", "", 1},
      {"Ctrl-Z within the first read", "one\r\n\x1atwo\r\n", 1},
      {"one line longer than one read", std::string(70000, 'x') + "\r\nlast\r\n", 2},
      // What is skipped of a line is not kept, so the list is no longer whole in memory.
      {"one line longer than its field and one read", std::string(70000, 'x') + "\r\nlast\r\n", 6, 255},
      {"lines longer than one read", [] {
         std::string s;
         for (int i = 0; i < 7000; ++i) s += "12345678\r\n";
         return s;
       }(), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FakeEnv env;
    env.AddFile("/bbs/list.txt", c.bytes);
    fixture::ScopedFaults faults(env);
    plat::TextFile f;
    ASSERT_TRUE(plat::OpenTextFile(f, "list.txt"));
    std::vector<std::string> first;
    for (int pass = 0; pass < 3; ++pass) {
      ASSERT_TRUE(plat::RewindText(f));
      auto lines = Lines(f, c.capacity);
      if (pass == 0) first = lines;
      EXPECT_EQ(lines, first);
    }
    EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt), c.reads);
    // Whole lists at a time read no more than line by line, on the file opened anew.
    EXPECT_TRUE(plat::CloseText(f));
    ASSERT_TRUE(plat::OpenTextFile(f, "list.txt"));
    for (int pass = 0; pass < 3; ++pass) {
      ASSERT_TRUE(plat::RewindText(f));
      EXPECT_EQ(EachLine(f, c.capacity), first);
    }
    EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt), 2 * c.reads);
    EXPECT_TRUE(plat::CloseText(f));
  }
}

}  // namespace
