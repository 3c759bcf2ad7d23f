#include "view/escaped.h"

#include "console/io_errors.h"
#include "platform/text.h"
#include "reports/web_text.h"
#include "view/folder_env.h"

namespace view {

std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    auto u = static_cast<unsigned char>(text[i]);
    size_t len = u < 0x80 ? 1 : static_cast<size_t>(plat::Utf8Length(u));
    bool valid = len >= 1 && i + len <= text.size();
    for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid && len > 1) {
      // No overlong form, no surrogate, nothing beyond U+10FFFF, and no C1 control (U+0080 to
      // U+009F: a CSI among them steers some terminals as ESC [ does).
      char32_t cp = plat::Utf8CodePoint(text.substr(i, len));
      constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= kLeast[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF) && cp > 0x9F;
    }
    if (valid && len == 1 && u >= 32 && u != 127) {
      out += text[i];
    } else if (valid && len > 1) {
      out.append(text.substr(i, len));
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
      len = 1;
    }
    i += len;
  }
  return out;
}

std::string CannotRead(const std::string& path, int code) {
  std::string why = code == kTooLarge ? "larger than the " + std::to_string(kLargestRead >> 20) + " MiB that lumitor-view reads"
                                      : std::string(lumi::IoErrorText(code));
  return "cannot read " + Escaped(path) + (why.empty() ? "" : ": " + why);
}

std::string TerminalJson(std::string_view text) {
  const std::string s = lumi::JsonString(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0u;
    if (static_cast<unsigned char>(s[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) {
      out += "\\u00";
      out += kHex[next >> 4];
      out += kHex[next & 15];
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace view
