#include "users/exclusion_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "leechers_test_base.h"
#include "fatal_end.h"
#include "fixtures.h"
#include "os/fake_env.h"
#include "os/fault_env.h"
#include "scoped_faults.h"
#include "settings/stored_area.h"
#include "term/text.h"
#include "users/user_file.h"

namespace {

class ExclusionListTest : public fixture::LeechersTest {};

TEST_F(ExclusionListTest, IsLeecher) {
  struct Case {
    const char* what;
    std::string file;
    std::string name;
    bool listed;
  };
  const std::string thirty(30, 'N');
  const Case cases[] = {
      {"case of a to z", "leech larry\r\n", "LEECH LARRY", true},
      {"lower-case name", "LEECH LARRY\r\n", "Leech Larry", true},
      {"å ä ö against Å Ä Ö", "\x86\x84\x94\r\n", "\x8f\x8e\x99", true},
      {"Å Ä Ö against å ä ö", "\x8f\x8e\x99\n", "\x86\x84\x94", true},
      {"a trailing blank", "LEECH LARRY \r\n", "LEECH LARRY", false},
      {"a leading blank", " LEECH LARRY\r\n", "LEECH LARRY", false},
      {"é against É", "REN\x82\r\n", "REN\x90", false},
      {"a later line, LF only", "SOMEONE\nNOBODY\nLEECH LARRY\n", "leech larry", true},
      {"last line without a line end", "SOMEONE\r\nLEECH LARRY", "LEECH LARRY", true},
      {"not listed", "SOMEONE\r\n", "LEECH LARRY", false},
      {"empty file lists the empty name", "", "", true},
      {"empty file lists nobody else", "", "LEECH LARRY", false},
      {"an empty line lists the empty name", "SOMEONE\r\n\r\nOTHER\r\n", "", true},
      {"no empty line, no empty name", "SOMEONE\r\nOTHER\r\n", "", false},
      {"names are cut to 30 characters", thirty + "\r\n", thirty + "XYZ", true},
      {"lines are not cut to 30", thirty + "XYZ\r\n", thirty + "XYZ", false},
      {"nothing behind Ctrl-Z", "SOMEONE\r\n\x1aLEECH LARRY\r\n", "LEECH LARRY", false},
      // Neither among the first eight nor among the last eight characters.
      {"case in the middle of a long name", "leech larry the great\r\n", "LEECH LARRY THE GREAT", true},
      {"a letter more in the middle", "LEECH LARRRY THE GREAT\r\n", "LEECH LARRY THE GREAT", false},
      {"another letter in the middle", "LEECH LAXRY THE GREAT\r\n", "LEECH LARRY THE GREAT", false},
      {"a short name, case", "bo\r\n", "BO", true},
      {"a short name, one more letter", "BOB\r\n", "BO", false},
  };
  // Learnt from the list, and read through the names told beforehand, as the ranking tells them.
  for (bool told : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (told ? ", told" : ", learnt"));
      ClearList();
      Leechers(c.file);
      if (told) {
        leechers->ForetellLeecherLookUps();
        leechers->ForetellLeecherLookUp(c.name);
        leechers->ForetellLeecherLookUp("NOBODY OF ANY LIST");
      }
      EXPECT_EQ(leechers->IsLeecher(c.name), c.listed);
      // The list is known after the first look-up: the answers from memory agree.
      EXPECT_EQ(leechers->IsLeecher(c.name), c.listed);
      EXPECT_FALSE(leechers->IsLeecher("NOBODY OF ANY LIST"));
      EXPECT_EQ(leechers->IsLeecher(c.name), c.listed);
      EXPECT_EQ(plat::IoResult(), 0);
    }
  }
}

// The list is read once for all users; a list opened anew is read anew.
TEST_F(ExclusionListTest, TheLeechersListIsReadOnceForEveryLookUp) {
  fixture::ScopedFaults faults(env);
  Leechers("LEECH LARRY\r\nOTHER\r\n");
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(leechers->IsLeecher("CALLER " + std::to_string(i)));
  EXPECT_TRUE(leechers->IsLeecher("Leech Larry"));
  EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt, "leechers.dat"), 1);
  ClearList();
  Leechers("CALLER 7\r\n");
  EXPECT_TRUE(leechers->IsLeecher("CALLER 7"));
  EXPECT_FALSE(leechers->IsLeecher("LEECH LARRY"));
  EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt, "leechers.dat"), 2);
}

