// The host's user file: one 319-byte record per user, no header. Record n starts at byte 319 * n;
// bytes at the end that do not fill a whole record are never read or changed.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/pstring.h"
#include "users/exclusion_list.h"

namespace lumi {

inline constexpr uint32_t kUserRecordSize = 319;

// The fields this program knows. Records are read whole, but only this program's own fields are
// written: the two baselines, and the counter that a reward changes. Every other byte belongs to the
// host, which may write a caller's record at any moment of a run without taking a lock.
namespace user {
inline constexpr size_t Name = 0;               // string of 30
inline constexpr size_t Location = 31;          // string of 30
inline constexpr size_t UploadBytes = 211;      // 32-bit signed, bytes uploaded in all
inline constexpr size_t DownloadBytes = 215;    // 32-bit signed, bytes downloaded in all
inline constexpr size_t Excluded = 221;         // nonzero keeps the user out of the rankings
inline constexpr size_t WeekUploadBase = 289;   // UploadBytes at the last weekly reset
inline constexpr size_t WeekDownloadBase = 293; // DownloadBytes at the last weekly reset
inline constexpr size_t FreeBytes = 302;        // 32-bit signed byte credit

// A week counter: the total and its baseline, the total as it stood at the last weekly reset.
struct WeekCounter {
  size_t total;
  size_t base;
};
inline constexpr WeekCounter WeekUploads{UploadBytes, WeekUploadBase};
inline constexpr WeekCounter WeekDownloads{DownloadBytes, WeekDownloadBase};
}  // namespace user

// 32-bit two's-complement arithmetic on the host's counters, without undefined overflow.
inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int32_t Sub32(int32_t a, int32_t b) { return Wrap32(int64_t{a} - b); }
inline int32_t Add32(int32_t a, int32_t b) { return Wrap32(int64_t{a} + b); }

struct UserRecord {
  std::array<uint8_t, kUserRecordSize> bytes{};

  std::string_view Name() const { return plat::FieldText(bytes.data(), user::Name, 30); }
  std::string_view Location() const { return plat::FieldText(bytes.data(), user::Location, 30); }
  int32_t Get(size_t field) const { return plat::GetLE32(bytes.data() + field); }
  void Set(size_t field, int32_t v) { plat::SetLE32(bytes.data() + field, v); }
  uint8_t Excluded() const { return bytes[user::Excluded]; }
  // The week so far: the total less its baseline, in 32-bit arithmetic as the host counts.
  int32_t Week(user::WeekCounter c) const { return Sub32(Get(c.total), Get(c.base)); }
  // Moves the baseline so that the week shows `week`; the total stays.
  void SetWeek(user::WeekCounter c, int32_t week) { Set(c.base, Sub32(Get(c.total), week)); }
};

// The user file's name in the current folder; a file called USERS.DAT is found too.
inline constexpr std::string_view kUsersFile = "users.dat";

// Opens users.dat for reading and writing as a file of user records.
bool OpenUserFile(plat::RecordFile& f);
// Reads the record at the position; false at the end or on a failure (which ends the program).
bool ReadUser(plat::RecordFile& f, UserRecord& rec);
// Writes the two week baselines of the record just read in its place, and nothing else of it.
void RewriteBaselines(plat::RecordFile& f, const UserRecord& rec);
// Writes the week baselines `bases` (upload, download) of record `record`, and nothing else of it.
void WriteBaselines(plat::RecordFile& f, uint64_t record, const int32_t bases[2]);
// Adds `added` to the 32-bit counter `field` of record `record` as the file holds it now: a read of
// the counter and a write of it, nothing else of the record. Answers the counter before.
int32_t AddToCounter(plat::RecordFile& f, uint64_t record, size_t field, int32_t added);
// The same, with the record's week baselines set to `bases` in the same write, so that they tell
// whether the addition was made: the bytes from the counter to the baselines are read and written
// back in one call each, the host's bytes between them as they were read just before.
void AddToCounterWithBaselines(plat::RecordFile& f, uint64_t record, size_t field, int32_t added,
                               const int32_t bases[2]);

// users.dat is gone through in runs of whole records, one read (and one write) per run instead of
// one per record. Every write goes straight to the file, so another handle on users.dat reads it
// next. Bytes at the end that do not fill a record are neither read nor written. A failure ends the
// program, as for ReadUser.
inline constexpr uint32_t kUsersPerRun = 256;
static_assert(sizeof(UserRecord) == kUserRecordSize);

// Reads one run from record `first` on into `run`, at most to the end of `count` records; the
// position ends behind it. Answers how many records it holds.
uint32_t ReadUserRun(plat::RecordFile& f, uint64_t first, uint64_t count, std::vector<UserRecord>& run);
uint64_t UserCount(plat::RecordFile& f);
// Writes both week baselines of records `first` to `first` + bases.size() / 2 - 1 (upload and
// download of each record in turn) in one call that writes no other byte of the records.
void WriteBaselineRun(plat::RecordFile& f, uint64_t first, const std::vector<int32_t>& bases);

// The weekly run reads users.dat once, in runs of this many records (2.6 MB a read).
inline constexpr uint32_t kUsersPerPass = 8192;
// Reads `n` records from record `first` on into `run` (n at most kUsersPerPass) under a record lock
// over them, so that no record that the host is writing under its own lock is read half-written.
void ReadLockedRun(plat::RecordFile& f, uint64_t first, uint32_t n, std::vector<UserRecord>& run);
// Shows `seen(run, first, n)` the records 0 to `count` - 1 in runs of kUsersPerPass, each read
// under its lock; the position ends behind the last.
template <class Fn>
void EachUserRun(plat::RecordFile& f, uint64_t count, Fn seen) {
  std::vector<UserRecord> run;
  for (uint64_t first = 0; first < count; first += kUsersPerPass) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kUsersPerPass, count - first));
    ReadLockedRun(f, first, n, run);
    seen(static_cast<const UserRecord*>(run.data()), first, n);
  }
}

