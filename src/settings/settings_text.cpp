#include "settings/settings_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/text.h"

namespace lumi {

namespace {

enum class Kind { Day, Switch, Number, Text, Choice };

struct Field {
  const char* name;
  size_t offset;  // in SettingsBlock
  Kind kind;
  size_t capacity = 0;              // of a text
  std::array<const char*, 3> choices{};  // of a choice
};

#define LUMI_AT(f) offsetof(SettingsBlock, f)

const Field kFields[] = {
    {"RunDay", LUMI_AT(RunDay), Kind::Day},
    {"MakeMessage", LUMI_AT(MakeMessage), Kind::Switch},
    {"MessageConference", LUMI_AT(MessageConference), Kind::Number},
    {"MessageFrom", LUMI_AT(MessageFrom), Kind::Text, 30},
    {"MessageTo", LUMI_AT(MessageTo), Kind::Text, 30},
    {"MessageSubject", LUMI_AT(MessageSubject), Kind::Text, 30},
    {"MessagePrivate", LUMI_AT(MessagePrivate), Kind::Switch},
    {"MessageWeekMegs", LUMI_AT(MessageWeekMegs), Kind::Switch},
    {"MakeFiles", LUMI_AT(MakeFiles), Kind::Switch},
    {"MakeAnsi", LUMI_AT(MakeAnsi), Kind::Switch},
    {"MakeAscii", LUMI_AT(MakeAscii), Kind::Switch},
    {"FileWeekMegs", LUMI_AT(FileWeekMegs), Kind::Switch},
    {"GiveReward", LUMI_AT(GiveReward), Kind::Switch},
    {"RewardMode", LUMI_AT(RewardMode), Kind::Choice, 4, {"GIVE", "TAKE", nullptr}},
    {"RewardTarget", LUMI_AT(RewardTarget), Kind::Choice, 8, {"UPLOAD", "DOWNLOAD", "FREE"}},
    {"RewardAmount", LUMI_AT(RewardAmount), Kind::Text, 255},
    {"WinnerMessage", LUMI_AT(WinnerMessage), Kind::Switch},
    {"WinnerConference", LUMI_AT(WinnerConference), Kind::Number},
    {"WinnerFrom", LUMI_AT(WinnerFrom), Kind::Text, 30},
    {"WinnerTo", LUMI_AT(WinnerTo), Kind::Text, 30},
    {"WinnerSubject", LUMI_AT(WinnerSubject), Kind::Text, 30},
    {"WinnerPrivate", LUMI_AT(WinnerPrivate), Kind::Switch},
    {"ScreenOutput", LUMI_AT(ScreenOutput), Kind::Switch},
    {"ShowUploaders", LUMI_AT(ShowUploaders), Kind::Switch},
    {"ShowDownloaders", LUMI_AT(ShowDownloaders), Kind::Switch},
    {"ShowBoth", LUMI_AT(ShowBoth), Kind::Switch},
};

#undef LUMI_AT

constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

uint8_t* FieldBytes(SettingsBlock& s, const Field& f) { return reinterpret_cast<uint8_t*>(&s) + f.offset; }
const uint8_t* FieldBytes(const SettingsBlock& s, const Field& f) {
  return reinterpret_cast<const uint8_t*>(&s) + f.offset;
}

std::string Upper(std::string_view text) {
  std::string up(text);
  for (char& c : up) c = plat::UpperAscii(c);
  return up;
}

std::string Quoted(std::string_view text) { return "\"" + plat::SafeText(text) + "\""; }

// Decodes UTF-8 into code page 437; false on a malformed sequence or a character it lacks.
bool Utf8ToCp437(std::string_view text, std::string* out, size_t* characters) {
  out->clear();
  *characters = 0;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : static_cast<size_t>(plat::Utf8Length(b));
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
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
std::string Assign(SettingsBlock& s, const Field& f, std::string_view value) {
  uint8_t* p = FieldBytes(s, f);
  const std::string up = Upper(value);
  switch (f.kind) {
    case Kind::Day: {
      for (uint8_t d = 0; d < 7; ++d)
        if (up == Upper(kDays[d]) || (value.size() == 1 && value[0] == '0' + d)) return *p = d, "";
      return std::string(f.name) + " must be a weekday name or a number from 0 (Sunday) to 6, not " + Quoted(value) + ".";
    }
    case Kind::Switch:
      if (up == "YES" || up == "NO") return *p = up == "YES", "";
      return std::string(f.name) + " must be yes or no, not " + Quoted(value) + ".";
    case Kind::Number: {
      unsigned n = 0;
      bool ok = !value.empty() && value.size() <= 3;
      for (char c : value) ok = ok && c >= '0' && c <= '9', n = n * 10 + static_cast<unsigned>(c - '0');
      if (ok && n <= 255) return *p = static_cast<uint8_t>(n), "";
      return std::string(f.name) + " must be a number from 0 to 255, not " + Quoted(value) + ".";
    }
    case Kind::Choice:
      for (const char* c : f.choices) {
        if (c == nullptr || up != c) continue;
        p[0] = static_cast<uint8_t>(up.size());
        std::memcpy(p + 1, up.data(), up.size());
        return "";
      }
      return std::string(f.name) + " must be " +
             (f.choices[2] != nullptr ? std::string(f.choices[0]) + ", " + f.choices[1] + " or " + f.choices[2]
                                      : std::string(f.choices[0]) + " or " + f.choices[1]) +
             ", not " + Quoted(value) + ".";
    case Kind::Text: {
      std::string cp437;
      size_t n = 0;
      if (!Utf8ToCp437(value, &cp437, &n))
        return std::string(f.name) + " holds a character that cannot be stored: " + Quoted(value) + ".";
      if (n > f.capacity)
        return std::string(f.name) + " takes at most " + std::to_string(f.capacity) + " characters, not " +
               std::to_string(n) + ".";
      p[0] = static_cast<uint8_t>(n);
      std::memcpy(p + 1, cp437.data(), n);
      return "";
    }
  }
  return "";
}

std::string Shown(const SettingsBlock& s, const Field& f) {
  const uint8_t* p = FieldBytes(s, f);
  switch (f.kind) {
    case Kind::Day:
      return *p < 7 ? kDays[*p] : std::to_string(*p);
    case Kind::Switch:
      return *p != 0 ? "yes" : "no";
    case Kind::Number:
      return std::to_string(*p);
    case Kind::Text:
    case Kind::Choice: {
      size_t n = p[0] > f.capacity ? f.capacity : p[0];
      return plat::Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(p + 1), n));
    }
  }
  return "";
}

// A DOS packed date-time: high word (year - 1980) * 512 + month * 32 + day.
std::string DateShown(int32_t stamp) {
  if (stamp == 0) return "never";
  auto date = static_cast<uint32_t>(stamp) >> 16;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
  return buf;
}

std::string AssignDate(StoredAreaBlock& area, std::string_view value) {
  if (Upper(value) == "NEVER") return area.LastRunDate.set(0), "";
  unsigned y = 0, m = 0, d = 0;
  bool ok = value.size() == 10 && value[4] == '-' && value[7] == '-';
  for (size_t i = 0; ok && i < 10; ++i) {
    if (i == 4 || i == 7) continue;
    ok = value[i] >= '0' && value[i] <= '9';
    unsigned digit = static_cast<unsigned>(value[i] - '0');
    (i < 4 ? y : i < 7 ? m : d) = (i < 4 ? y : i < 7 ? m : d) * 10 + digit;
  }
  static constexpr unsigned kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  ok = ok && y >= 1980 && y <= 2107 && m >= 1 && m <= 12 && d >= 1 && d <= kDaysIn[m - 1] &&
       !(m == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)));
  if (!ok) return "LastRunDate must be a date YYYY-MM-DD or never, not " + Quoted(value) + ".";
  area.LastRunDate.set(PackStamp(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)));
  return "";
}

}  // namespace

