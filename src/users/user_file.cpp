/*
 * Reads users.dat by record number and changes chosen fields of its records in place. Reads take a
 * whole record or a run of them, while writes go to byte offsets worked out from the record number
 * and the field. The counter and baseline writers take no lock themselves, so a caller that read
 * the record first must hold one across both steps. The two weekly resets get theirs from
 * SetEveryBaseline, which collects the new baselines and hands them to WriteBaselineRun. A failed
 * read, write or lock ends in Must.
 */
#include "users/user_file.h"

#include "console/io_errors.h"
#include "console/output.h"
#include "dos/console.h"
#include "os/env.h"
#include "settings/stored_area.h"
#include "users/exclusion_list.h"

namespace lumi {

namespace {

// Turns record numbers into a byte range: records 2 to 4 (first 2, count 3) are 957 bytes from
// offset 638. The code is stored before Must so that the failure is reported with it.
void RangeLock(plat::RecordFile& f, uint64_t first, uint64_t count, bool lock) {
  plat::CheckStop();
  plat::Env& env = plat::TheEnv();
  uint64_t off = first * kUserRecordSize, len = count * kUserRecordSize;
  int code = lock ? env.LockRange(f.handle, off, len) : env.UnlockRange(f.handle, off, len);
  if (code != plat::kOk) {
    plat::SetIoResult(code);
    Must(false);
  }
}

}  // namespace

void LockUserRecords(plat::RecordFile& f, uint64_t first, uint64_t count) { RangeLock(f, first, count, true); }
void UnlockUserRecords(plat::RecordFile& f, uint64_t first, uint64_t count) { RangeLock(f, first, count, false); }

UserRecordsLock::UserRecordsLock(plat::RecordFile& f, uint64_t first, uint64_t count)
    : f_(f), first_(first), count_(count) {
  LockUserRecords(f, first, count);
}

UserRecordsLock::~UserRecordsLock() {
  // Calls the platform directly and ignores the result: UnlockUserRecords could stop or fail,
  // which a destructor must not do while another failure is unwinding. A file closed earlier has
  // no handle left to unlock.
  if (f_.is_open()) plat::TheEnv().UnlockRange(f_.handle, first_ * kUserRecordSize, count_ * kUserRecordSize);
}

bool OpenUserFile(plat::RecordFile& f) { return plat::OpenRecordFile(f, std::string(kUsersFile), kUserRecordSize); }

bool ReadUser(plat::RecordFile& f, UserRecord& rec) {
  bool at_end = plat::AtEnd(f);
  Must(!plat::IoPending());  // a failed size query is no end of the file
  if (at_end) return false;
  Must(plat::ReadRecord(f, rec.bytes.data()));
  return true;
}

namespace {

// WriteBaselineRun writes both baselines as one 8-byte piece from WeekUploadBase on, which would
// hit other bytes if they were apart.
static_assert(user::WeekDownloadBase == user::WeekUploadBase + 4, "the baselines lie side by side");

void MustWrite(int code) {
  if (code != plat::kOk) plat::SetIoResult(code);
  Must(code == plat::kOk);
}

}  // namespace

void RewriteBaselines(plat::RecordFile& f, const UserRecord& rec) {
  // Needs a position of at least 1, as ReadUser leaves it behind the record it read; at 0 the
  // subtraction below would wrap to a huge record number.
  const int32_t bases[2] = {rec.Get(user::WeekUploadBase), rec.Get(user::WeekDownloadBase)};
  WriteBaselines(f, f.position - 1, bases);
}

void WriteBaselines(plat::RecordFile& f, uint64_t record, const int32_t bases[2]) {
  WriteBaselineRun(f, record, {bases[0], bases[1]});
}

void AddToCounterWithBaselines(plat::RecordFile& f, uint64_t record, size_t field, int32_t added,
                               const int32_t bases[2]) {
  plat::CheckStop();
  plat::Env& env = plat::TheEnv();
  // The smallest span holding the counter and both baselines: for FreeBytes (302) it is bytes 289
  // to 305, for UploadBytes (211) bytes 211 to 296.
  const size_t from = std::min(field, user::WeekUploadBase), to = std::max(field + 4, user::WeekDownloadBase + 4);
  const uint64_t at = record * kUserRecordSize + from;
  std::vector<uint8_t> b(to - from);
  size_t got = 0;
  int code = env.ReadAt(f.handle, at, b.data(), b.size(), &got);
  // A short read counts as a failure, since the unread rest of the buffer is zeros that would be
  // written over the host's bytes.
  if (code == plat::kOk && got != b.size()) code = plat::kDiskRead;
  MustWrite(code);
  plat::SetLE32(b.data() + (field - from), Add32(plat::GetLE32(b.data() + (field - from)), added));
  plat::SetLE32(b.data() + (user::WeekUploadBase - from), bases[0]);
  plat::SetLE32(b.data() + (user::WeekDownloadBase - from), bases[1]);
  MustWrite(env.WriteAt(f.handle, at, b.data(), b.size()));
}

int32_t AddToCounter(plat::RecordFile& f, uint64_t record, size_t field, int32_t added) {
  plat::CheckStop();
  plat::Env& env = plat::TheEnv();
  const uint64_t at = record * kUserRecordSize + field;
  uint8_t b[4] = {};
  size_t got = 0;
  int code = env.ReadAt(f.handle, at, b, sizeof b, &got);
  if (code == plat::kOk && got != sizeof b) code = plat::kDiskRead;
  MustWrite(code);
  const int32_t before = plat::GetLE32(b);
  plat::SetLE32(b, Add32(before, added));
  MustWrite(env.WriteAt(f.handle, at, b, sizeof b));
  return before;
}

uint64_t UserCount(plat::RecordFile& f) {
  uint64_t count = 0;
  Must(plat::RecordCount(f, &count));
  return count;
}

uint32_t ReadUserRun(plat::RecordFile& f, uint64_t first, uint64_t count, std::vector<UserRecord>& run) {
  // `first` must be below `count`, or the unsigned difference wraps. With 600 records, the run
  // from 512 holds 88.
  auto n = static_cast<uint32_t>(std::min<uint64_t>(kUsersPerRun, count - first));
  run.resize(n);
  uint32_t got = 0;
  // The run lies inside the file as it was measured, so the position is set without asking its size.
  f.position = first;
  Must(plat::ReadRecords(f, run.data(), n, &got));
  return n;
}

void ReadLockedRun(plat::RecordFile& f, uint64_t first, uint32_t n, std::vector<UserRecord>& run) {
  run.resize(n);
  // Let go on return, so the run is a snapshot: a change based on it needs a new lock and a fresh
  // read.
  UserRecordsLock lock(f, first, n);
  f.position = first;
  uint32_t got = 0;
  Must(plat::ReadRecords(f, run.data(), n, &got));
}

void WriteBaselineRun(plat::RecordFile& f, uint64_t first, const std::vector<int32_t>& bases) {
  // In calls of at most this many records, so that the pieces of a huge file take little memory.
  constexpr size_t kPerCall = 65536;
  const size_t count = bases.size() / 2;
  std::vector<uint8_t> bytes;
  std::vector<plat::FieldWrite> pieces;
  for (size_t done = 0; done < count; done += kPerCall) {
    plat::CheckStop();
    const size_t n = std::min(kPerCall, count - done);
    // Sized before the pieces take pointers into it, as a later resize could move the buffer under
    // them.
    bytes.resize(8 * n);
    pieces.resize(n);
    for (size_t i = 0; i < n; ++i) {
      plat::SetLE32(bytes.data() + 8 * i, bases[2 * (done + i)]);
      plat::SetLE32(bytes.data() + 8 * i + 4, bases[2 * (done + i) + 1]);
      pieces[i] = {(first + done + i) * kUserRecordSize + user::WeekUploadBase, bytes.data() + 8 * i, 8};
    }
    MustWrite(plat::TheEnv().WriteFields(f.handle, pieces.data(), pieces.size()));
  }
}


int32_t UserPos(std::string_view name) {
  // The field holds at most 30 characters, so a longer name could never match uncut.
  name = name.substr(0, 30);
  plat::RecordFile f;
  if (!OpenUserFile(f)) {
    plat::IoResult();
    plat::WriteLn("Something is wrong in UserPos.");
    return kNoUser;
  }
  std::optional<uint64_t> n = FindUser(f, [name](const UserRecord& rec) { return rec.Name() == name; });
  Must(plat::CloseFile(f));
  return n ? static_cast<int32_t>(*n) : kNoUser;
}

void ResetWeekBaselines() {
  Progress("Reseting users");
  plat::RecordFile f;
  if (!OpenUserFile(f)) {
    plat::IoResult();
    FatalFile("Can't find users.dat.", plat::LocalPath(kUsersFile), true);
  }
  // Every run is read, so `rec` is never null here. A baseline equal to its total makes Week 0.
  SetEveryBaseline(f, [](uint64_t) { return true; }, [](const UserRecord* rec, uint64_t, int32_t* out) {
    out[0] = rec->Get(user::UploadBytes);
    out[1] = rec->Get(user::DownloadBytes);
  });
  Must(plat::CloseFile(f));
}

void ResetWeekBaselinesToRanked(const std::vector<int32_t>& totals) {
  Progress("Reseting users");
  plat::RecordFile f;
  if (!OpenUserFile(f)) {
    plat::IoResult();
    Fatal("Can't find users.dat.");
  }
  // A run of records that were all ranked is not read: its baselines are the ranked totals.
  const uint64_t ranked = totals.size() / 2;
  // With 300 ranked records, the run 0 to 255 is not read and its `rec` is null; the run from 256
  // on is read, yet records 256 to 299 still take their ranked totals. Bytes counted after the
  // ranking thus fall into the new week.
  SetEveryBaseline(f, [ranked](uint64_t last) { return last >= ranked; },
                   [ranked, &totals](const UserRecord* rec, uint64_t n, int32_t* out) {
                     out[0] = n < ranked ? totals[2 * n] : rec->Get(user::UploadBytes);
                     out[1] = n < ranked ? totals[2 * n + 1] : rec->Get(user::DownloadBytes);
                   });
  Must(plat::CloseFile(f));
}

}  // namespace lumi
