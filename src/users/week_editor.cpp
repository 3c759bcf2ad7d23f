#include "users/week_editor.h"

#include <string>

#include "console/io_errors.h"
#include "console/output.h"
#include "dos/console.h"
#include "term/cp437.h"
#include "dos/dos.h"
#include "term/text.h"
#include "settings/field_editor.h"
#include "users/user_file.h"

namespace lumi {

namespace {

// A week value is edited behind its label, in a field wide enough for any 32-bit number.
constexpr int kValueColumn = 19;
constexpr uint8_t kValueWidth = 11;

// The editor's own handle on users.dat, always just behind the current record, and that record.
// A file without a whole record has no current record: the screen shows an empty one numbered 0.
plat::RecordFile WeekFile;
UserRecord Current;
bool HaveRecord = false;

void ReadRecordAt(uint64_t n) {
  Must(plat::SeekRecord(WeekFile, n));
  HaveRecord = ReadUser(WeekFile, Current);
}

void EditWeekValue(user::WeekCounter counter, int row) {
  Text255 allowed{};
  AddCharSet(allowed, kDigits);
  plat::GotoXY(kValueColumn, row);
  Text255 work;
  work = std::to_string(Current.Week(counter));
  EditField(work, kValueWidth, allowed, kEditForeground, kEditBackground);
  Current.SetWeek(counter, plat::DecimalValue(work.view()));
}

}  // namespace

void ShowWeekCounters() {
  plat::NormVideo();
  plat::ClrScr();
  plat::WriteLn("User number     : " + std::to_string(HaveRecord ? WeekFile.position : 0));
  // A caller's name may hold control bytes; on the screen they would move the cursor.
  plat::WriteLn("1. Name         : " + plat::SafeText(Current.Name()));
  plat::WriteLn("2. WeekUpload   : " + std::to_string(Current.Week(user::WeekUploads)));
  plat::WriteLn("3. WeekDownload : " + std::to_string(Current.Week(user::WeekDownloads)));
  plat::WriteLn();
  plat::WriteLn("\xFE +   = Forward");
  plat::WriteLn("\xFE -   = Backward");
  plat::WriteLn("\xFE S   = Save");
  plat::WriteLn("\xFE Q   = Quit with No save");
  plat::WriteLn("\xFE ESC = Quit with No save");
}

void EditWeekCounters() {
  if (!OpenUserFile(WeekFile)) {
    plat::IoResult();
    FatalFile("Can't find users.dat.", plat::LocalPath(kUsersFile), true);
  }
  Current = UserRecord{};
  HaveRecord = ReadUser(WeekFile, Current);
  plat::EnterFullScreen();
  int last;
  do {
    ShowWeekCounters();
    last = plat::ReadKey();
    if (last == 0) {
      // Cursor and function keys are dropped whole: their scan codes are no commands here.
      plat::ReadKey();
      continue;
    }
    if (!HaveRecord) continue;
    switch (plat::UpCaseChar(static_cast<char>(last))) {
      case '2':
        EditWeekValue(user::WeekUploads, 3);
        break;
      case '3':
        EditWeekValue(user::WeekDownloads, 4);
        break;
      case '+':
        if (!plat::AtEnd(WeekFile)) ReadUser(WeekFile, Current);
        break;
      case '-':
        ReadRecordAt(WeekFile.position >= 2 ? WeekFile.position - 2 : 0);
        break;
      case 'S':
        RewriteBaselines(WeekFile, Current);
        break;
      default:
        break;
    }
  } while (last != kEscKey && last != 'Q' && last != 'q');
  Must(plat::CloseFile(WeekFile));
}

}  // namespace lumi
