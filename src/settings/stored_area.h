// The settings and the date of the last weekly run live in the program's own initialised data, and
// so in its executable file. There is no settings file and no load step: what the program finds in
// memory at start is what was stored. StoreInExecutable writes an item back over its initial value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dos/pstring.h"

namespace lumi {

using plat::Le32;
using plat::PString;

// The settings block, 473 bytes, always written as one block. Switches are one byte, 0 = off and
// any other value on; strings are a length byte and their characters.
struct SettingsBlock {
  uint8_t RunDay;             // weekday of the weekly run, 0 = Sunday
  uint8_t MakeMessage;        // post the weekly top message
  uint8_t MessageConference;  // its conference
  PString<30> MessageFrom;
  PString<30> MessageTo;
  PString<30> MessageSubject;
  uint8_t MessagePrivate;
  uint8_t MessageWeekMegs;  // the message shows the week totals
  uint8_t MakeFiles;        // write the bulletin files
  uint8_t MakeAnsi;
  uint8_t MakeAscii;
  uint8_t FileWeekMegs;  // the bulletins show the week totals
  uint8_t GiveReward;
  PString<4> RewardMode;    // "GIVE" or "TAKE"
  PString<8> RewardTarget;  // "UPLOAD", "DOWNLOAD" or "FREE"
  PString<255> RewardAmount;
  uint8_t WinnerMessage;
  uint8_t WinnerConference;
  PString<30> WinnerFrom;
  PString<30> WinnerTo;
  PString<30> WinnerSubject;
  uint8_t WinnerPrivate;
  uint8_t ScreenOutput;  // credits and progress lines on the console
  uint8_t ShowUploaders;
  uint8_t ShowDownloaders;
  uint8_t ShowBoth;
};

// 481 bytes: 2 reserved, LastRunDate (a DOS packed date-time), 2 reserved, the settings block.
struct StoredAreaBlock {
  uint8_t Reserved0[2];
  Le32 LastRunDate;
  uint8_t Reserved1[2];
  SettingsBlock Settings;
};

// The section of lumitor's executable that holds the settings the DOS block has no room for, found
// in the file the same way as the settings section; strip keeps it like every allocated section.
#define LUMITOR_EXTRA_SECTION ".lumitor_extra"

// The settings beyond the DOS block, 1068 bytes. A build that adds settings puts them behind these
// and raises Layout; the block of a file holds the bytes of its own layout (1: up to JsonFile, 515
// bytes; 2: up to FeedFile, 812; 3: all of these). A path is the bytes of a host file name; empty
// means off.
struct ExtraSettingsBlock {
  uint8_t Layout;
  uint8_t KeepHistory;  // every weekly run adds itself to lumitor.db
  uint8_t MakeFame;     // and writes the hall of fame bulletins from it
  PString<255> WebPage;
  PString<255> JsonFile;
  // Layout 2.
  PString<40> BoardName;  // in the page's title and heading, and the feed's; empty: none
  PString<255> FeedFile;  // the Atom feed of the weeks
  // Layout 3. The absolute path of the board's folder, the only folder this copy runs in; given by
  // lumitor-settings install. Empty: a copy that runs only in its own folder.
  PString<255> BoardFolder;
};
inline constexpr uint8_t kExtraLayout = 3;
static_assert(sizeof(ExtraSettingsBlock) == 1068);
static_assert(offsetof(ExtraSettingsBlock, WebPage) == 3);
static_assert(offsetof(ExtraSettingsBlock, JsonFile) == 259);
static_assert(offsetof(ExtraSettingsBlock, BoardName) == 515);
static_assert(offsetof(ExtraSettingsBlock, FeedFile) == 556);
static_assert(offsetof(ExtraSettingsBlock, BoardFolder) == 812);

// The bytes that a block of that layout holds: 515 for layout 1, 812 for 2, all of them for this build's
// layout or a newer one (whose bytes past these this build leaves as they are); 0 for no layout.
size_t ExtraBlockSize(uint8_t layout);

// The DOS packed date-time of a date at 01:01:01, the form of LastRunDate: high word
// (year - 1980) * 512 + month * 32 + day.
int32_t PackStamp(int year, int month, int day);

static_assert(sizeof(SettingsBlock) == 473);
static_assert(sizeof(StoredAreaBlock) == 481);
static_assert(offsetof(StoredAreaBlock, LastRunDate) == 2);
static_assert(offsetof(StoredAreaBlock, Settings) == 8);
static_assert(offsetof(SettingsBlock, MessageFrom) == 3);
static_assert(offsetof(SettingsBlock, MessageTo) == 34);
static_assert(offsetof(SettingsBlock, MessageSubject) == 65);
static_assert(offsetof(SettingsBlock, MessagePrivate) == 96);
static_assert(offsetof(SettingsBlock, GiveReward) == 102);
static_assert(offsetof(SettingsBlock, RewardMode) == 103);
static_assert(offsetof(SettingsBlock, RewardTarget) == 108);
static_assert(offsetof(SettingsBlock, RewardAmount) == 117);
static_assert(offsetof(SettingsBlock, WinnerMessage) == 373);
static_assert(offsetof(SettingsBlock, WinnerFrom) == 375);
static_assert(offsetof(SettingsBlock, WinnerTo) == 406);
static_assert(offsetof(SettingsBlock, WinnerSubject) == 437);
static_assert(offsetof(SettingsBlock, WinnerPrivate) == 468);
static_assert(offsetof(SettingsBlock, ScreenOutput) == 469);
static_assert(offsetof(SettingsBlock, ShowBoth) == 472);

// The live values. Constant-initialised, not const and without a constructor, so the defaults are
// bytes of the executable's data segment.
extern StoredAreaBlock StoredArea;
inline SettingsBlock& Settings = StoredArea.Settings;

// The values a newly built executable carries.
extern const StoredAreaBlock DefaultStoredArea;

// The live values of the extra settings, and those a newly built executable carries.
extern ExtraSettingsBlock ExtraSettings;
extern const ExtraSettingsBlock DefaultExtraSettings;

// Writes `count` bytes from memory at `item` over the item's initial value in the executable.
// Any failure ends the program with "Terminated with error N from position P" and exit code N.
void StoreInExecutable(const void* item, uint16_t count);
// The same write-back in two halves, for a run that replaces the executable with its other files:
// the first makes the copy that holds the bytes (and fails as StoreInExecutable does, before
// anything changes); the second gives the copy the executable's name, without syncing the folder,
// and adds that folder to *folders unless it is the working folder. A failure of the second ends
// the program the same way, at position 5. DropExecutableCopy removes a copy made and not placed.
void PrepareStoreInExecutable(const void* item, uint16_t count);
void CommitStoreInExecutable(std::vector<std::string>* folders);
void DropExecutableCopy();

// Checks the pending I/O result; if there is one, reports it with the position and ends the
// program with the code as exit status.
void HaltOnIoError(std::string_view text, uint16_t position);

}  // namespace lumi
