// The weekly run's journal: what puts the BBS back as it was before the run, written and synced
// before each change it protects, and removed when the run is complete.
//
// The commit protocol. A weekly run plans everything before it changes anything, and keeps these,
// in this order:
//  1. Before any change, every entry of the run (the start entry with the baselines and
//     LastRunDate, the reward, each post's place and sizes, each staged file and its swap) is
//     written to a fresh lumitor.jnl (made for the running user alone, never through a symlink) in
//     one write, synced, and the folder synced: from then on a start that finds the journal undoes
//     the run. Only the copy of the executable is made before it, under its own name, which
//     changes nothing until its rename.
//  2. What an entry says can always be done again: the undo puts back fixed values, takes back
//     only the difference a reward added, and cuts a post only from files no longer than its end,
//     so it may run twice, and it may run over a change that never started.
//  3. Every changed file is synced once after all the changes are made: users.dat, both files of
//     each message base, each staged file. Only then are the new names given: the executable's
//     copy and each staged file are renamed over their targets (an old bulletin keeping a second
//     name T.old, made just before its swap), lumitor.kpt is removed, and each folder synced once.
//  4. The commit point is the journal's rename to lumitor.cmt, after that sync. Before it the run
//     is undone, renames included (an old bulletin comes back from T.old); from it on the run is
//     complete. Then the T.old names are removed, then lumitor.cmt, and the folder is synced once
//     more: a cut power before that sync finds the journal under its first name, and the backups.
//  5. Recovery finishes a run instead of undoing it when it finds lumitor.cmt (or a journal with a
//     commit entry, which earlier lumitors wrote as their commit point): it removes the backups
//     that are left, then the file. lumitor.kpt is gone, and its folder synced, before the
//     journal is renamed, so that a cut power never brings it back without the journal that
//     explains it. No journal under either name means nothing is left to undo or finish.
//  6. The journal is obeyed only when it is a plain file of the running user (root also takes one
//     of the folder's owner) that no other user may write, no bigger than kMaxJournalSize, that
//     no running lumitor holds locked, and that names only files the run itself reaches.
//     Otherwise it is refused with one line, and nothing changes.
//
// lumitor.jnl, in the BBS folder, is a sequence of entries, all numbers little-endian:
//   offset  size  field
//   0       2     "LJ"
//   2       1     kind: 1 start, 2 reward, 3 post, 4 bulletin, 5 commit, 6 kept posts, 7 swap,
//                 8 users undone, 9 history
//   3       1     format version, 1
//   4       4     payload length P
//   8       P     payload
//   8 + P   4     CRC-32 of the bytes 0 to 8 + P
// Strings in a payload are a 16-bit length and the bytes; sizes and offsets are 64-bit. Paths are as
// the run opened the files: names in the BBS folder, or the message files of the configured
// conferences, as the run resolves them at recovery.
//   start     LastRunDate before the run (32), the run's date stamp (32), the path of users.dat, its
//             size in bytes, the record count N, then N pairs of WeekUploadBase and WeekDownloadBase
//             (32 each), then MakeMessage, MessageConference, MakeFiles, GiveReward, WinnerMessage and
//             WinnerConference (8 each);
//   reward    the record number (64), the counter's field offset (32), its value before and the
//             difference the reward added (32 each): the undo takes back only that difference,
//             so that what the host wrote to the counter since stays;
//   post      what is posted (8: 1 the weekly top, 2 the winner), the paths of headers.dat and
//             msgtext.dat, their sizes before, the offsets where the header and the text go, then
//             the length and CRC-32 (32 each) of the header and of the text, then the count of
//             the text's records (32) and the CRC-32 of each (32 each); the undo cuts both files
//             back unless one is longer than the post's end, and keeps a whole post then;
//   bulletin  a staged file: the new file's path and the target's, before the new file is written;
//   swap      the new file's path, the target's path, the backup's path and whether an old file
//             was there (8), before the old file gets the backup name (a link, or a rename where
//             the system refuses the link) and the new one is renamed over the bulletin's;
//   commit    nothing: the run is complete and only removes the backups (written by earlier
//             lumitors only; a run now commits by renaming the journal to lumitor.cmt);
//   kept      the run's date stamp (32) and the posts kept (8: bit 0 the top, bit 1 the winner);
//   users     nothing: the undo has put users.dat back and synced it; a later undo of the same
//             journal leaves users.dat alone, since taking the reward back is no fixed value.
//   history   the length (32) and bytes of what puts the history database back (its layout is the
//             history's own, history/history_undo.h), before the database is opened and again
//             before its transaction's first change; the database commits before the run does.
// The journal starts with its start entry; a weekly run writes all its entries but the history's
// at once, and those after it, each synced before its change. An entry that is torn or fails its
// CRC ends it: the change it protects had not started. The kept entry alone makes the file
// lumitor.kpt, which tells
// the rerun of the same day which messages an undone run left in place because another program had
// posted behind them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumi {

inline constexpr std::string_view kJournalFile = "lumitor.jnl";
inline constexpr std::string_view kKeptFile = "lumitor.kpt";
// The journal's name once its run is committed, until the backups are gone.
inline constexpr std::string_view kCommittedFile = "lumitor.cmt";

enum class PostKind : uint8_t { Top = 1, Winner = 2 };
inline constexpr uint8_t kKeptTop = 1;
inline constexpr uint8_t kKeptWinner = 2;

struct JournalStart {
  int32_t last_run_date = 0;
  int32_t run_stamp = 0;
  std::string users_path;
  uint64_t users_size = 0;
  std::vector<int32_t> baselines;  // upload and download base of each record, in record order
  uint8_t settings[6] = {};
};

