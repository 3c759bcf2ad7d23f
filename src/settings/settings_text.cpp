/*
 * Turns stored settings into Name=Value lines and applies such lines to the stored blocks. Both
 * directions take a setting's row from the settings table, find its bytes with FieldBytes and then
 * branch on its kind: Shown reads, Assign checks and writes. LastRunDate has no row and goes
 * through DateShown and AssignDate instead. ApplySettings works on copies of both blocks and
 * writes them back only when every assignment and the layout rule hold, so a refusal changes
 * nothing. Refusals travel as text, and an empty text means success.
 */
#include "settings/settings_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "term/cp437.h"
#include "term/text.h"
#include "settings/setting_table.h"

namespace lumi {

namespace {

using Kind = SettingKind;
using Field = SettingRow;

// The bytes of a setting, in whichever block holds it; null when that block is not there.
struct Blocks {
  // Must be set: FieldBytes adds the offset without a test.
  SettingsBlock* dos;
  ExtraSettingsBlock* extra;
};
// An extra setting is there when the block's layout holds its bytes.
uint8_t* FieldBytes(const Blocks& b, const Field& f) {
  if (f.block == SettingBlock::Dos) return reinterpret_cast<uint8_t*>(b.dos) + f.offset;
  if (b.extra == nullptr || f.offset + f.size > ExtraBlockSize(b.extra->Layout)) return nullptr;
  return reinterpret_cast<uint8_t*>(b.extra) + f.offset;
}

std::string Name(const Field& f) { return std::string(f.name); }

std::string Upper(std::string_view text) {
  std::string up(text);
  for (char& c : up) c = plat::UpperAscii(c);
  return up;
}

std::string Quoted(std::string_view text) { return "\"" + plat::SafeText(text) + "\""; }

// Decodes UTF-8 into code page 437; false on a malformed sequence or a character it lacks.
bool Utf8ToCp437(std::string_view text, std::string* out, size_t* characters) {
  // On a refusal this may hold the characters decoded so far, so a caller must use it only after
  // true.
  out->clear();
  *characters = 0;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    // The first byte gives the length of the sequence; a length of 0 or one that runs past the end
    // is refused before any further byte is read.
    size_t n = b < 0x80 ? 1 : static_cast<size_t>(plat::Utf8Length(b));
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    // One character becomes one stored byte: "é" is two bytes here and the single byte 0x82 in
    // code page 437. The count is therefore also the size of the result.
    char32_t cp = plat::Utf8CodePoint(text.substr(i, n));
    i += n;
    int code = plat::UnicodeToCp437(cp);
    if (code < 32 || code == 127) return false;  // no controls in a stored text
    out->push_back(static_cast<char>(code));
    ++*characters;
  }
  return true;
}

// Stores one value; the empty text, or why it was refused.
std::string Assign(const Blocks& b, const Field& f, std::string_view value) {
  // Every kind below checks the value completely before it writes, so a refused value leaves the
  // bytes as they were.
  uint8_t* p = FieldBytes(b, f);
  if (p == nullptr) return Name(f) + " is not stored in this lumitor: it was built before that setting.";
  const std::string up = Upper(value);
  switch (f.kind) {
    case Kind::Day: {
      // Three letters are the least that tell all days apart, as Sunday and Saturday share "S",
      // and Tuesday and Thursday "T". The comma expression stores the day and then returns the
      // empty text.
      for (uint8_t d = 0; d < 7; ++d)
        // The whole name, its first three letters or more (Mon, Thurs), or the number.
        if ((up.size() >= 3 && Upper(kDayNames[d]).starts_with(up)) || (value.size() == 1 && value[0] == '0' + d))
          return *p = d, "";
      return Name(f) + " must be a weekday name or a number from 0 (Sunday) to 6, not " + Quoted(value) + ".";
    }
    case Kind::Switch:
      if (up == "YES" || up == "NO") return *p = up == "YES", "";
      return Name(f) + " must be yes or no, not " + Quoted(value) + ".";
    case Kind::Number: {
      unsigned n = 0;
      // At most three digits, so an accepted number cannot overflow: "007" stores 7, while "256"
      // passes here and fails a maximum of 255.
      bool ok = !value.empty() && value.size() <= 3;
      for (char c : value) ok = ok && c >= '0' && c <= '9', n = n * 10 + static_cast<unsigned>(c - '0');
      if (ok && n >= static_cast<unsigned>(f.min) && n <= static_cast<unsigned>(f.max))
        return *p = static_cast<uint8_t>(n), "";
      return Name(f) + " must be a number from " + std::to_string(f.min) + " to " + std::to_string(f.max) +
             ", not " + Quoted(value) + ".";
    }
    case Kind::Choice:
      for (std::string_view c : f.choices) {
        // An empty slot only pads the list; without the skip, an empty value would match it.
        if (c.empty() || up != c) continue;
        p[0] = static_cast<uint8_t>(up.size());
        std::memcpy(p + 1, up.data(), up.size());
        return "";
      }
      return Name(f) + " must be " +
             (!f.choices[2].empty()
                  ? std::string(f.choices[0]) + ", " + std::string(f.choices[1]) + " or " + std::string(f.choices[2])
                  : std::string(f.choices[0]) + " or " + std::string(f.choices[1])) +
             ", not " + Quoted(value) + ".";
    case Kind::Text: {
      std::string cp437;
      size_t n = 0;
      if (!Utf8ToCp437(value, &cp437, &n))
        return Name(f) + " holds a character that cannot be stored: " + Quoted(value) + ".";
      // One byte of the setting's size is its length byte, so the text may take the rest.
      if (n > f.size - 1)
        return Name(f) + " takes at most " + std::to_string(f.size - 1) + " characters, not " +
               std::to_string(n) + ".";
      // Only the length and the text are written; bytes of a longer earlier text stay behind it,
      // and readers must go by the length.
      p[0] = static_cast<uint8_t>(n);
      std::memcpy(p + 1, cp437.data(), n);
      return "";
    }
    case Kind::Folder:
      // An empty folder is accepted and clears the setting; the checks of a path then apply as
      // well.
      if (!value.empty() && value[0] != '/') return Name(f) + " must be an absolute path, not " + Quoted(value) + ".";
      [[fallthrough]];
    case Kind::Path: {
      // The file name's bytes as the host takes them; no controls, so that show prints it as stored.
      for (char c : value)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
          return Name(f) + " holds a control character: " + Quoted(value) + ".";
      // Counted in bytes, unlike a text's characters, because the name is stored unconverted.
      if (value.size() > f.size - 1)
        return Name(f) + " takes at most " + std::to_string(f.size - 1) + " bytes, not " +
               std::to_string(value.size()) + ".";
      p[0] = static_cast<uint8_t>(value.size());
      std::memcpy(p + 1, value.data(), value.size());
      return "";
    }
  }
  return "";
}

// The setting must be present, since the pointer is not tested; SettingsLines skips the extra
// settings that the block does not hold.
std::string Shown(const Blocks& b, const Field& f) {
  const uint8_t* p = FieldBytes(b, f);
  switch (f.kind) {
    case Kind::Day:
      // A stored byte above 6 is shown as its number, which Assign would not take back.
      return *p < 7 ? std::string(kDayNames[*p]) : std::to_string(*p);
    case Kind::Switch:
      return *p != 0 ? "yes" : "no";
    case Kind::Number:
      return std::to_string(*p);
    case Kind::Text:
    case Kind::Choice: {
      // A length byte larger than the capacity is cut to it, so that reading stays inside the
      // setting.
      size_t n = p[0] > f.size - 1 ? f.size - 1 : p[0];
      return plat::Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(p + 1), n));
    }
    case Kind::Path:
    case Kind::Folder: {
      size_t n = p[0] > f.size - 1 ? f.size - 1 : p[0];
      return plat::SafeText(std::string_view(reinterpret_cast<const char*>(p + 1), n));
    }
  }
  return "";
}

