#include "run/baseline_restore.h"

#include "platform/console.h"
#include "platform/dos.h"
#include "run/run_state.h"
#include "users/user_file.h"

namespace lumi {

void RestoreWeekBaselines() {
  if (!Run.BaselinesHoldDeltas || !Run.UserFile.is_open()) return;
  Run.BaselinesHoldDeltas = false;
  plat::IoResult();
  plat::RecordFile& f = Run.UserFile;
  uint64_t count = 0;
  bool ok = plat::RecordCount(f, &count);
  for (uint64_t n = 0; ok && n < count; ++n) {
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
