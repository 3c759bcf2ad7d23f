/*
 * Walks the records from DeltaFirst up to DeltaRecords and rewrites both baselines in place,
 * stopping at the first failed seek, read or write.
 */
#include "run/baseline_restore.h"

#include "platform/console.h"
#include "platform/dos.h"
#include "run/run_state.h"
#include "users/user_file.h"

namespace lumi {

void RestoreWeekBaselines() {
  if (Run.DeltaFirst >= Run.DeltaRecords || !Run.UserFile.is_open()) return;
  uint64_t first = Run.DeltaFirst, count = Run.DeltaRecords;
  // The range is emptied before any work, so a second call returns at once; subtracting again
  // would turn restored baselines back into deltas.
  Run.DeltaFirst = Run.DeltaRecords = 0;
  plat::IoResult();
  plat::RecordFile& f = Run.UserFile;
  bool ok = true;
  for (uint64_t n = first; ok && n < count; ++n) {
    UserRecord rec;
    ok = plat::SeekRecord(f, n) && plat::ReadRecord(f, rec.bytes.data());
    if (!ok) break;
    rec.Set(user::WeekUploadBase, Sub32(rec.Get(user::UploadBytes), rec.Get(user::WeekUploadBase)));
    rec.Set(user::WeekDownloadBase, Sub32(rec.Get(user::DownloadBytes), rec.Get(user::WeekDownloadBase)));
    ok = plat::SeekRecord(f, n) && plat::WriteRecord(f, rec.bytes.data());
  }
  plat::IoResult();
  if (!ok) plat::WriteLn("The week baselines in users.dat could not be put back.");
}

}  // namespace lumi