// A list of many 64 KiB pieces is read through once for all users, however many look-ups follow,
// and every user's answer is the one a line-by-line comparison gives: names listed on the first
// line, across the border of two reads, far behind it and on a last line without a line end, in
// any case of a to z and å ä ö, and near misses of each.
TEST_F(ExclusionListTest, ALongListIsReadOnceAndEveryLookUpStaysExact) {
  std::string list;
  std::vector<std::pair<std::string, bool>> users;  // name, listed
  auto listed = [&](const std::string& line, const std::string& name) {
    list += line + "\r\n";
    users.emplace_back(name, true);
  };
  listed("first on the list", "FIRST ON THE LIST");
  users.emplace_back("FIRST ON THE LIS", false);
  for (int i = 0; i < 12000; ++i) {
    if (list.size() + 40 > 65536 && list.size() < 65536) {
      // A name that the first read cuts in two.
      list += std::string(65536 - 10 - list.size(), 'p') + "\r\n";
      listed("across the border", "Across The Border");
    }
    std::string n = std::to_string(i);
    if (i % 1000 == 7) {
      listed("caller \x86\x84\x94 " + n, "CALLER \x8f\x8e\x99 " + n);
      users.emplace_back("CALLER \x8f\x8e\x99 " + n + " ", false);  // one blank more than the line
      users.emplace_back("CALLER " + n, false);
    } else if (i % 1000 == 8) {
      list += "Caf\x82 " + n + "\r\n";                 // é is not folded: CAFÉ stays unlisted
      users.emplace_back("CAF\x90 " + n, false);
      list += std::string(30, 'W') + n + "\n";         // longer than any name can be
      users.emplace_back(std::string(30, 'W') + n, false);
    } else {
      list += "Nobody Of That Name " + n + "\r\n";
    }
  }
  list += std::string(29, 'Q') + "Q";                 // the last line, without a line end
  users.emplace_back(std::string(30, 'q') + "cut to thirty", true);
  users.emplace_back("NOBODY AT ALL", false);
  users.emplace_back("", false);
  ASSERT_GT(list.size(), 4 * 65536);
  fixture::ScopedFaults faults(env);
  Leechers(list);
  const int reads = static_cast<int>(list.size() / 65536) + 1;
  for (int round = 0; round < 3; ++round)
    for (const auto& [name, want] : users) {
      SCOPED_TRACE(name);
      EXPECT_EQ(leechers->IsLeecher(name), want);
    }
  EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt, "leechers.dat"), reads);
  EXPECT_EQ(plat::IoResult(), 0);
}

// With the names told beforehand, the list is read through them once, and every answer is the one
// the list learnt whole gives: for the names told, and for a name never told, which costs one more
// reading of the list.
TEST_F(ExclusionListTest, ForetoldNamesAreAnsweredAsTheWholeListAnswers) {
  const std::string thirty_m(30, 'M'), thirty_n(30, 'N');
  std::string list;
  for (int i = 0; i < 9000; ++i) list += "Nobody Of That Name " + std::to_string(i) + "\r\n";
  list += "leech larry\r\nTRAILING \r\n LEADING\r\n\x86\x84\x94\nREN\x82\r\n\r\n" + thirty_n + "XYZ\r\n" + thirty_m +
          "\nLAST LINE\x1a" + "AFTER CTRL-Z\r\n";
  ASSERT_GT(list.size(), 3 * 65536);
  const std::vector<std::string> names = {
      "Leech Larry", "LEECH LARRY ", "TRAILING", "TRAILING ", "LEADING", " leading", "\x8f\x8e\x99", "REN\x90",
      "", thirty_n, thirty_n + "XYZ", thirty_m + "cut", "last line", "AFTER CTRL-Z", "nobody of that name 8999",
      "NOBODY OF THAT NAME 9000"};
  const std::vector<bool> want = {true, false, false, true, false, true, true, false,
                                  true, false, false, true, true, false, true, false};
  ASSERT_EQ(names.size(), want.size());
  Leechers(list);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(leechers->IsLeecher(names[i]), want[i]) << "learnt: " << names[i];

  ClearList();
  fixture::ScopedFaults faults(env);
  Leechers(list);
  leechers->ForetellLeecherLookUps();
  for (const std::string& n : names) leechers->ForetellLeecherLookUp(n);
  const int reads = static_cast<int>(list.size() / 65536) + 1;
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(leechers->IsLeecher(names[i]), want[i]) << "told: " << names[i];
  EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt, "leechers.dat"), reads);
  EXPECT_TRUE(leechers->IsLeecher("nobody of that name 17"));
  EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt, "leechers.dat"), 2 * reads);
  EXPECT_FALSE(leechers->IsLeecher("NOBODY AT ALL"));
  EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt, "leechers.dat"), 3 * reads);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(leechers->IsLeecher(names[i]), want[i]) << "again: " << names[i];
  EXPECT_TRUE(leechers->IsLeecher("Nobody of that name 17"));
  EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt, "leechers.dat"), 3 * reads);
  EXPECT_EQ(plat::IoResult(), 0);

  // Told nothing while leechers.dat is not open: the names are learnt from the list again.
  ClearList();
  leechers->ForetellLeecherLookUps();
  leechers->ForetellLeecherLookUp("SOMEONE");
  Leechers("SOMEONE\r\nLEECH LARRY\r\n");
  EXPECT_TRUE(leechers->IsLeecher("leech larry"));
  EXPECT_TRUE(leechers->IsLeecher("someone"));
  EXPECT_EQ(faults.Calls(plat::FileOp::ReadAt, "leechers.dat"), 3 * reads + 1);
}

