// The journal that lumitor 3.0 wrote, read into the file operations of today's, so that a run that
// one left behind is undone (or finished) by a newer lumitor too.
//
// Its entries have today's frame, with format version 1 and these kinds and payloads (numbers
// little-endian, strings a 16-bit length and the bytes):
//   1 start     LastRunDate before the run (32), the run's date stamp (32), the path of users.dat,
//               its size (64), the record count N (64), then N pairs of WeekUploadBase and
//               WeekDownloadBase (32 each), then six settings bytes;
//   2 reward    the record number (64), the counter's field offset (32), its value before and the
//               difference the reward added (32 each);
//   3 post      the kind (8), the paths of headers.dat and msgtext.dat, their sizes before, the
//               offsets of the header and of the text (64 each), the length and CRC-32 of the
//               header and of the text (32 each), then a count (32) and that many CRC-32s of lines;
//   4 bulletin  a staged file's new path and its target;
//   5 commit    nothing: the run was complete;
//   7 swap      the new path, the target, the backup and whether an old file was there (8);
//   8 users     nothing: the undo had put users.dat back;
//   9 history   the length (32) and bytes of the history's undo.
// The start comes first; a torn entry, or the commit, ends the journal.
#pragma once

#include <string_view>

#include "journal/journal.h"

namespace lumi {

// The journal's note of LastRunDate before the run, and of the history's undo.
inline constexpr std::string_view kRunDateNote = "run date";
inline constexpr std::string_view kHistoryNote = "history";

// Reads a journal of lumitor 3.0; false for bytes that are none.
bool ReadEarlierJournal(std::string_view bytes, JournalContents* j);

}  // namespace lumi
