// What puts lumitor.db back after a weekly run that did not complete: the bytes that the run's
// journal keeps for it as a note (see journal/journal.h), and the undo they describe.
//
// Layout of the undo, all numbers little-endian, texts a 16-bit length and UTF-8 bytes:
//   offset  size  field
//   0       1     version, 2 (1 is still read: it has no late week's fields)
//   1       1     flags: bit 0 the run created lumitor.db, bit 1 the run is about to change the
//                 rows of its date, bit 2 a run of that date was there before (RUN follows)
//   2       T     the run's date, ISO 8601
//   2 + T   ...   RUN: forced (8), upload_megs, download_megs (64 each), winner, whether a reward
//                 was given (8), its amount (64) and counter, then the count of uploaders' and of
//                 downloaders' places (8 each, at most 10) and each place: place (8), name,
//                 location, bytes (64); from version 2 then late (8), run_day, run_days (64)
// A run journals one undo before it opens the database (without bit 1) and one more inside the
// database's transaction, once it holds the write lock and before its first change (with bit 1).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "history/history.h"

namespace lumi {

struct HistoryUndo {
  bool created = false;   // lumitor.db was not there: the undo removes it
  bool changes = false;   // the rows of `date` are about to change: the undo puts back `before`
  std::string date;
  std::optional<HistoryRun> before;  // the run of that date before the change; none: no run
  bool operator==(const HistoryUndo&) const = default;
};

std::string EncodeHistoryUndo(const HistoryUndo& undo);
// False for bytes that EncodeHistoryUndo never made.
bool DecodeHistoryUndo(std::string_view bytes, HistoryUndo* undo);

// Puts the database at `path` back as the undo says; may run any number of times. A database that
// the run created goes, with the rollback journal that the library may have left beside it; one
// that is not there needs nothing. Answers the empty text or the cause.
std::string ApplyHistoryUndo(const std::string& path, const HistoryUndo& undo);

}  // namespace lumi