// Every character of a name and of a line is upper-cased as UpCaseChar does, wherever it stands:
// a line with one character twice, once in the first eight and once behind them, lists a name with
// another character in its places exactly when both characters upper-case to the same.
TEST_F(ExclusionListTest, EveryCharacterIsUpCasedAsUpCaseCharDoes) {
  auto with = [](char c) { return std::string("ab") + c + "defghijk" + c + "mn"; };
  for (bool told : {false, true}) {
    for (int c = 0; c < 256; ++c) {
      const char line = static_cast<char>(c);
      if (line == '\n' || line == '\r' || line == '\x1a') continue;
      ClearList();
      Leechers(with(line) + "\r\n");
      if (told) {
        leechers->ForetellLeecherLookUps();
        for (int d = 0; d < 256; ++d) leechers->ForetellLeecherLookUp(with(static_cast<char>(d)));
      }
      for (int d = 0; d < 256; ++d) {
        const char name = static_cast<char>(d);
        EXPECT_EQ(leechers->IsLeecher(with(name)), plat::UpCaseChar(name) == plat::UpCaseChar(line))
            << (told ? "told" : "learnt") << ", line " << c << ", name " << d;
      }
    }
  }
}

// The whole list is read at the first look-up, told or not: a read that fails anywhere in it ends
// the program there, even when the first line lists the name.
TEST_F(ExclusionListTest, AReadFailureBehindTheMatchingLineEndsTheFirstLookUp) {
  lumi::ShowProgress = false;
  std::string list = "B\r\n";
  for (int i = 0; i < 20000; ++i) list += "SOMEONE " + std::to_string(i) + "\r\n";
  const int reads = static_cast<int>(list.size() / 65536) + 1;
  ASSERT_GE(reads, 3);
  for (bool told : {false, true}) {
    for (int n = 1; n <= reads; ++n) {
      SCOPED_TRACE(std::string(told ? "told" : "learnt") + ", read " + std::to_string(n));
      ClearList();
      env.console.clear();
      Leechers(list);
      if (told) {
        leechers->ForetellLeecherLookUps();
        leechers->ForetellLeecherLookUp("b");
      }
      {
        fixture::ScopedFaults faults(env);
        faults.FailNth(plat::FileOp::ReadAt, n, plat::kDiskRead);
        EXPECT_EQ(fixture::ExitCodeOf([this] { leechers->IsLeecher("B"); }), plat::kDiskRead);
      }
      EXPECT_EQ(env.console, "Runtime error 100: Disk read error.\n");
      EXPECT_TRUE(leechers->IsLeecher("B"));
      EXPECT_FALSE(leechers->IsLeecher("SOMEONE"));
    }
  }
}

TEST_F(ExclusionListTest, WithoutLeechersDatNobodyIsListed) {
  EXPECT_FALSE(leechers->IsLeecher(""));
  EXPECT_FALSE(leechers->IsLeecher("LEECH LARRY"));
}

// The lines of a list by the plain rules: nothing from the first Ctrl-Z on; a line ends at a line
// feed, less one CR before it; a last line without a line feed is a line, and so is the empty rest
// of an empty file.
std::vector<std::string> PlainLines(std::string bytes) {
  if (size_t z = bytes.find('\x1a'); z != std::string::npos) bytes.resize(z);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = bytes.find('\n', start)) != std::string::npos; start = nl + 1) {
    size_t end = nl > start && bytes[nl - 1] == '\r' ? nl - 1 : nl;
    lines.push_back(bytes.substr(start, end - start));
  }
  if (start < bytes.size() || bytes.empty()) lines.push_back(bytes.substr(start));
  return lines;
}

