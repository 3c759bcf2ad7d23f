// The hall of fame is summed only for a file that shows it: a history kept for its own sake, or for
// the JSON file or the feed, adds the week and asks nothing of the fame. A history whose fame
// cannot be summed (two weeks of one caller whose bytes overflow the sum) tells the two apart.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "history/sql_db.h"

namespace {

int64_t Count(const std::string& db_path, const std::string& query) {
  plat::SqlDb db;
  EXPECT_EQ(db.Open(db_path, plat::SqlDb::Mode::ReadOnly, 0), "");
  plat::SqlStatement s;
  EXPECT_EQ(s.Prepare(db, query), "");
  return s.Next() == plat::SqlStatement::Step::Row ? s.Int(0) : -1;
}

TEST(FameShown, OnlyAFileThatShowsTheHallOfFameSumsIt) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> settings;
    bool sums_fame;
  };
  const Case cases[] = {
      {"the history alone", {}, false},
      {"the JSON file", {{"JsonFile", "week.json"}}, false},
      {"the feed", {{"FeedFile", "weeks.xml"}}, false},
      {"the hall of fame's bulletins", {{"MakeFame", "1"}}, true},
      {"the web page", {{"WebPage", "week.html"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::TempBbs bbs(LUMITOR_BIN);
    fixture::WriteSampleBbs(bbs.dir);
    for (const auto& [name, value] : c.settings) bbs.Set(name, value);
    bbs.Set("RunDay", "1");
    bbs.Set("ScreenOutput", "0");
    bbs.Set("KeepHistory", "1");
    fixture::RunResult first = bbs.Run({}, "2024-03-04 10:00:00");
    ASSERT_EQ(first.exit_code, 0) << first.output;
    const std::string db_path = bbs.dir + "/lumitor.db";
    {
      plat::SqlDb db;
      ASSERT_EQ(db.Open(db_path, plat::SqlDb::Mode::ReadWrite, 0), "");
      ASSERT_EQ(db.Exec("INSERT INTO runs (date, upload_megs, download_megs) VALUES ('2000-01-03', 0, 0),"
                        " ('2000-01-10', 0, 0);"
                        "INSERT INTO places SELECT id, 'up', 1, 'HUGE', 'NOWHERE', 9223372036854775807 FROM runs"
                        " WHERE date < '2001';"),
                "");
    }
    fixture::RunResult second = bbs.Run({}, "2024-03-11 10:00:00");
    EXPECT_NE(second.output.find("lumitor: week of 2024-03-11 published:"), std::string::npos) << second.output;
    if (c.sums_fame) {
      EXPECT_EQ(second.exit_code, 1) << second.output;
      EXPECT_NE(second.output.find("The week was published without its history: lumitor.db: integer overflow."),
                std::string::npos)
          << second.output;
    } else {
      EXPECT_EQ(second.exit_code, 0) << second.output;
      EXPECT_EQ(Count(db_path, "SELECT COUNT(*) FROM runs WHERE date = '2024-03-11'"), 1);
    }
  }
}

}  // namespace