// A DOS packed date-time: high word (year - 1980) * 512 + month * 32 + day.
std::string DateShown(int32_t stamp) {
  if (stamp == 0) return "never";
  // Unsigned before the shift, as dates from 2044 on set the sign bit. 2024-03-15 is 44 * 512 + 3
  // * 32 + 15 = 22639 in the high word.
  auto date = static_cast<uint32_t>(stamp) >> 16;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
  return buf;
}

std::string AssignDate(StoredAreaBlock& area, std::string_view value) {
  if (Upper(value) == "NEVER") return area.LastRunDate.set(0), "";
  unsigned y = 0, m = 0, d = 0;
  bool ok = value.size() == 10 && value[4] == '-' && value[7] == '-';
  // Positions 0 to 3 build the year, 5 and 6 the month, 8 and 9 the day; the first character that
  // is no digit ends the loop.
  for (size_t i = 0; ok && i < 10; ++i) {
    if (i == 4 || i == 7) continue;
    ok = value[i] >= '0' && value[i] <= '9';
    unsigned digit = static_cast<unsigned>(value[i] - '0');
    (i < 4 ? y : i < 7 ? m : d) = (i < 4 ? y : i < 7 ? m : d) * 10 + digit;
  }
  static constexpr unsigned kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The years are those that seven bits above 1980 can hold. The month is tested before it indexes
  // kDaysIn, which grants February 29 days; the leap rule then takes the 29th back, as in 2100.
  ok = ok && y >= 1980 && y <= 2107 && m >= 1 && m <= 12 && d >= 1 && d <= kDaysIn[m - 1] &&
       !(m == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)));
  if (!ok) return "LastRunDate must be a date YYYY-MM-DD or never, not " + Quoted(value) + ".";
  area.LastRunDate.set(PackStamp(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)));
  return "";
}

}  // namespace

