#include "users/user_file.h"

#include <unordered_set>

#include "console/io_errors.h"
#include "console/output.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/text.h"
#include "settings/stored_area.h"

namespace lumi {

plat::RecordFile UserFile;
plat::TextFile LeechersFile;
bool LeechersOpen = false;
std::vector<int32_t> RankedTotals;

namespace {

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
  if (f_.is_open()) plat::TheEnv().UnlockRange(f_.handle, first_ * kUserRecordSize, count_ * kUserRecordSize);
}

void ClearUserFiles() {
  if (UserFile.is_open()) plat::CloseFile(UserFile);
  if (LeechersFile.is_open()) plat::CloseText(LeechersFile);
  UserFile = plat::RecordFile{};
  LeechersFile = plat::TextFile{};
  LeechersOpen = false;
  RankedTotals.clear();
}

bool OpenUserFile(plat::RecordFile& f) { return plat::OpenRecordFile(f, std::string(kUsersFile), kUserRecordSize); }

bool ReadUser(plat::RecordFile& f, UserRecord& rec) {
  bool at_end = plat::AtEnd(f);
  Must(!plat::IoPending());  // a failed size query is no end of the file
  if (at_end) return false;
  Must(plat::ReadRecord(f, rec.bytes.data()));
  return true;
}

void RewriteUser(plat::RecordFile& f, const UserRecord& rec) {
  Must(plat::SeekRecord(f, f.position - 1));
  Must(plat::WriteRecord(f, rec.bytes.data()));
}

uint64_t UserCount(plat::RecordFile& f) {
  uint64_t count = 0;
  Must(plat::RecordCount(f, &count));
  return count;
}

uint32_t ReadUserRun(plat::RecordFile& f, uint64_t first, uint64_t count, std::vector<UserRecord>& run) {
  auto n = static_cast<uint32_t>(std::min<uint64_t>(kUsersPerRun, count - first));
  run.resize(n);
  uint32_t got = 0;
  // The run lies inside the file as it was measured, so the position is set without asking its size.
  f.position = first;
  Must(plat::ReadRecords(f, run.data(), n, &got));
  return n;
}

void WriteUserRun(plat::RecordFile& f, const std::vector<UserRecord>& run, uint32_t n) {
  Must(plat::WriteRecords(f, run.data(), n));
}

namespace {

// Whether `text` upper-cased equals `upper`, without building the upper-cased copy: the list is
// read again for every user, so this runs for every line of it.
bool SameUpperCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (plat::UpCaseChar(text[i]) != upper[i]) return false;
  return true;
}

// The names of a list that was gone through to its end while it lay whole in memory, upper-cased,
// with the stamp of that reading: as long as the file's buffer was not filled again, the list is
// the same and a look-up needs no pass.
struct LeecherNames {
  uint64_t fill = 0;
  std::unordered_set<std::string> names;
};
LeecherNames Known;

}  // namespace

bool IsLeecher(std::string_view name) {
  if (!LeechersOpen) return false;
  // Asked once for every user: the upper-cased name is made in the same buffer each time.
  static std::string wanted;
  wanted.assign(name.substr(0, 30));
  for (char& c : wanted) c = plat::UpCaseChar(c);
  plat::TextFile& f = LeechersFile;
  if (f.fill != 0 && f.fill == Known.fill && f.eof && f.whole) return Known.names.count(wanted) != 0;
  Must(plat::RewindText(f));
  std::string line;
  std::unordered_set<std::string> seen;
  // The first line is read before the end is tested, so an empty file lists the empty name.
  for (bool first = true, keep = false;; first = false) {
    Must(plat::ReadLine(f, &line));
    // Only a list that came in one read is kept.
    if (first) keep = f.eof && f.whole;
    if (SameUpperCase(line, wanted)) return true;
    if (keep) seen.insert(plat::UpperCase(line));
    bool at_end = plat::TextEof(f);
    Must(!plat::IoPending());  // a failed read is no end of the file
    if (at_end) break;
  }
  if (f.eof && f.whole) Known = LeecherNames{f.fill, std::move(seen)};
  return false;
}

int32_t UserPos(std::string_view name) {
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
    Fatal("Can't find users.dat.");
  }
  ChangeEveryUser(f, [](UserRecord& rec, uint64_t) {
    rec.Set(user::WeekUploadBase, rec.Get(user::UploadBytes));
    rec.Set(user::WeekDownloadBase, rec.Get(user::DownloadBytes));
  });
  Must(plat::CloseFile(f));
}

void ResetWeekBaselinesToRanked() {
  Progress("Reseting users");
  plat::RecordFile f;
  if (!OpenUserFile(f)) {
    plat::IoResult();
    Fatal("Can't find users.dat.");
  }
  ChangeEveryUser(f, [](UserRecord& rec, uint64_t n) {
    bool ranked = n < RankedTotals.size() / 2;
    rec.Set(user::WeekUploadBase, ranked ? RankedTotals[2 * n] : rec.Get(user::UploadBytes));
    rec.Set(user::WeekDownloadBase, ranked ? RankedTotals[2 * n + 1] : rec.Get(user::DownloadBytes));
  });
  Must(plat::CloseFile(f));
}

}  // namespace lumi
