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
// The handle closes with the editor, also when a failure ends the program on its way out.
class WeekEditor {
 public:
  WeekEditor() {
    if (!OpenUserFile(file_)) {
      plat::IoResult();
      FatalFile("Can't find users.dat.", plat::LocalPath(kUsersFile), true);
    }
    have_record_ = ReadUser(file_, current_);
  }
  ~WeekEditor() { plat::CloseQuietly(file_); }
  WeekEditor(const WeekEditor&) = delete;
  WeekEditor& operator=(const WeekEditor&) = delete;

  void Run() {
    plat::EnterFullScreen();
    int last;
    do {
      Show();
      last = plat::ReadKey();
      if (last == 0) {
        // Cursor and function keys are dropped whole: their scan codes are no commands here.
        plat::ReadKey();
        continue;
      }
      if (!have_record_) continue;
      switch (plat::UpCaseChar(static_cast<char>(last))) {
        case '2':
          EditValue(user::WeekUploads, 3);
          break;
        case '3':
          EditValue(user::WeekDownloads, 4);
          break;
        case '+':
          if (!plat::AtEnd(file_)) ReadUser(file_, current_);
          break;
        case '-':
          ReadRecordAt(file_.position >= 2 ? file_.position - 2 : 0);
          break;
        case 'S':
          RewriteBaselines(file_, current_);
          break;
        default:
          break;
      }
    } while (last != kEscKey && last != 'Q' && last != 'q');
    Must(plat::CloseFile(file_));
  }

 private:
  // Draws the screen for the current record.
  void Show() const {
    plat::NormVideo();
    plat::ClrScr();
    plat::WriteLn("User number     : " + std::to_string(have_record_ ? file_.position : 0));
    // A caller's name may hold control bytes; on the screen they would move the cursor.
    plat::WriteLn("1. Name         : " + plat::SafeText(current_.Name()));
    plat::WriteLn("2. WeekUpload   : " + std::to_string(current_.Week(user::WeekUploads)));
    plat::WriteLn("3. WeekDownload : " + std::to_string(current_.Week(user::WeekDownloads)));
    plat::WriteLn();
    plat::WriteLn("\xFE +   = Forward");
    plat::WriteLn("\xFE -   = Backward");
    plat::WriteLn("\xFE S   = Save");
    plat::WriteLn("\xFE Q   = Quit with No save");
    plat::WriteLn("\xFE ESC = Quit with No save");
  }

  void ReadRecordAt(uint64_t n) {
    Must(plat::SeekRecord(file_, n));
    have_record_ = ReadUser(file_, current_);
  }

  void EditValue(user::WeekCounter counter, int row) {
    Text255 allowed{};
    AddCharSet(allowed, kDigits);
    plat::GotoXY(kValueColumn, row);
    Text255 work;
    work = std::to_string(current_.Week(counter));
    EditField(work, kValueWidth, allowed, kEditForeground, kEditBackground);
    current_.SetWeek(counter, plat::DecimalValue(work.view()));
  }

  plat::RecordFile file_;
  UserRecord current_;
  bool have_record_ = false;
};

}  // namespace

void EditWeekCounters() { WeekEditor().Run(); }

}  // namespace lumi
