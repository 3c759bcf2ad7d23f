// The weekly run's journal: a log of plain file operations, each of which puts one change back,
// written and synced before the changes it protects, and removed when the run is complete. It
// knows files, offsets and bytes, never what they mean: the layers above say what to journal.
//
// The commit protocol. A weekly run plans everything before it changes anything, and keeps these,
// in this order:
//  1. Before any change, every entry of the run (the begin entry, what puts back the baselines and
//     LastRunDate, the reward, each post, each staged file, and the bytes that the history's change
//     of lumitor.db replaces, as a note) is written to a fresh lumitor.jnl
//     (made for the running user alone, never through a symlink) in one write, synced, and the
//     folder synced: from then on a start that finds the journal undoes the run. Only the copy of
//     the executable is made before it, under its own name, which changes nothing until its rename.
//  2. What an entry says can always be done again: the undo puts back fixed bytes, takes back only
//     the difference an addition made, and cuts a file back only when nothing but the run's own
//     bytes follow (a prefix of what it planned to write, or zeros), so it may run twice, and it may
//     run over a change that never started. The one step that may not run twice, taking an
//     addition back, tells for itself that it ran: it puts the addition's witness back in the same
//     write; it is also noted in the journal for each file once done. A cut that fails stops the
//     undo, and only an undo that went through writes marks to lumitor.kpt.
//  3. Every old file that a planned file replaces gets its second name T.old (a link) between the
//     journal's sync and its folder's, so that the backup lasts before any swap; a file staged
//     later, or one whose link the system refuses (the old file is then renamed to T.old), has its
//     backup's folder synced before its swap. Every changed file is synced once after all the
//     changes are made: users.dat, both files of each message base, lumitor.db, each staged file.
//  4. Then, with nothing left unsynced but names: the executable's copy and each staged file are
//     renamed over their targets, lumitor.kpt is removed, and the journal is renamed to
//     lumitor.cmt, the commit point; then the BBS folder and the executable's are synced once,
//     which makes them last together, in any part before that sync. Without lumitor.cmt the run
//     is undone, renames included (an old file comes back from T.old, a backup that is still a
//     link of its target only goes, and the undo writes lumitor.kpt's marks anew); with it the run
//     is complete. A folder that holds staged files alone is not synced then: each new file's name
//     and each backup there lasted before any swap, so whichever of its renames last, the undo
//     finds the old files and the finish the new ones.
//     Only once that sync went through are the T.old names removed, and their folders synced, each
//     once with the folders of staged files alone (whose renames last then), before lumitor.cmt is
//     removed, unsynced: a cut power that brings it back leaves nothing to do.
//  5. Recovery finishes a run instead of undoing it when it finds lumitor.cmt: a new file that has
//     not taken its target's name takes it, the executable gets the run's date if it lacks it, the
//     folders are synced, then the backups that are left are removed and the folders synced, then
//     lumitor.kpt and the file. A journal whose finish had nothing to do is removed without a word.
//     No journal under either name means nothing is left to undo or finish.
//  6. The journal is obeyed only when it is a plain file of the running user (root too takes only
//     its own: whose folder it lies in counts for nothing) that no other user may write, no bigger
//     than kMaxJournalSize, that no running lumitor holds locked, and that names only files the
//     run itself reaches. It is opened once, never through a symlink; these are checked on the
//     open file, and that same handle is locked and read. lumitor.kpt, and each NAME.new and
//     NAME.old, are trusted the same way. Otherwise it is refused with one line, and nothing changes.
//
// lumitor.jnl, in the BBS folder, is a sequence of entries, all numbers little-endian:
//   offset  size  field
//   0       2     "LJ"
//   2       1     kind: 1 begin, 2 restore, 3 take back, 4 cut back, 5 remove, 6 rename back,
//                 7 note, 8 patched, 9 taken back, 10 cut back with the run's bytes, 11 cut back
//                 of bytes appended at the end as it was at the write
//   3       1     format version, 2 (version 1 held the run's own records: the run reads it
//                 into these operations; any other version is refused)
//   4       4     payload length P
//   8       P     payload
//   8 + P   4     CRC-32 of the bytes 0 to 8 + P
// Strings in a payload are a 16-bit length and the bytes; sizes and offsets are 64-bit. Paths are as
// the run opened the files: names in the BBS folder, or files that the run reaches as it resolves
// them at recovery.
//   begin        the run's id (32): the date stamp that lumitor.kpt is kept for, and the marks that
//                lumitor.kpt held for it when the run began (8), which an undo puts back; always
//                first;
//   restore      the path, the offset of the first block (64), the block size S (32), the block
//                count N (64), the field count F (8) and each field's offset in its block and
//                length (32 each), then the old bytes of every field of every block in order:
//                "restore these bytes at these offsets", in a block only while the file holds it
//                whole;
//   take back    the path, the offset (64) of a 32-bit counter, its value before and what was
//                added to it (32 each), then a witness: its offset (64) and the bytes there before
//                and after the write that adds (a string each, both empty for none). The undo takes
//                the difference back from the counter as it is then, unless the counter still
//                holds its value before or the witness still shows its bytes before (either way
//                the addition is not there), and puts the witness's bytes before back in the same
//                write. What another program wrote to the counter since stays;
//   cut back     a mark (8), the file count (8), and for each file its path, its length before,
//                the start and end of the run's bytes (64 each) and their CRC-32 (32): "cut back to this
//                length if what follows is ours". The files are cut together, or, when one is
//                longer than the run's end or holds other bytes than the run's (another program
//                wrote behind it or in its place), all stay; a group whose bytes are then whole
//                sets its mark in lumitor.kpt. Kind 10 has the same fields, each file's followed by
//                the length (32) and bytes of what the run writes there, of which each byte found
//                must be the run's or a zero; kind 4, which earlier runs wrote, has none, and any
//                bytes up to the run's end count as its own. Kind 11 has kind 10's fields, each
//                file's followed by the count (8) of the 32-bit numbers in its bytes that count
//                records of an earlier file of the group, and for each its offset in the bytes
//                (32), that file's index (8) and record size (32): the run appended them at the end
//                as it was at the write, behind what another program added since the plan, and
//                those numbers count from where that file's bytes landed. The undo finds them
//                there: a file whose bytes, whole, are its end is cut back to where they landed;
//                when every file's are whole and another program wrote behind one, all stay and
//                the mark is set; otherwise each file that ends in the run's bytes (or, at the
//                planned place, in a prefix of them or zeros) is cut back, and the others stay;
//   remove       a path: a file the run made, removed if it is there;
//   rename back  the new file's path, the target's, the backup's, and whether an old file was
//                there (8): before the old file gets the backup name (a link, or a rename where
//                the system refuses the link) and the new one is renamed over the target;
//   note         a tag and the length (32) and bytes of a change that a file operation cannot
//                describe (a database, the executable's settings), undone by what the layer that
//                made it registers for the tag;
//   taken back   a path: every take back of that file has been done and synced;
//   patched      a path: every restore and take back of that file has been done and synced. A
//                later undo of the same journal leaves what they name alone, since a take back may
//                not run twice; the undo writes them for each file it patches.
// A restore spans at most 4 GiB, and a cut back finds at most 64 MiB of the run's own bytes.
// The entries of everything the run plans are its first write; a change planned after it (the
// history's, and a file that only its failure makes) has its entries synced before it starts. An entry that
// is torn or fails its CRC ends the journal: the change it protects had not started. The undo
// first makes the patches of each file: its take backs (last first), each under a record lock of
// the bytes from its counter to its witness, which it writes in one write, synced and noted; then
// its restores (last first) under one record lock over them, in pieces of 256 KiB of which only
// the bytes from the first that changes to the last are written, synced and noted; then it goes
// through the other entries last first.
//
// lumitor.kpt holds one entry in the same frame (kind 6, version 1): the run's id (32) and the marks
// (8) of the groups that an undone run left in place, which tells the rerun of the same day which
// of them it must not write again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/env.h"
#include "os/status.h"

