/*
 * Walks text one UTF-8 character at a time and rewrites it for HTML, JSON or code page 437. The
 * text functions share ForEachCodePoint, which hands each character's code point and bytes to a
 * lambda that appends to the output. Broken input is settled there, so the escapers see only valid
 * characters or U+FFFD. GroupedNumber stands apart and formats integers.
 */
#include "reports/web_text.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/text.h"

namespace lumi {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Calls `each(code_point, bytes)` for every character; an invalid byte is U+FFFD of one byte.
template <class Fn>
void ForEachCodePoint(std::string_view text, Fn each) {
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : static_cast<size_t>(plat::Utf8Length(b));
    // The length check comes first, so a sequence cut off by the end of the text is refused before
    // its continuation bytes are read.
    bool ok = n != 0 && i + n <= text.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    char32_t cp = ok ? plat::Utf8CodePoint(text.substr(i, n)) : 0xFFFD;
    // Overlong forms, surrogates and code points beyond Unicode are no characters.
    if (ok && ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false, cp = 0xFFFD;
    // Only one byte is consumed after a failure, so E2 41 gives U+FFFD and then A, and the loop
    // moves on even when the length was 0.
    if (!ok) n = 1;
    each(cp, ok ? text.substr(i, n) : kReplacement);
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

std::string JsonString(std::string_view text) {
  std::string out = "\"";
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
  return out + "\"";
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