std::optional<SettingPlace> FindSetting(std::string_view name) {
  const Field* f = FindSettingRow(name);
  if (f == nullptr || f->block != SettingBlock::Dos) return std::nullopt;
  bool text = f->kind == Kind::Text || f->kind == Kind::Choice;
  // A text or choice gives its capacity without the length byte; a one-byte setting gives 0.
  return SettingPlace{f->offset, text ? f->size - 1 : 0};
}

std::vector<std::string> SettingsLines(const StoredAreaBlock& area, const ExtraSettingsBlock* extra) {
  std::vector<std::string> lines;
  // The casts only fit the shared Blocks type; Shown reads and never writes through them.
  Blocks b{const_cast<SettingsBlock*>(&area.Settings), const_cast<ExtraSettingsBlock*>(extra)};
  for (const Field& f : SettingTable())
    if (f.block == SettingBlock::Dos) lines.push_back(Name(f) + "=" + Shown(b, f));
  lines.push_back("LastRunDate=" + DateShown(area.LastRunDate.get()));
  if (extra != nullptr)
    for (const Field& f : SettingTable())
      if (f.block == SettingBlock::Extra && FieldBytes(b, f) != nullptr) lines.push_back(Name(f) + "=" + Shown(b, f));
  return lines;
}

std::string ApplySettings(StoredAreaBlock& area, ExtraSettingsBlock* extra,
                          const std::vector<std::string>& assignments) {
  StoredAreaBlock next = area;
  ExtraSettingsBlock next_extra = extra != nullptr ? *extra : DefaultExtraSettings;
  // Without an extra block this stays null, so assigning an extra setting is refused instead of
  // being lost in next_extra.
  Blocks b{&next.Settings, extra != nullptr ? &next_extra : nullptr};
  for (const std::string& a : assignments) {
    // Split at the first "=", so a value may hold more of them: "BoardName=a=b" stores "a=b".
    // Assignments run in order, and a repeated name keeps its last value.
    auto eq = a.find('=');
    if (eq == std::string::npos) return "expected Name=Value, not " + Quoted(a) + ".";
    std::string_view name(a.data(), eq), value(a.data() + eq + 1, a.size() - eq - 1);
    std::string why;
    if (name == "LastRunDate") {
      why = AssignDate(next, value);
    } else {
      const Field* field = FindSettingRow(name);
      if (field == nullptr) return "unknown setting " + Quoted(name) + ".";
      why = Assign(b, *field, value);
    }
    if (!why.empty()) return why;
  }
  // One layout named yes, and neither other named: it is chosen, and the others go off, as the
  // configuration screen switches them.
  uint8_t SettingsBlock::*const layouts[] = {&SettingsBlock::ShowUploaders, &SettingsBlock::ShowDownloaders,
                                             &SettingsBlock::ShowBoth};
  constexpr std::string_view kLayoutNames[] = {"ShowUploaders", "ShowDownloaders", "ShowBoth"};
  int named = 0, chosen = -1;
  for (int i = 0; i < 3; ++i)
    for (const std::string& a : assignments)
      if (a.starts_with(std::string(kLayoutNames[i]) + "=")) {
        ++named;
        if (next.Settings.*layouts[i] != 0) chosen = i;
      }
  // With ShowBoth stored as yes, "ShowUploaders=yes" alone gives named 1 and chosen 0, and
  // ShowBoth goes off. "ShowBoth=no" alone leaves chosen at -1, so nothing is switched and the
  // check below refuses it.
  if (named == 1 && chosen >= 0)
    for (int i = 0; i < 3; ++i) next.Settings.*layouts[i] = i == chosen;
  const SettingsBlock& s = next.Settings;
  // Tested even when no layout was named, so a stored block that breaks this rule takes no other
  // change until the layout is put right.
  if ((s.ShowUploaders != 0) + (s.ShowDownloaders != 0) + (s.ShowBoth != 0) != 1)
    return "exactly one of ShowUploaders, ShowDownloaders and ShowBoth must be yes.";
  area = next;
  if (extra != nullptr) *extra = next_extra;
  return "";
}

}  // namespace lumi