namespace lumi {

inline constexpr std::string_view kJournalFile = "lumitor.jnl";
inline constexpr std::string_view kKeptFile = "lumitor.kpt";
// The journal's name once its run is committed, until the backups are gone.
inline constexpr std::string_view kCommittedFile = "lumitor.cmt";

// Restore these bytes at these offsets: `count` blocks of `stride` bytes from `offset`, each with
// the same fields; `bytes` holds the fields' old bytes, block after block. One field of a whole
// block is a plain "these bytes at this offset".
struct FieldSpan {
  uint32_t offset = 0, length = 0;
  bool operator==(const FieldSpan&) const = default;
};
struct RestoreBytes {
  std::string path;
  uint64_t offset = 0;
  uint32_t stride = 0;
  uint64_t count = 0;
  std::vector<FieldSpan> fields;
  std::string bytes;
  bool operator==(const RestoreBytes&) const = default;
};
// Take back what was added to the 32-bit little-endian counter at `offset`, unless the addition
// was never made: the counter still holds its value `before`, or a witness still shows its bytes
// before, bytes at `witness` that the same write changes from `witness_before` to `witness_after`
// (two texts of the same length, at most 64 bytes; none where they are equal).
struct TakeBack {
  std::string path;
  uint64_t offset = 0;
  uint32_t before = 0, added = 0;
  uint64_t witness = 0;
  std::string witness_before, witness_after;
  bool operator==(const TakeBack&) const = default;
};
// Cut back to `length` if what follows is ours: the run wrote [from, end), bytes whose CRC-32 is
// `crc`, where `from` (at most `length`) is the end of the file's last whole record.
// `bytes` are those the run writes there (end - from of them); an entry of an earlier lumitor's
// has none, and then any bytes up to `end` count as the run's.
// A 32-bit little-endian number at `at` in a file's bytes that counts the `unit`-byte records of
// the group's earlier file `file`: where that file's bytes landed further on than planned, the
// number the run wrote is further on by as many records.
struct LandedNumber {
  uint32_t at = 0;
  uint8_t file = 0;
  uint32_t unit = 0;
  bool operator==(const LandedNumber&) const = default;
};
struct CutFile {
  std::string path;
  uint64_t length = 0, from = 0, end = 0;
  uint32_t crc = 0;
  std::string bytes;
  std::vector<LandedNumber> numbers{};  // in `bytes`; for a group appended at the end only
  bool operator==(const CutFile&) const = default;
};
struct CutBack {
  uint8_t mark = 0;  // set in lumitor.kpt when the group stays, whole
  std::vector<CutFile> files;
  // Each file's bytes went at its end as it was at the write (an append), where another program
  // may have added bytes since the plan: they may lie further on than `from`. Only with the run's
  // bytes of every file.
  bool appended = false;
  bool operator==(const CutBack&) const = default;
};
struct RemoveFile {
  std::string path;
  bool operator==(const RemoveFile&) const = default;
};
struct RenameBack {
  std::string staged, target, backup;
  bool had_old = false;
  bool operator==(const RenameBack&) const = default;
};
struct JournalNote {
  std::string tag, bytes;
  bool operator==(const JournalNote&) const = default;
};
using JournalOp = std::variant<RestoreBytes, TakeBack, CutBack, RemoveFile, RenameBack, JournalNote>;

// A journal as read back: what its whole entries say.
struct JournalContents {
  bool valid = false;    // a whole begin entry is there
  bool other_version = false;  // written in another lumitor's format, which is not obeyed
  int32_t run_id = 0;
  uint8_t kept_before = 0;  // the marks of lumitor.kpt for the run when it began
  std::vector<JournalOp> ops;
  std::vector<std::string> patched;     // the files whose patches an undo has made
  std::vector<std::string> taken_back;  // the files whose take backs an undo has made
  // A journal of an earlier format, read by the recovery's reader of earlier journals, may
  // end with its run's commit entry: the run was complete, and is finished.
  bool committed = false;
  // Whole entries that this program could never have written (a field beyond its block, a kind it
  // does not know): the journal is not obeyed.
  bool foreign = false;
  size_t whole = 0;  // the bytes of the whole entries that were read
};

// The largest journal that is read: a restore of eight million records' baselines. A bigger one
// (or a sparse file that claims to be) is refused by its size, before any byte of it is read.
inline constexpr uint64_t kMaxJournalSize = 64u << 20;

// Whether a file of lumitor's own making that was found in the folder (the journal, lumitor.kpt,
// a stale NAME.new or NAME.old) may be obeyed or removed: a regular file, no symlink, of the running
// user (root too takes only its own), that no other user may write, checked on the file as opened
// once, never through a symlink. A missing file
// passes. Otherwise the refusal (kAccessDenied) is the one line that names the file, its owner and
// what to do.
plat::Status OwnFileTrusted(const std::string& path);
// Reads such a file whole, checked as OwnFileTrusted checks it on the handle that is read: success
// with *bytes, kFileNotFound (or kPathNotFound) when nothing has the name, kAccessDenied with the
// refusal, or the code of a read that failed (kDiskRead for a file bigger than `max`).
plat::Status ReadOwnFile(const std::string& path, uint64_t max, std::string* bytes);
// The same for the second names of a published file that a run stages (T.new, T.old): they hold a
// file made for its readers, which keeps the mode of the file it replaces, so any mode passes.
// Found by the undo of a trusted journal, which names them, any owner passes too (the run gives a
// new file the old one's owner where it may, and the old one keeps its own); found stale, before a
// run, the owner must be the one OwnFileTrusted takes. Either way no symlink, no folder.
plat::Status PublishedSideTrusted(const std::string& path, bool named_by_journal = false);

// The CRC-32 of `bytes`; given the CRC of what came before them, that of the whole.
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

// Writes a file of lumitor's own anew and syncs it: a stale one goes first, and the new one is made
// fresh (for the running user alone), so that no symlink planted at the name is followed. Fails with
// the code of the first step that failed.
plat::Status WriteOwnFile(const std::string& path, std::string_view bytes);

// The rename back of an entry's payload, in the layout that lumitor 3.0's swap entry had too; false
// for a payload that is none.
bool DecodeRenameBack(std::string_view payload, RenameBack* r);

// One whole entry of a journal's bytes at *at: its kind, format version and payload, with *at moved
// past it; false at a torn entry or one that fails its CRC.
bool NextJournalEntry(std::string_view bytes, size_t* at, uint8_t* kind, uint8_t* version, std::string_view* payload);
// Reads a "patched" or "taken back" entry, which an undo writes into a journal of any format, into
// *j; false for any other entry.
bool ReadUndoProgress(uint8_t kind, uint8_t version, std::string_view payload, JournalContents* j);

// Encoding of single entries, and the decoding of a whole journal.
std::string EncodeBegin(int32_t run_id, uint8_t kept_before = 0);
std::string EncodeOp(const JournalOp& op);
std::string EncodePatched(std::string_view path, bool take_backs_only = false);
std::string EncodeKept(int32_t run_id, uint8_t marks);
JournalContents DecodeJournal(std::string_view bytes);
// The marks of lumitor.kpt's bytes for the run `run_id`; 0 for another run or a torn file.
uint8_t DecodeKept(std::string_view bytes, int32_t run_id);

// The journal of the run under way: lumitor.jnl, open and locked from its Plan until the run is
// committed, the run's to own. A run that plans before it changes anything gathers its entries in
// memory: Plan starts with the begin entry, every Append until Seal adds to it, and Seal writes
// them to a fresh lumitor.jnl in one write, synced, and syncs the folder. After it each append is
// written and synced before it returns. A failure ends the program with code 5 (the undo then
// ignores the torn entry). `kept_before` are the marks that lumitor.kpt holds for the run
// (KeptMarks), which its undo puts back. Begin is Plan, with the marks read, and Seal. Its end
// closes the file and lets its lock go, and leaves the file for the undo.
class RunJournal {
 public:
  RunJournal() = default;
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;
  ~RunJournal();

