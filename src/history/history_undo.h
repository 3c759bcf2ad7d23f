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
#include <utility>
#include <vector>

#include "history/history.h"
#include "history/sql_db.h"
#include "os/status.h"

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
// that is not there needs nothing. A failure carries its cause.
plat::Status ApplyHistoryUndo(const std::string& path, const HistoryUndo& undo);

// The undo of a change of lumitor.db that a run planned whole in memory (HistoryDb's hold_writes)
// and writes itself: the bytes that it replaces, and the file's size before, or that the run made
// the file. Putting them back may run any number of times, and over a change that never started.
// Layout, all numbers little-endian:
//   offset  size  field
//   0       1     'F', which tells it from a HistoryUndo in the journal's note of the history
//   1       1     flags: bit 0 the run made the file
//   2       8     the file's size before
//   10      4     the count of pieces N
//   14      ...   N times: the offset (64), the length L (32) and the L bytes there before
struct FileUndo {
  bool created = false;
  uint64_t size_before = 0;
  std::vector<std::pair<uint64_t, std::string>> pieces;
  bool operator==(const FileUndo&) const = default;
};
FileUndo FileUndoOf(const plat::SqlDb::HeldChange& change);
std::string EncodeFileUndo(const FileUndo& undo);
// False for bytes that EncodeFileUndo never made.
bool DecodeFileUndo(std::string_view bytes, FileUndo* undo);
// Puts the file at `path` back: removes it (with any rollback journal beside it) when the run made
// it, and otherwise writes the bytes back, cuts it to its size before and syncs it. A failure has
// the code of the step that failed.
plat::Status ApplyFileUndo(const std::string& path, const FileUndo& undo);

// lumitor.hst: the weeks that a run published but could not add to lumitor.db (a database that
// was locked, damaged or full), made for the running user alone (0600) and staged with the run's
// other files, so that it holds a week only once the week is committed. The next run that can write
// the database adds each of them that the database lacks, and removes the file once none is left.
// Layout, all numbers little-endian:
//   offset  size  field
//   0       2     "LH"
//   2       1     version, 1
//   3       2     the count of weeks N (at most kMaxMissedWeeks)
//   5       ...   N times: a 32-bit length and the week as a HistoryUndo encodes the run it keeps
//                 (its flags bit 2, the week's date, RUN)
//   end     4     CRC-32 of every byte before it
inline constexpr std::string_view kMissedFile = "lumitor.hst";
inline constexpr size_t kMaxMissedWeeks = 1000;
inline constexpr uint64_t kMaxMissedSize = 8u << 20;

std::string EncodeMissedWeeks(const std::vector<HistoryRun>& weeks);
// False for bytes that EncodeMissedWeeks never made (torn, a CRC that fails, any other layout).
bool DecodeMissedWeeks(std::string_view bytes, std::vector<HistoryRun>* weeks);

}  // namespace lumi
