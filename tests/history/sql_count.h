// The history tests' look at the database file itself, past the history's own reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "history/sql_db.h"

namespace lumi {

// The number that `sql` (a COUNT) answers from the file at `path`, opened read-only; -1, with the
// failure recorded, when the file or the query cannot be read.
inline int64_t SqlCount(const std::string& path, const std::string& sql) {
  plat::SqlDb raw;
  plat::SqlStatement s;
  if (plat::Status opened = raw.Open(path, plat::SqlDb::Mode::ReadOnly, 0); !opened.ok()) {
    ADD_FAILURE() << path << ": " << opened.cause();
    return -1;
  }
  if (plat::Status prepared = s.Prepare(raw, sql); !prepared.ok()) {
    ADD_FAILURE() << sql << ": " << prepared.cause();
    return -1;
  }
  const plat::SqlStatement::Step step = s.Next();
  EXPECT_EQ(step, plat::SqlStatement::Step::Row);
  return step == plat::SqlStatement::Step::Row ? s.Int(0) : -1;
}

}  // namespace lumi
