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
  std::vector<std::string> expected = {
      "\f",
      // Dates as the weekly bulletins write them.
      "          Lumitor v3.0  -  Hall of Fame  -  Updated on 25-03-2024",
      "",
      "  #  UPLOADER            BYTES          #  DOWNLOADER          BYTES     ",
      sep,
      // A sum too long for its column is shown in megabytes.
      "  1. G\x99RAN                1,234,567 MB  1. ANNA                          950 ",
      // An empty place holds the weekly bulletin's filler.
      "  2. EVIL?[2J                        5  2. NO DOWNLOAD                     0 ",
  };
  for (int p = 3; p <= 10; ++p)
    expected.push_back(" " + std::string(p < 10 ? " " : "") + std::to_string(p) +
                       ". NO UPLOAD                       0 " + std::string(p < 10 ? " " : "") + std::to_string(p) +
                       ". NO DOWNLOAD                     0 ");
  for (std::string line : {sep, std::string(" Most Weeks First Uploader  : [G\x99RAN] 2 weeks."),
                           std::string(" Most Weeks First Downloader: [ANNA] 1 week."),
                           std::string(" Best Week Uploader         : [G\x99RAN] 800,000 bytes on 11-03-2024."),
                           std::string(" Best Week Downloader       : [ANNA] 900 bytes on 04-03-2024."), sep,
                           std::string(" Weeks Counted              : [3] since 04-03-2024."), sep,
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
  EXPECT_EQ(ansi[1], "\x1b[1;37m          Lumitor v3.0  -  Hall of Fame  -  Updated on 25-03-2024");
  EXPECT_EQ(ansi[4], "\x1b[1;36m-\x1b[0;36m=============================================================================\x1b[1m-");
  EXPECT_EQ(ansi[5].substr(0, 7), "\x1b[1;37m");
  EXPECT_EQ(ansi[16], " \x1b[1;36m\x1b[1mM\x1b[0;36most \x1b[1mW\x1b[0;36meeks \x1b[1mF\x1b[0;36mirst \x1b[1mU\x1b[0;36mploader  "
                      "\x1b[1m: \x1b[0;36m[\x1b[1mG\x99RAN\x1b[0;36m] 2 weeks.");
  ASSERT_EQ(ansi.size(), plain.size() + 1);
  // The same text line for line, the form feed line and the coded-by line in their own forms.
  for (size_t i = 1; i + 2 < plain.size(); ++i) EXPECT_EQ(WithoutEscapes(ansi[i]), plain[i]) << i;
  for (const std::string& line : plain) EXPECT_LE(line.size(), 79u) << line;
}

// The widest a record gets: a name of 30 characters and the most bytes a counter holds. Every line
// fits the callers' 80 columns: a record that would not puts its tail on the line below, in both
// bulletins. A tie for the most weeks first names the first to get there and counts the others.
TEST_F(FameTest, EveryLineFitsEightyColumnsAndATieSaysHowManyMore) {
  HallOfFame f = Sample();
  const std::string name(30, 'W');
  f.uploaders[0].name = name;
  f.uploaders[0].bytes = 2000000000;
  f.upload_records = {name, 12, name, 2000000000, "2024-04-15"};
  f.upload_records.most_ties = 2;
  f.download_records.most_ties = 1;
  const std::vector<std::string> plain = FamePlainLines(f, "2024-04-15");
  const std::vector<std::string> ansi = FameAnsiLines(f, "2024-04-15");
  for (const std::string& line : plain) EXPECT_LE(line.size(), 79u) << line;
  for (const std::string& line : ansi) EXPECT_LE(WithoutEscapes(line).size(), 79u) << line;
  ASSERT_EQ(ansi.size(), plain.size() + 1);
  for (size_t i = 1; i + 2 < plain.size(); ++i) EXPECT_EQ(WithoutEscapes(ansi[i]), plain[i]) << i;
  const std::string indent(31, ' ');
  const std::vector<std::string> records(plain.begin() + 16, plain.begin() + 24);
  EXPECT_EQ(records, (std::vector<std::string>{
                         " Most Weeks First Uploader  : [" + name + "]",
                         indent + "12 weeks, and 2 more.",
                         " Most Weeks First Downloader: [ANNA] 1 week, and 1 more.",
                         " Best Week Uploader         : [" + name + "]",
                         indent + "2,000,000,000 bytes on 15-04-2024.",
                         " Best Week Downloader       : [ANNA] 900 bytes on 04-03-2024.",
                         "-=============================================================================-",
                         " Weeks Counted              : [3] since 04-03-2024.",
                     }));
  // A name longer than the host's 30 characters, a date that is none and the largest sum, from a
  // history that someone wrote, are cut to what fits.
  f.upload_records.best_name = std::string(200, 'X');
  f.upload_records.best_date = std::string(200, '9');
  f.since = std::string(200, '9');
  f.uploaders[0].bytes = INT64_MAX;
  f.downloaders[0].bytes = INT64_MIN + 1;
  for (const std::string& line : FamePlainLines(f, "2024-04-15")) EXPECT_LE(line.size(), 79u) << line;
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
