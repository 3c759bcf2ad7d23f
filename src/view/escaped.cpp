#include "view/escaped.h"

#include "console/io_errors.h"
#include "term/text.h"
#include "reports/web_text.h"
#include "view/folder_env.h"

namespace view {

std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto u = static_cast<unsigned char>(text[i]);
    // The one decoder of the platform: no overlong form, no surrogate, nothing past U+10FFFF.
    size_t len = plat::Utf8SequenceAt(text.substr(i));
    // No C1 control either (U+0080 to U+009F: a CSI among them steers some terminals as ESC [ does).
    const bool valid = len > 1 ? plat::Utf8CodePoint(text.substr(i, len)) > 0x9F : len == 1 && u >= 32 && u != 127;
    if (valid) {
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
  // The shift by 20 turns bytes into whole MiB, rounding down.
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