  void Plan(int32_t run_id, uint8_t kept_before);
  // `names`, when given, is called between the journal's sync and its folder's: the names it gives
  // (the backups' links) last with the journal's, and it answers the folders to sync beside the
  // BBS folder.
  void Seal(const std::function<std::vector<std::string>()>& names = {});
  void Begin(int32_t run_id);
  bool Gathering() const { return gathering_; }
  void Append(const JournalOp& op);
  // Whether the journal is open or gathering.
  bool Open() const { return file_ >= 0 || gathering_; }
  // The batch's end, after its renames: SyncRenames removes lumitor.kpt and syncs each folder of
  // `folders` (and the BBS folder) once; CommitByRename renames the journal to lumitor.cmt, which
  // commits the run. A failure of either ends the program with code 5, and the run is undone. Once
  // the backups are gone, JournalRemoveCommitted removes lumitor.cmt.
  void SyncRenames(const std::vector<std::string>& folders);
  void CommitByRename();
  // The batch's end when every rename it makes can be made again from the journal: removes
  // lumitor.kpt, commits the run by the journal's rename to lumitor.cmt, and syncs each folder of
  // `folders` (and the BBS folder) once, which makes the renames and the commit last together. A
  // failed rename ends the program with code 5, and the run is undone; fails with the code of the
  // first sync that failed, after every folder was tried (only a success lets the backups go).
  plat::Status CommitWithRenames(const std::vector<std::string>& folders);
  void Close();

