/*
 * Builds the run's log lines and the option error as strings and prints nothing itself. CP437 text
 * passes through LogText, so a control byte in a name or message cannot break the line.
 * PublishedLine and FailedLine end in a newline; the other texts leave that to the caller. Only
 * UpgradeNote looks outside its arguments, at the installed template and the running program.
 */
#include "run/report_line.h"

#include <cstdio>

#include "console/io_errors.h"
#include "term/cp437.h"
#include "os/env.h"
#include "os/file_replace.h"
#include "term/text.h"
#include "os/version.h"
#include "ranking/ranking.h"
#include "reward/reward.h"
#include "settings/file_version.h"

#ifndef LUMITOR_TEMPLATE
#define LUMITOR_TEMPLATE "/usr/local/lib/lumitor/lumitor"
#endif

namespace lumi {

std::string LogText(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    // Where char is signed, a byte above 0x7F would be negative and pass for a control byte
    // without this cast.
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      // Four characters and the terminating zero: a newline becomes \x0A.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += plat::Cp437Glyph(b);
    }
  }
  return out;
}

namespace {

// The run's day from its DOS stamp: the year from 1980 in bits 25 to 31, the month in 21 to 24, the
// day in 16 to 20.
std::string IsoDate(int32_t stamp) {
  // From 2044 on the year sets the top bit, and a signed shift would carry the sign into it.
  auto u = static_cast<uint32_t>(stamp);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 1980 + (u >> 25), (u >> 21) & 15, (u >> 16) & 31);
  return buf;
}

}  // namespace

std::string PublishedLine(int32_t today_stamp, const PublishedWeek& week, const WeekFigures& figures,
                          const std::optional<int32_t>& reward) {
  // A late week is named by its run day, and a week of several run days says so.
  std::string line = "lumitor: week of " + (week.late ? week.run_day : IsoDate(today_stamp)) + " published";
  // Run day 2024-03-04, run two days later: "week of 2024-03-04 published late, on 2024-03-06".
  if (week.late) line += " late, on " + IsoDate(today_stamp);
  if (week.run_days > 1)
    line += ", as one week for the " + std::to_string(week.run_days) + " run days since " + week.since;
  line += ": up " + std::to_string(figures.WeekUploadMegs) + " MB, down " + std::to_string(figures.WeekDownloadMegs) +
          " MB, ";
  // Without a ranked user, place 1 holds the table's filler, which is no one.
  std::string_view winner = figures.TopUploaders[1].Name.view();
  if (figures.EntryCount == 0 || winner.empty()) {
    line += "no winner";
  } else {
    line += "winner " + LogText(winner) + " (";
    if (reward)
      line += (*reward >= 0 ? "+" : "") + std::to_string(*reward) + " bytes)";
    else
      line += "no reward)";
  }
  return line + "\n";
}

std::string UpgradeNote() {
  const std::string path = plat::InstalledTemplate(LUMITOR_TEMPLATE);
  if (path.empty()) return "";
  std::string bytes;
  plat::FileFacts facts;
  // An unreadable template only costs the note, not the run.
  if (!plat::ReadWholeFile(plat::TheEnv(), path, plat::kWholeFileLimit, &bytes, &facts).ok()) return "";
  const std::string newer = FileVersion(bytes);
  if (!OlderVersion(plat::kVersion, newer)) return "";
  const std::string self = plat::OwnExecutable();
  // The name appended to the current folder is there for FolderOf to cut off again.
  return "the installed lumitor " + newer + " is newer than this " + plat::kVersion + "; lumitor-settings install " +
         plat::EscapedText(plat::FolderOf(self.empty() ? plat::TheEnv().CurrentDir() + "/lumitor" : self)) +
         " upgrades it";
}

std::string FailedLine(std::string_view text) { return "lumitor: " + LogText(text) + "\n"; }

const std::string* UnknownLongOption(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0 && a != "--help" && a != "--version") return &a;
  return nullptr;
}

std::string UnknownOptionText(const std::string& arg) {
  return "Unknown option " + EscapedWord(arg) + "; see lumitor --help.";
}

}  // namespace lumi
