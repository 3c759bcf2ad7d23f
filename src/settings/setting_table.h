// Every stored setting in one table: its name for lumitor-settings, the block and offset it lives
// at, its size in bytes, its default as lumitor-settings shows it, the values it takes and, for the
// settings of the DOS block, its row of the configuration menu. The settings text, the defaults and
// the menu are checked against this table.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace lumi {

// The DOS settings block (SettingsBlock, in .lumitor_settings) or the block of the settings the
// DOS program never had (ExtraSettingsBlock, in .lumitor_extra).
enum class SettingBlock { Dos, Extra };

// Day: one byte, 0 = Sunday to 6. Switch: one byte, 0 = no. Number: one byte, from min to max.
// Text: a length byte and code page 437 characters. Choice: a text from a short list, upper case.
// Path: a length byte and the bytes of a file name of the host; empty means off. Folder: the same
// for an absolute folder path, which names the board a copy belongs to and is never carried into
// another copy.
enum class SettingKind { Day, Switch, Number, Text, Choice, Path, Folder };

struct SettingRow {
  std::string_view name;
  SettingBlock block;
  size_t offset;  // in its block
  size_t size;    // in bytes; a text's capacity is one less
  SettingKind kind;
  std::string_view default_value;  // as lumitor-settings shows it
  int min = 0, max = 0;            // of a number
  std::array<std::string_view, 3> choices{};  // of a choice; an empty one ends the list
  int menu_row = 0;                // the menu's row with every line shown; 0: not on the menu
  std::string_view menu_text{};    // that row's key and label
};

// In the blocks' order: the DOS block, then the extra block.
std::span<const SettingRow> SettingTable();
const SettingRow* FindSettingRow(std::string_view name);

}  // namespace lumi