// Whether a name is listed, by the plain rules: a line equals the name cut to 30 characters, both
// upper-cased. `upper` holds the lines upper-cased.
bool PlainListed(const std::set<std::string>& upper, const std::string& name) {
  return upper.count(plat::UpperCase(name.substr(0, 30))) != 0;
}

// The list read through foretold names answers as the plain rules do, with either scan, for lists
// of random and of crafted lines: every byte (NUL, CR alone, high bytes, å and Å), lines of every
// length from none to longer than any name, CR LF, LF and CR CR LF ends, lines across the borders
// of the file's 64 KiB reads and of the scan's 64-byte blocks, and a last line without a line end.
// The names are the lines themselves in another case, one character shorter or longer, with a CR,
// and names nobody lists.
TEST_F(ExclusionListTest, TheListReadThroughForetoldNamesAnswersAsThePlainRules) {
  const std::string bytes_of_note = std::string("aAzZ@`[{ 09\r\0\x80\xff\x86\x8f\x84\x8e\x94\x99\x82\x90", 23);
  std::mt19937 random(24);
  const auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  const auto random_line = [&] {
    std::string line;
    const size_t length = pick(4) == 0 ? pick(40) : 5 + pick(12);
    for (size_t i = 0; i < length; ++i)
      line += pick(3) == 0 ? bytes_of_note[pick(bytes_of_note.size())] : static_cast<char>('A' + pick(4));
    return line;
  };
  const auto other_case = [&](std::string s) {
    for (char& c : s) {
      if (pick(2) == 0) continue;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      else if (c == '\x8f') c = '\x86';
      else if (c == '\x8e') c = '\x84';
      else if (c == '\x99') c = '\x94';
    }
    return s;
  };
  const char* const line_ends[] = {"\r\n", "\n", "\r\r\n"};
  struct Shape {
    const char* what;
    size_t lines;
    bool crafted;  // lines placed across the 64 KiB borders, a last line without an end
  };
  const Shape shapes[] = {{"a few random lines", 40, false},
                          {"random lines over several reads", 30000, false},
                          {"crafted borders", 30000, true}};
  for (const Shape& shape : shapes) {
    for (int seed = 0; seed < 3; ++seed) {
      std::string list;
      std::vector<std::string> kept;  // lines to make names from
      for (size_t i = 0; i < shape.lines; ++i) {
        std::string line = random_line();
        if (shape.crafted) {
          // Lines that end, or begin, a few bytes from a border of the file's reads.
          const size_t to_border = 65536 - list.size() % 65536;
          if (to_border < 40) line = std::string(to_border < 3 ? 0 : to_border - 2, 'B') + other_case("Bb");
        }
        list += line + line_ends[pick(3)];
        if (pick(50) == 0 || line.size() < 3) kept.push_back(line);
      }
      if (shape.crafted) {
        kept.push_back("LAST LINE WITHOUT AN END");
        list += other_case(kept.back());
      }
      std::vector<std::string> names;
      for (const std::string& line : kept) {
        names.push_back(other_case(line));
        names.push_back(line + "X");
        if (!line.empty()) names.push_back(line.substr(0, line.size() - 1));
        names.push_back(line + "\r");
        names.push_back(line + std::string(40, 'Q'));
      }
      for (int i = 0; i < 50; ++i) names.push_back(random_line());
      std::set<std::string> upper;
      for (const std::string& line : PlainLines(list)) upper.insert(plat::UpperCase(line));
      for (lumi::ListScan scan : {lumi::ListScan::Best, lumi::ListScan::Plain}) {
        SCOPED_TRACE(std::string(shape.what) + ", seed " + std::to_string(seed) +
                     (scan == lumi::ListScan::Best ? ", best scan" : ", plain scan"));
        ClearList();
        leechers->scan = scan;
        Leechers(list);
        leechers->ForetellLeecherLookUps();
        for (const std::string& name : names) leechers->ForetellLeecherLookUp(name);
        int listed = 0;
        for (const std::string& name : names) {
          const bool want = PlainListed(upper, name);
          listed += want;
          EXPECT_EQ(leechers->IsLeecher(name), want) << testing::PrintToString(name);
        }
        EXPECT_GT(listed, 0);
        EXPECT_EQ(plat::IoResult(), 0);
      }
    }
  }
}

}  // namespace
