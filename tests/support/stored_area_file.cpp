#include "stored_area_file.h"

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "fixtures.h"
#include "settings/stored_area.h"
#include "settings/stored_file.h"

namespace fixture {

namespace {

struct Field {
  const char* name;
  size_t offset;  // in StoredAreaBlock
  size_t capacity;  // 0 for a byte, 4 for LastRunDate, else a string of this capacity
  bool text;
};

#define LUMI_BYTE(f) {#f, offsetof(lumi::StoredAreaBlock, Settings) + offsetof(lumi::SettingsBlock, f), 0, false}
#define LUMI_TEXT(f, n) {#f, offsetof(lumi::StoredAreaBlock, Settings) + offsetof(lumi::SettingsBlock, f), n, true}

const Field kFields[] = {
    {"LastRunDate", offsetof(lumi::StoredAreaBlock, LastRunDate), 4, false},
    LUMI_BYTE(RunDay), LUMI_BYTE(MakeMessage), LUMI_BYTE(MessageConference), LUMI_TEXT(MessageFrom, 30),
    LUMI_TEXT(MessageTo, 30), LUMI_TEXT(MessageSubject, 30), LUMI_BYTE(MessagePrivate), LUMI_BYTE(MessageWeekMegs),
    LUMI_BYTE(MakeFiles), LUMI_BYTE(MakeAnsi), LUMI_BYTE(MakeAscii), LUMI_BYTE(FileWeekMegs), LUMI_BYTE(GiveReward),
    LUMI_TEXT(RewardMode, 4), LUMI_TEXT(RewardTarget, 8), LUMI_TEXT(RewardAmount, 255), LUMI_BYTE(WinnerMessage),
    LUMI_BYTE(WinnerConference), LUMI_TEXT(WinnerFrom, 30), LUMI_TEXT(WinnerTo, 30), LUMI_TEXT(WinnerSubject, 30),
    LUMI_BYTE(WinnerPrivate), LUMI_BYTE(ScreenOutput), LUMI_BYTE(ShowUploaders), LUMI_BYTE(ShowDownloaders),
    LUMI_BYTE(ShowBoth),
};

#undef LUMI_BYTE
#undef LUMI_TEXT

}  // namespace

uint64_t StoredAreaOffset(const std::string& binary) {
  uint64_t at = 0;
  if (lumi::LocateStoredArea(ReadFile(binary), &at) != 0)
    throw std::runtime_error(binary + ": no settings section, not a lumitor executable");
  return at;
}

std::string StoredAreaBytes(const std::string& binary) {
  return ReadFile(binary).substr(StoredAreaOffset(binary), sizeof(lumi::StoredAreaBlock));
}

void SetStoredSetting(const std::string& binary, const std::string& name, const std::string& value) {
  const Field* field = nullptr;
  for (const Field& f : kFields)
    if (name == f.name) field = &f;
  if (field == nullptr) throw std::runtime_error("unknown setting " + name);
  std::string bytes;
  if (field->text) {
    size_t n = std::min(value.size(), field->capacity);
    bytes = std::string(1, static_cast<char>(n)) + value.substr(0, n);
  } else {
    size_t used = 0;
    long long v = std::stoll(value, &used, 0);
    if (used != value.size()) throw std::runtime_error("not a number: " + value);
    size_t size = field->capacity == 0 ? 1 : field->capacity;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(static_cast<unsigned long long>(v) >> (8 * i));
  }
  uint64_t off = StoredAreaOffset(binary) + field->offset;
  std::fstream f(binary, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(off));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + binary);
}

}  // namespace fixture
