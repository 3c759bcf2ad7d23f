/*
 * Hands out the settings table, whole or one row by exact name, null when unknown.
 */
#include "settings/setting_table.h"

namespace lumi {

std::span<const SettingRow> SettingTable() { return kSettingRows; }

const SettingRow* FindSettingRow(std::string_view name) {
  for (const SettingRow& s : kSettingRows)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace lumi
