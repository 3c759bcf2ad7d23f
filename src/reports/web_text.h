// Texts for the web page and the JSON file: whatever bytes a name holds come out as valid UTF-8,
// escaped for HTML or for a JSON string. Every byte of a sequence that is no Unicode scalar value
// (surrogates, overlong forms, past U+10FFFF, cut short) becomes a U+FFFD of its own, where the
// terminal shows \xNN; a literal EF BF BD is U+FFFD and stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumi {

std::string ValidUtf8(std::string_view text);
// & < > " ' as character references; controls (below 32 but tab and line ends, and 127) as U+FFFD.
std::string HtmlEscape(std::string_view text);
// The text in double quotes, with " \ and every control escaped.
std::string JsonString(std::string_view text);
// The same at the end of `out`.
void AppendJsonString(std::string& out, std::string_view text);
// Decimal digits in groups of three: 1,234,567.
std::string GroupedNumber(int64_t value);
// UTF-8 to code page 437 for the bulletins; a character that it lacks becomes '?'.
std::string Utf8ToCp437Lossy(std::string_view text);

}  // namespace lumi