struct JournalReward {
  uint64_t record = 0;
  uint32_t field = 0;
  int32_t old_value = 0;
  int32_t added = 0;  // what the reward added to the counter, as it wraps
};

struct JournalPost {
  PostKind kind = PostKind::Top;
  std::string headers_path, text_path;
  uint64_t headers_size = 0, text_size = 0;
  uint64_t header_offset = 0, text_offset = 0;
  uint32_t header_len = 0, header_crc = 0;
  uint32_t text_len = 0, text_crc = 0;
  std::vector<uint32_t> line_crcs;  // of each msgtext.dat record of the text
};

struct JournalBulletin {
  std::string staged, final;
  std::string backup;  // swap entries only
  bool had_old = false;
};

// A journal as read back: what its whole entries say.
struct JournalContents {
  bool valid = false;  // a whole start entry is there
  JournalStart start;
  std::vector<JournalReward> rewards;
  std::vector<JournalPost> posts;
  std::vector<JournalBulletin> bulletins;
  std::vector<JournalBulletin> swaps;
  std::vector<std::string> history;  // the undo of each history entry, in order
  bool committed = false;
  // Whole entries that this program could never have written (a counter outside its record): the
  // journal is not obeyed.
  bool foreign = false;
  bool users_undone = false;
  size_t whole = 0;  // the bytes of the whole entries that were read
};

// The largest journal that is read: the start entry of eight million records. A bigger one (or a
// sparse file that claims to be) is refused by its size, before any byte of it is read.
inline constexpr uint64_t kMaxJournalSize = 64u << 20;

// Whether a file of lumitor's own making that was found in the folder (the journal, lumitor.kpt,
// a stale NAME.new or NAME.old) may be obeyed or removed: a regular file, no symlink, of the running
// user (root may also take one of the folder's owner), that no other user may write. A missing file
// passes. Otherwise *refusal is the one line that names the file, its owner and what to do.
bool OwnFileTrusted(const std::string& path, std::string* refusal);

uint32_t Crc32(std::string_view bytes);

// Encoding of single entries, and the decoding of a whole journal.
std::string EncodeStart(const JournalStart& s);
std::string EncodeReward(const JournalReward& r);
std::string EncodePost(const JournalPost& p);
std::string EncodeBulletin(const JournalBulletin& b);
std::string EncodeSwap(const JournalBulletin& b);
std::string EncodeCommit();
std::string EncodeUsersUndone();
std::string EncodeKept(int32_t stamp, uint8_t kept);
std::string EncodeHistory(std::string_view undo);
JournalContents DecodeJournal(std::string_view bytes);
// The kept posts of lumitor.kpt's bytes for the run of `stamp`; 0 for another day or a torn file.
uint8_t DecodeKept(std::string_view bytes, int32_t stamp);

// The journal of the run under way. Each append is written and synced before it returns; a failure
// ends the program with code 1 (the run's undo then ignores the torn entry).
void JournalBegin(const JournalStart& start);
// A run that plans before it changes anything gathers its entries in memory: JournalPlan starts
// with the start entry, every JournalAppend until JournalSeal adds to it, and JournalSeal writes
// them to a fresh lumitor.jnl in one write, synced, and syncs the folder. JournalBegin is both.
void JournalPlan(const JournalStart& start);
void JournalSeal();
bool JournalGathering();
void JournalAppend(const std::string& entry);
// Whether a journal is open or gathering.
bool JournalOpen();
// The batch's end, after its renames: JournalSyncRenames removes lumitor.kpt and syncs each folder
// of `folders` (and the BBS folder) once; JournalCommitByRename renames the journal to
// lumitor.cmt, which commits the run. A failure of either ends the program with code 5, and the
// run is undone. Once the backups are gone, JournalRemoveCommitted removes lumitor.cmt.
void JournalSyncRenames(const std::vector<std::string>& folders);
void JournalCommitByRename();
void JournalRemoveCommitted();
// Syncs each folder once, and the BBS folder; failures change nothing of a committed run.
void SyncFolders(const std::vector<std::string>& folders);
// Writes and syncs the commit entry.
void JournalCommit();
// After the commit's renames: syncs the folder, removes the journal and lumitor.kpt, syncs again.
void JournalFinish();

// Puts the BBS back as the journal in the folder says, or finishes a committed run. Answers what
// was done; a failure of its own is reported and keeps the journal for the next start. Nothing in
// it stops for a signal.
// Every path that the journal names must pass `reachable`, which answers whether the run itself
// would reach that file now: a journal that names another is refused, as one that may not be
// trusted is, with Refused and the line in *refusal, and nothing changed.
enum class Recovery { None, Undone, Finished, Failed, Refused };
using ReachablePath = std::function<bool(const std::string& path)>;
Recovery RecoverFromJournal(const ReachablePath& reachable, std::string* refusal);
// The run's date stamp in the start of the journal that the last RecoverFromJournal undid or
// finished, so that the start can say which day's run it was; 0 when it obeyed none.
int32_t RecoveredRunStamp();

// The undo of the history entries, last first, given by the layer that keeps the history; it
// answers whether the database was put back. Without one, a journal with a history entry is not
// undone (and kept for the next start).
using HistoryUndoer = std::function<bool(std::string_view undo)>;
void SetHistoryUndoer(HistoryUndoer undoer);

// The kept posts that lumitor.kpt holds for the run of `stamp`.
uint8_t KeptPosts(int32_t stamp);

}  // namespace lumi
