#include "run/lumitor.h"

#include <new>

#include "console/credits.h"
#include "console/io_errors.h"
#include "console/output.h"
#include "msgbase/top_message.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/env.h"
#include "ranking/ranking.h"
#include "reports/bulletins.h"
#include "reward/reward.h"
#include "run/baseline_restore.h"
#include "run/run_state.h"
#include "settings/config_screen.h"
#include "settings/stored_area.h"
#include "users/user_file.h"
#include "users/week_editor.h"

namespace lumi {

RunState Run;

void ClearRunState() {
  if (Run.UserFile.is_open()) plat::CloseFile(Run.UserFile);
  if (Run.LeechersFile.is_open()) plat::CloseText(Run.LeechersFile);
  Run = RunState{};
}

void ShowHelp() {
  plat::WriteLn();
  plat::WriteLn("Syntax : Lumitor.exe [options]");
  plat::WriteLn();
  plat::WriteLn("Options:");
  plat::WriteLn("         /?           This help");
  plat::WriteLn("         /C           Configure Lumitor");
  plat::WriteLn("         /R           Reset users");
  plat::WriteLn("         /F           Force lumitor to start");
  plat::WriteLn("         /W           Change a users Week up and down");
}

bool IsRunDay(uint8_t weekday) { return plat::TheEnv().Today().weekday == weekday; }

int32_t PackStamp(int year, int month, int day) {
  uint32_t date = static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day) & 0xFFFF;
  // 01:01:01 is 1 * 2048 + 1 * 32 + 1 / 2.
  return static_cast<int32_t>(date << 16 | 0x0820);
}

bool AlreadyRanToday() {
  plat::DosDate d = plat::TheEnv().Today();
  Run.TodayStamp = PackStamp(d.year, d.month, d.day);
  return Run.TodayStamp == StoredArea.LastRunDate.get();
}

bool FileExists(std::string_view name) {
  plat::RecordFile f;
  if (plat::OpenRecordFile(f, plat::LocalPath(name), 1, false)) return plat::CloseFile(f) || (plat::IoResult(), true);
  int code = plat::IoResult();
  return code != plat::kFileNotFound && code != plat::kPathNotFound;
}

void OpenRunFiles() {
  if (!OpenUserFile(Run.UserFile)) {
    plat::IoResult();
    Fatal("Can't find users.dat.");
  }
  if (!FileExists("express.cf0")) Fatal("Can't find express.cf0.");
  Run.LeechersOpen = plat::OpenTextFile(Run.LeechersFile, plat::LocalPath("leechers.dat"));
  if (!Run.LeechersOpen) plat::IoResult();
}

void CloseRunFiles() {
  Progress("Closing files.");
  if (Run.UserFile.is_open()) Must(plat::CloseFile(Run.UserFile));
  if (Run.LeechersFile.is_open()) Must(plat::CloseText(Run.LeechersFile));
  Run.LeechersOpen = false;
}

void WeeklyRun() {
  if (!IsRunDay(Settings.RunDay) && !Run.ForceRun) {
    plat::WriteLn("This program doesn't work today.");
    throw plat::FatalExit{1};
  }
  if (AlreadyRanToday() && !Run.ForceRun) {
    plat::WriteLn("This program doesn't run twice a day.");
    throw plat::FatalExit{1};
  }
  StoredArea.LastRunDate.set(Run.TodayStamp);
  StoreInExecutable(&StoredArea.LastRunDate, sizeof StoredArea.LastRunDate);

  ComputeWeekTotals();
  LoadEntries();
  SortTopUploaders();
  SortTopDownloaders();
  WriteBulletins();
  WriteTopMessage();
  GiveWinnerReward();
  ResetWeekBaselines();
  FreeEntries();
  CloseRunFiles();
}

namespace {

void Dispatch(const std::vector<std::string>& args) {
  // The usual options of a Linux program, beside the DOS ones; neither shows the credits.
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    ShowHelp();
    return;
  }
  SetCreditTexts();
  if (!args.empty() && args[0] == "--version") {
    plat::WriteLn("lumitor " + CreditVersion);
    return;
  }
  if (Settings.ScreenOutput) ShowCredits(true);
  ClearRunState();

  std::string a = args.empty() ? std::string() : UpperCase(args[0]);
  if (a == "/?") {
    ShowHelp();
    return;
  }
  if (a == "/C") {
    ConfigurationScreen();
    plat::ClrScr();
    return;
  }
  if (a == "/R") {
    ResetWeekBaselines();
    return;
  }
  OpenRunFiles();
  if (a == "/F") Run.ForceRun = true;
  if (a == "/W") {
    plat::WriteLn("\xFE Change Week uploads and downloads");
    plat::Delay(500);
    EditWeekCounters();
    return;
  }
  WeeklyRun();
}

}  // namespace

int LumitorMain(const std::vector<std::string>& args) {
  int code = 0;
  try {
    try {
      Dispatch(args);
    } catch (const std::bad_alloc&) {
      RunError(kHeapOverflow);  // memory ran out, for the ranking list or anywhere else
    }
  } catch (const plat::FatalExit& e) {
    code = e.code;
    RestoreWeekBaselines();
  }
  plat::LeaveFullScreen();
  ClearRunState();
  plat::IoResult();
  plat::TheEnv().ConsoleFlush();
  return code;
}

}  // namespace lumi
