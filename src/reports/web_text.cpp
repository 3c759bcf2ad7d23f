#include "reports/web_text.h"

#include <cstdio>

#include "term/cp437.h"
#include "term/text.h"

namespace lumi {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls `each(code_point, bytes)` for every character. Each byte of a sequence that decodes to no
// Unicode scalar value (a surrogate, an overlong form, a code point past U+10FFFF, a sequence cut
// short, a lone continuation byte) is one U+FFFD of its own; only a literal EF BF BD is U+FFFD
// itself. The one decoder is the platform's, as the terminal's \xNN escapes use it.
template <class Fn>
void ForEachCodePoint(std::string_view text, Fn each) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = plat::Utf8SequenceAt(text.substr(i));
    if (n == 0) {
      each(char32_t{0xFFFD}, kReplacement);
      ++i;
      continue;
    }
    const std::string_view bytes = text.substr(i, n);
    each(n == 1 ? static_cast<char32_t>(static_cast<unsigned char>(bytes[0])) : plat::Utf8CodePoint(bytes), bytes);
    i += n;
  }
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  ForEachCodePoint(text, [&](char32_t, std::string_view bytes) { out += bytes; });
  return out;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  ForEachCodePoint(text, [&](char32_t cp, std::string_view bytes) {
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if ((cp < 32 && cp != '\t' && cp != '\n' && cp != '\r') || (cp >= 0x7F && cp <= 0x9F))
          out += kReplacement;
        else
          out += bytes;
    }
  });
  return out;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // Printable ASCII but the two escaped: the bytes as they are (a name, almost always).
  bool plain = true;
  for (char c : text) plain = plain && c >= 32 && c < 127 && c != '"' && c != '\\';
  if (plain) {
    out += text;
    out += '"';
    return;
  }
  ForEachCodePoint(text, [&](char32_t cp, std::string_view bytes) {
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 32 || cp == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out += bytes;
    }
  });
  out += '"';
}

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

std::string GroupedNumber(int64_t value) {
  // Negating in unsigned arithmetic keeps the lowest int64_t value defined, as its magnitude
  // doesn't fit the signed type.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234567 the commas go in at i = 1 and i = 4, where 6 and 3 digits are left.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return value < 0 ? "-" + out : out;
}

std::string Utf8ToCp437Lossy(std::string_view text) {
  std::string out;
  ForEachCodePoint(text, [&](char32_t cp, std::string_view) {
    int code = plat::UnicodeToCp437(cp);
    out += code < 0 ? '?' : static_cast<char>(code);
  });
  return out;
}

}  // namespace lumi
