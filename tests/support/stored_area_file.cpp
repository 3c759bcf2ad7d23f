/*
 * Finds settings inside an executable file and patches them in place. SetStoredSetting resolves
 * the name to a Field, encodes the value by the field's kind, then adds the field's offset to the
 * start of its section and writes only those bytes. The name and value are checked before the file
 * is opened for writing.
 */
#include "stored_area_file.h"

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "fixtures.h"
#include "settings/stored_area.h"
#include "settings/setting_table.h"
#include "settings/settings_text.h"
#include "settings/stored_file.h"

namespace fixture {

namespace {

// Where a setting is written: LastRunDate, or one that lumitor-settings knows by that name.
struct Field {
  size_t offset;    // in StoredAreaBlock, or in ExtraSettingsBlock
  size_t capacity;  // 0 for a byte, 4 for LastRunDate, else a string of this capacity
  bool text;
  bool extra = false;  // one of the extra settings, in their own section
};

// Extra settings are looked for before the ordinary ones. Their row size counts the length byte,
// so a size of 81 means a capacity of 80, and a size of 1 means a plain byte.
Field FieldNamed(const std::string& name) {
  if (name == "LastRunDate") return {offsetof(lumi::StoredAreaBlock, LastRunDate), 4, false};
  const lumi::SettingRow* row = lumi::FindSettingRow(name);
  if (row != nullptr && row->block == lumi::SettingBlock::Extra)
    return {row->offset, row->size == 1 ? 0 : row->size - 1, row->size != 1, true};
  std::optional<lumi::SettingPlace> place = lumi::FindSetting(name);
  if (!place) throw std::runtime_error("unknown setting " + name);
  return {offsetof(lumi::StoredAreaBlock, Settings) + place->offset, place->capacity, place->capacity != 0};
}

uint64_t ExtraSettingsOffset(const std::string& binary) {
  uint64_t at = 0;
  if (lumi::LocateExtraSettings(ReadFile(binary), &at) != 0)
    throw std::runtime_error(binary + ": no section of extra settings");
  return at;
}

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
  const Field field = FieldNamed(name);
  std::string bytes;
  if (field.text) {
    size_t n = std::min(value.size(), field.capacity);
    // Only the length byte and the new text are written; what is left of a longer old string stays
    // behind them.
    bytes = std::string(1, static_cast<char>(n)) + value.substr(0, n);
  } else {
    size_t used = 0;
    // Base 0 also takes hexadecimal and octal, so 0x10 is 16 and 010 is 8. Text without a number
    // throws from stoll itself, and "12x" fails the check below.
    long long v = std::stoll(value, &used, 0);
    if (used != value.size()) throw std::runtime_error("not a number: " + value);
    size_t size = field.capacity == 0 ? 1 : field.capacity;
    // Keeps just the low bytes: 300 in a one-byte field is stored as 44, and -1 as 0xFF.
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(static_cast<unsigned long long>(v) >> (8 * i));
  }
  uint64_t off = (field.extra ? ExtraSettingsOffset(binary) : StoredAreaOffset(binary)) + field.offset;
  // Opening for both input and output keeps the existing contents; output alone would truncate the
  // executable.
  std::fstream f(binary, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(off));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + binary);
}

}  // namespace fixture
