/*
 * Lays out the week's ranking as CP437 lines, once with ANSI colours and once plain, and stages
 * each form as a new file that later takes the bulletin's name. Both line builders walk the same
 * kLayouts table and call the same row functions, so a block added there appears in both. The
 * Settings switches decide which files are made and which blocks they hold. Staging comes before
 * the swap, and until the swap the old bulletins stay in place. The leftover routines look only at
 * bulletins that are switched on.
 */
#include "reports/bulletins.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "console/credits.h"
#include "console/io_errors.h"
#include "console/output.h"
#include "journal/journal.h"
#include "journal/staged_file.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "dos/dos_path.h"
#include "os/env.h"
#include "term/text.h"
#include "ranking/ranking.h"
#include "reports/format.h"
#include "settings/stored_area.h"

namespace lumi {

namespace {

// Both files are CP437 text, CR LF after every line. The ANSI file colours with ESC [ ... m
// sequences; both start with a form feed so that the host clears the caller's screen first.

struct Layout {
  // A pointer to the flag, not its value: the table is constant, while each caller passes its own
  // PlainLayout, read as shown.*layout.shown.
  bool PlainLayout::*shown;
  std::string_view ansi_header;
  std::string_view plain_header;
  // Gives the row without colour; AnsiLines puts kAnsiLinePrefix in front of the same text, so the
  // columns are equal in both files.
  std::string (*line)(const WeekFigures& week, int place);
};

// The ranking blocks in the order they appear, each behind its own switch.
const Layout kLayouts[] = {
    {&PlainLayout::both, kAnsiBothHeader, kPlainBothHeader, BothLine},
    {&PlainLayout::uploaders,
     "  \x1b[1;36m#  U\x1b[0;36mPLOADER                  \x1b[1;36mL\x1b[0;36mOCATION                               \x1b[1mB\x1b[0;36mYTES",
     "  #  UPLOADER                  LOCATION                               BYTES", UploaderLine},
    {&PlainLayout::downloaders,
     "  \x1b[1;36m#  D\x1b[0;36mOWNLOADER                \x1b[1;36mL\x1b[0;36mOCATION                               \x1b[1mB\x1b[0;36mYTES",
     "  #  DOWNLOADER                LOCATION                               BYTES", DownloaderLine},
};

// The values fill PlainLayout by position. All four are bool, so a changed order here or in the
// struct would still compile and switch the wrong blocks.
PlainLayout BulletinLayout() {
  return {Settings.ShowBoth != 0, Settings.ShowUploaders != 0, Settings.ShowDownloaders != 0, Settings.FileWeekMegs != 0};
}

std::vector<std::string> AnsiLines(const WeekFigures& week, const PlainLayout& shown) {
  std::vector<std::string> out;
  out.push_back("\f\x1b[2J\x1b[0m");
  out.push_back(std::string(kAnsiLinePrefix) + TitleLine());
  out.emplace_back();
  for (const Layout& layout : kLayouts) {
    if (!(shown.*layout.shown)) continue;
    out.emplace_back(layout.ansi_header);
    out.emplace_back(kAnsiSeparator);
    // Ten rows come out even when fewer users are ranked; the unused places show what the table
    // holds there.
    for (int place = 1; place <= 10; ++place) out.push_back(std::string(kAnsiLinePrefix) + layout.line(week, place));
  }
  out.emplace_back(kAnsiSeparator);
  if (shown.totals) {
    // The T needs no colour code, because the separator before it ends in bright cyan and that
    // lasts past the line end. The downloads line sets the colour itself, since this one ends in
    // normal cyan.
    out.push_back(" T\x1b[0;36motal \x1b[1mW\x1b[0;36meek \x1b[1mU\x1b[0;36mploads   \x1b[1m: \x1b[0;36m[\x1b[1m" +
                  std::to_string(week.WeekUploadMegs) + "\x1b[0;36m] \x1b[1mM\x1b[0;36megs.");
    out.push_back(" \x1b[1;36mT\x1b[0;36motal \x1b[1mW\x1b[0;36meek \x1b[1mD\x1b[0;36mownloads \x1b[1m: \x1b[0;36m[\x1b[1m" +
                  std::to_string(week.WeekDownloadMegs) + "\x1b[0;36m] \x1b[1mM\x1b[0;36megs.");
    out.emplace_back(kAnsiSeparator);
  }
  out.push_back(" Coded by : " + CreditCoder + " -=[" + CreditGroup + "]=-");
  // Resets the colours, so that the bulletin's cyan does not run on into what the terminal shows
  // next.
  out.push_back("\x1b[0m");
  return out;
}

std::string FileBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Writes the lines to a new file beside the name (whatever the case of an existing one), which
// takes the name when the run swaps its files in. Answers false when any step fails.
// A folder at the name can never be replaced by a file: it is reported, the old one stays, and the
// run goes on without this bulletin.
bool WriteLines(StagedFiles& files, std::string_view name, const std::vector<std::string>& lines) {
  std::string target = plat::LocalPath(name);
  plat::EntryInfo at;
  if (plat::TheEnv().Inspect(target, &at) == plat::kOk && at.kind == plat::EntryKind::Folder) {
    ReportNotCreated(files, target);
    // True although nothing was staged: false would make WriteBulletins end the program.
    return true;
  }
  return StageFile(files, target, FileBytes(lines)).ok();
}

[[noreturn]] void CannotCreate(std::string_view name) {
  plat::IoResult();
  std::string line = "Cannot create " + std::string(name) + ".";
  std::string cause = CreateCauseLine(plat::LocalPath(name));
  if (cause.empty()) Fatal(line);
  FatalLines(1, {line, cause});
}

}  // namespace

// The blocks come from the caller's layout, not from Settings, so a list made for another use can
// differ from lumitor.asc.
std::vector<std::string> PlainLines(const WeekFigures& week, const PlainLayout& shown) {
  std::vector<std::string> out;
  out.push_back("\f");
  out.push_back(TitleLine());
  out.emplace_back();
  for (const Layout& layout : kLayouts) {
    if (!(shown.*layout.shown)) continue;
    out.emplace_back(layout.plain_header);
    out.emplace_back(kPlainSeparator);
    for (int place = 1; place <= 10; ++place) out.push_back(layout.line(week, place));
  }
  out.emplace_back(kPlainSeparator);
  if (shown.totals) {
    out.push_back(" Total Week Uploads   : [" + std::to_string(week.WeekUploadMegs) + "] Megs.");
    out.push_back(" Total Week Downloads : [" + std::to_string(week.WeekDownloadMegs) + "] Megs.");
    out.emplace_back(kPlainSeparator);
  }
  out.push_back(" Coded by : " + CreditCoder + " [" + CreditGroup + "]");
  return out;
}

// Looks at neither MakeFiles nor MakeAnsi. The title reads the clock on every call, so its time
// can differ from the one in a written lumitor.ans.
std::string AnsiBulletinBytes(const WeekFigures& week) { return FileBytes(AnsiLines(week, BulletinLayout())); }

void CheckBulletinLeftovers() {
  if (!Settings.MakeFiles) return;
  for (auto [make, name] : {std::pair{Settings.MakeAnsi, "lumitor.ans"}, std::pair{Settings.MakeAscii, "lumitor.asc"}}) {
    if (!make) continue;
    std::string final = plat::LocalPath(name);
    // Four names for a bulletin: the new file and the backup, each under the current and the
    // legacy naming. The first that is not trusted ends the program with its cause.
    for (const std::string& side : {plat::StagedNewPath(final), plat::StagedOldPath(final), plat::LegacyNewPath(final),
                                    plat::LegacyOldPath(final)})
      if (plat::Status trusted = PublishedSideTrusted(side); !trusted.ok()) Fatal(trusted.cause());
  }
}

void RemoveBulletinLeftovers() {
  if (!Settings.MakeFiles) return;
  for (auto [make, name] : {std::pair{Settings.MakeAnsi, "lumitor.ans"}, std::pair{Settings.MakeAscii, "lumitor.asc"}})
    if (make) RemoveStaleStagedNames(plat::LocalPath(name));
}

void WriteBulletins(StagedFiles& files, const WeekFigures& week) {
  if (!Settings.MakeFiles) return;
  if (Settings.MakeAnsi) {
    Progress("Making Ansi file.");
    if (!WriteLines(files, "lumitor.ans", AnsiLines(week, BulletinLayout()))) CannotCreate("lumitor.ans");
  }
  if (Settings.MakeAscii) {
    Progress("Making Ascii file.");
    if (!WriteLines(files, "lumitor.asc", PlainLines(week, BulletinLayout()))) CannotCreate("lumitor.asc");
  }
}

void SwapInBulletins(StagedFiles& files) { SwapInStagedFiles(files); }

void RemoveBulletinBackups(StagedFiles& files) { RemoveStagedBackups(files); }

void DropStagedBulletins(StagedFiles& files) { DropStagedFiles(files); }

}  // namespace lumi