 private:
  void WriteEntries(const std::string& entries);

  plat::Handle file_ = -1;
  uint64_t size_ = 0;
  // A lock on the journal, held while its run is under way: a start that finds the journal locked
  // leaves it alone, even when the folder's lock file was removed from under the run.
  plat::Handle lock_ = -1;
  bool gathering_ = false;
  std::string pending_;  // the entries gathered until Seal writes them as the journal's first write
};

void JournalRemoveCommitted();
// Once the backups are removed: syncs the folders they were in and then removes lumitor.cmt, left
// unsynced (a cut power that brings it back has a start remove it without a word); a sync that
// fails keeps lumitor.cmt for the next start, and its code is the failure's.
plat::Status JournalEndCommitted(const std::vector<std::string>& backup_folders);
// Syncs each folder once, and the BBS folder; failures change nothing of a committed run.
void SyncFolders(const std::vector<std::string>& folders);

// Puts the BBS back as the journal in the folder says, or finishes a committed run. Nothing in it
// stops for a signal. A failure of its own keeps the journal for the next start and answers the
// code of the first step that failed (the Env's, or a note's), with no cause: the caller's line says
// what it means.
// Every path that the journal names must pass `reachable`, which answers whether the run itself
// would reach that file now: a journal that names another is refused, as one that may not be
// trusted is, with kAccessDenied and the sysop's line as the cause, and nothing changed.
// What it did, on success: nothing (no journal, or one with nothing left to do), the undo of an
// interrupted run, or the end of a committed one.
enum class Recovery { None, Undone, Finished };
using ReachablePath = std::function<bool(const std::string& path)>;

// What the layers that write notes give each recovery, as its argument: for each tag, the undo
// of a note and what finishes a committed run's note (a change whose last step may not have
// lasted), given the note's bytes and the run's id; each answers the code of its failure (a cause
// it gives is dropped: the handler writes its own line). A journal with a note that nothing undoes
// is not undone (kInvalidFormat), and is kept for the next start; a tag without a finish has
// nothing left to finish. `earlier` reads a journal that an earlier lumitor wrote, in its own
// format, into the operations of this one, false for one it cannot read, which is then refused;
// without it every journal of another format is refused.
struct NoteHandler {
  std::function<plat::Status(std::string_view bytes)> undo;
  std::function<plat::Status(std::string_view bytes, int32_t run_id)> finish;
};
struct RecoveryHandlers {
  std::map<std::string, NoteHandler, std::less<>> notes;
  std::function<bool(std::string_view bytes, JournalContents* j)> earlier;
};

// What a recovery that succeeded did, and the id of the run whose journal it undid or finished,
// so that the start can say which day's run it was (0 when it obeyed none).
struct Recovered {
  Recovery what = Recovery::None;
  int32_t run_id = 0;
};
plat::Status RecoverFromJournal(const ReachablePath& reachable, const RecoveryHandlers& handlers,
                                Recovered* done = nullptr);

// The marks that lumitor.kpt holds for the run `run_id`.
uint8_t KeptMarks(int32_t run_id);

}  // namespace lumi