// Shows `seen(rec)` every record from the first on, until it answers true. Returns the number of
// that record, nullopt when none was chosen; the position ends behind the chosen record.
template <class Fn>
std::optional<uint64_t> FindUser(plat::RecordFile& f, Fn seen) {
  std::vector<UserRecord> run;
  uint64_t count = UserCount(f);
  for (uint64_t first = 0; first < count; first += kUsersPerRun) {
    uint32_t n = ReadUserRun(f, first, count, run);
    for (uint32_t i = 0; i < n; ++i) {
      if (seen(static_cast<const UserRecord&>(run[i]))) {
        f.position = first + i + 1;
        return first + i;
      }
    }
  }
  return std::nullopt;
}

// The host writes users.dat while the BBS is online, under the record locks that its DOS emulator
// maps to POSIX ones. Every read-modify-write of records takes a record lock over their bytes, reads
// them under it and writes them back before letting go, so that no caller's record that the host
// wrote meanwhile is lost. A failure ends the program with the I/O error.
void LockUserRecords(plat::RecordFile& f, uint64_t first, uint64_t count);
void UnlockUserRecords(plat::RecordFile& f, uint64_t first, uint64_t count);
// The lock of a scope: taken at once, let go at its end, also when the scope ends by a failure,
// since an undo that runs before the file is closed takes its own lock on the same records.
class UserRecordsLock {
 public:
  UserRecordsLock(plat::RecordFile& f, uint64_t first, uint64_t count);
  ~UserRecordsLock();
  UserRecordsLock(const UserRecordsLock&) = delete;
  UserRecordsLock& operator=(const UserRecordsLock&) = delete;

 private:
  plat::RecordFile& f_;
  uint64_t first_, count_;
};

// Sets the week baselines of every record to what `bases(rec, n, out)` puts in out[0] (upload) and
// out[1] (download), n being the record's number, and writes them all in their places in one call,
// under a record lock over the records, so that a later read through another handle sees them.
// `rec` is null for a record of a run that `read(last)` (the run's last record) says need not be
// read. Only the baselines are written: what the host writes to the rest of a record stays.
template <class Read, class Fn>
void SetEveryBaseline(plat::RecordFile& f, Read read, Fn bases) {
  std::vector<UserRecord> run;
  const uint64_t count = UserCount(f);
  std::vector<int32_t> out(2 * count);
  UserRecordsLock lock(f, 0, count);
  for (uint64_t first = 0; first < count; first += kUsersPerRun) {
    const uint64_t n = std::min<uint64_t>(kUsersPerRun, count - first);
    const bool reading = read(first + n - 1);
    if (reading) ReadUserRun(f, first, count, run);
    for (uint64_t i = 0; i < n; ++i) bases(reading ? &run[i] : nullptr, first + i, &out[2 * (first + i)]);
  }
  WriteBaselineRun(f, 0, out);
}

// Sets both week baselines of every record to the totals that the week was ranked on, `ranked`
// (UploadBytes and DownloadBytes of each record in turn, as the ranking read them); a record behind
// them, that the host added during the run, to its totals now.
void ResetWeekBaselinesToRanked(const std::vector<int32_t>& ranked);

// The weekly run's files, made by the start that opens them and open from the start of the run to
// its end: users.dat as the run's UserFile, and leechers.dat when it could be opened. What is open
// closes with it, also when a failure ends the program on its way out.
struct RunFiles {
  RunFiles() = default;
  ~RunFiles() { plat::CloseQuietly(UserFile); }
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  plat::RecordFile UserFile;
  ExclusionList Leechers;
};

// What UserPos answers for a name that no record has: a record number no user file reaches.
inline constexpr int32_t kNoUser = 10000;
// The record number of the first user with exactly this name, or kNoUser when there is none.
int32_t UserPos(std::string_view name);
// Sets both week baselines of every record to the current totals.
void ResetWeekBaselines();

}  // namespace lumi
