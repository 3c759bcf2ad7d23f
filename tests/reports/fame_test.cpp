// The hall of fame bulletins: the sums in the weekly bulletins' frame, byte for byte.
#include "reports/fame.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"

namespace lumi {
namespace {

class FameTest : public fixture::FakePlatformTest {};

// The first sum is too long for the byte column and the second name holds an escape sequence, so
// both need special handling. Two uploaders against one downloader leave one side of row 2 empty.
// The records hold 2 weeks and 1 week to bring out both the plural and the singular.
HallOfFame Sample() {
  HallOfFame f;
  f.weeks = 3;
  f.since = "2024-03-04";
  f.latest = "2024-03-18";
  f.uploaders = {{"GÖRAN", "Malmö", 1234567890123, 3}, {"EVIL\x1b[2J", "X", 5, 1}};
  f.downloaders = {{"ANNA", "Oslo", 950, 2}};
  f.upload_records = {"GÖRAN", 2, "GÖRAN", 800000, "2024-03-11"};
  f.download_records = {"ANNA", 1, "ANNA", 900, "2024-03-04"};
  return f;
}

// The plain text is the ANSI text without its colours.
std::string WithoutEscapes(const std::string& line) {
  std::string out;
  // A sequence is skipped up to its closing 'm' or 'J', and the loop's own ++i then steps over
  // that letter. A sequence that closes with another letter would make the skip run on into the
  // text.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      while (i < line.size() && line[i] != 'm' && line[i] != 'J') ++i;
      continue;
    }
    out += line[i];
  }
  return out;
}

TEST_F(FameTest, ThePlainBulletin) {
  const std::string sep = "-=============================================================================-";
  // Names go in as UTF-8 and come out in code page 437, where \x99 is Ö. The megabytes are decimal
  // and cut, not rounded: 1234567890123 / 1000000 gives 1,234,567.
  std::vector<std::string> expected = {
      "\f",
      "          Lumitor v3.0  -  Hall of Fame  -  Updated on 2024-03-25",
      "",
      "  #  UPLOADER            BYTES          #  DOWNLOADER          BYTES     ",
      sep,
      // A sum too long for its column is shown in megabytes.
      "  1. G\x99RAN                1,234,567 MB  1. ANNA                          950 ",
      "  2. EVIL?[2J                        5  2.                                 0 ",
  };
  // Unused places are still printed up to 10, so the lines below the tables keep their index
  // whatever the history holds.
  for (int p = 3; p <= 10; ++p)
    expected.push_back(" " + std::string(p < 10 ? " " : "") + std::to_string(p) +
                       ".                                 0 " + std::string(p < 10 ? " " : "") + std::to_string(p) +
                       ".                                 0 ");
  for (std::string line : {sep, std::string(" Most Weeks First Uploader  : [G\x99RAN] 2 weeks."),
                           std::string(" Most Weeks First Downloader: [ANNA] 1 week."),
                           std::string(" Best Week Uploader         : [G\x99RAN] 800,000 bytes on 2024-03-11."),
                           std::string(" Best Week Downloader       : [ANNA] 900 bytes on 2024-03-04."), sep,
                           std::string(" Weeks Counted              : [3] since 2024-03-04."), sep,
                           std::string(" Coded by : Quennick [V O R T A S]")})
    expected.push_back(line);
  EXPECT_EQ(FamePlainLines(Sample(), "2024-03-25"), expected);
  std::string bytes = FameBytes(FamePlainLines(Sample(), "2024-03-25"));
  EXPECT_EQ(bytes.substr(0, 3), "\f\r\n");
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

TEST_F(FameTest, TheAnsiBulletinHasTheWeeklyColoursAndThePlainText) {
  const std::vector<std::string> ansi = FameAnsiLines(Sample(), "2024-03-25");
  const std::vector<std::string> plain = FamePlainLines(Sample(), "2024-03-25");
  EXPECT_EQ(ansi.front(), "\f\x1b[2J\x1b[0m");
  EXPECT_EQ(ansi.back(), "\x1b[0m");
  EXPECT_EQ(ansi[1], "\x1b[1;37m          Lumitor v3.0  -  Hall of Fame  -  Updated on 2024-03-25");
  EXPECT_EQ(ansi[4], "\x1b[1;36m-\x1b[0;36m=============================================================================\x1b[1m-");
  EXPECT_EQ(ansi[5].substr(0, 7), "\x1b[1;37m");
  EXPECT_EQ(ansi[16], " \x1b[1;36m\x1b[1mM\x1b[0;36most \x1b[1mW\x1b[0;36meeks \x1b[1mF\x1b[0;36mirst \x1b[1mU\x1b[0;36mploader  "
                      "\x1b[1m: \x1b[0;36m[\x1b[1mG\x99RAN\x1b[0;36m] 2 weeks.");
  // The extra ANSI line is the closing colour reset. The loop below uses one index for both lists,
  // so a wrong size has to stop the test here.
  ASSERT_EQ(ansi.size(), plain.size() + 1);
  // The same text line for line, the form feed line and the coded-by line in their own forms.
  for (size_t i = 1; i + 2 < plain.size(); ++i) EXPECT_EQ(WithoutEscapes(ansi[i]), plain[i]) << i;
  // One byte is one character in code page 437, so the byte count is the width on screen.
  for (const std::string& line : plain) EXPECT_LE(line.size(), 79u) << line;
}

TEST_F(FameTest, AnEmptyHistoryShowsEmptyTables) {
  std::vector<std::string> plain = FamePlainLines(HallOfFame{}, "2024-03-25");
  // Without a record the brackets stay empty and the number of weeks is left out; likewise a count
  // of 0 has no "since" date.
  EXPECT_EQ(plain[16], " Most Weeks First Uploader  : []");
  EXPECT_EQ(plain[21], " Weeks Counted              : [0]");
}

}  // namespace
}  // namespace lumi