std::optional<SettingPlace> FindSetting(std::string_view name) {
  for (const Field& f : kFields) {
    if (name != f.name) continue;
    bool text = f.kind == Kind::Text || f.kind == Kind::Choice;
    return SettingPlace{f.offset, text ? f.capacity : 0};
  }
  return std::nullopt;
}

std::vector<std::string> SettingsLines(const StoredAreaBlock& area) {
  std::vector<std::string> lines;
  for (const Field& f : kFields) lines.push_back(std::string(f.name) + "=" + Shown(area.Settings, f));
  lines.push_back("LastRunDate=" + DateShown(area.LastRunDate.get()));
  return lines;
}

std::string ApplySettings(StoredAreaBlock& area, const std::vector<std::string>& assignments) {
  StoredAreaBlock next = area;
  for (const std::string& a : assignments) {
    auto eq = a.find('=');
    if (eq == std::string::npos) return "expected Name=Value, not " + Quoted(a) + ".";
    std::string_view name(a.data(), eq), value(a.data() + eq + 1, a.size() - eq - 1);
    std::string why;
    if (name == "LastRunDate") {
      why = AssignDate(next, value);
    } else {
      const Field* field = nullptr;
      for (const Field& f : kFields)
        if (name == f.name) field = &f;
      if (field == nullptr) return "unknown setting " + Quoted(name) + ".";
      why = Assign(next.Settings, *field, value);
    }
    if (!why.empty()) return why;
  }
  const SettingsBlock& s = next.Settings;
  if ((s.ShowUploaders != 0) + (s.ShowDownloaders != 0) + (s.ShowBoth != 0) != 1)
    return "exactly one of ShowUploaders, ShowDownloaders and ShowBoth must be yes.";
  area = next;
  return "";
}

}  // namespace lumi
