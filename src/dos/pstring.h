// Length-prefixed strings and little-endian numbers as the host and the settings block store them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace plat {

// A string of N: one length byte and N character bytes (code page 437), N + 1 bytes in all.
// Assigning a longer text keeps its first N characters; a length byte above N reads as N, so a
// damaged length never reads past the field.
template <std::size_t N>
struct PString {
  static_assert(N <= 255);
  std::uint8_t len;
  char chars[N];

  constexpr std::size_t size() const { return len > N ? N : len; }
  std::string_view view() const { return std::string_view(chars, size()); }
  std::string str() const { return std::string(view()); }
  PString& operator=(std::string_view text) {
    std::size_t n = std::min(text.size(), N);
    std::memmove(chars, text.data(), n);  // the text may be a part of this string
    len = static_cast<std::uint8_t>(n);
    return *this;
  }
  bool operator==(std::string_view text) const { return view() == text; }
};

template <std::size_t N>
constexpr PString<N> MakePString(std::string_view text) {
  PString<N> s{};
  std::size_t n = text.size() < N ? text.size() : N;
  s.len = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) s.chars[i] = text[i];
  return s;
}

inline std::int32_t GetLE32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
inline void SetLE32(std::uint8_t* p, std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
  p[2] = static_cast<std::uint8_t>(u >> 16);
  p[3] = static_cast<std::uint8_t>(u >> 24);
}
inline std::uint16_t GetLE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// A 32-bit little-endian number that may sit at any byte offset.
struct Le32 {
  std::uint8_t b[4];
  std::int32_t get() const { return GetLE32(b); }
  void set(std::int32_t v) { SetLE32(b, v); }
};

// A length-prefixed text inside a host record: capacity N at byte offset `off`.
inline std::string_view FieldText(const std::uint8_t* rec, std::size_t off, std::size_t cap) {
  std::size_t n = std::min<std::size_t>(rec[off], cap);
  return std::string_view(reinterpret_cast<const char*>(rec + off + 1), n);
}
// Writes the length byte and the characters only; the bytes behind the text stay as they were.
inline void SetFieldText(std::uint8_t* rec, std::size_t off, std::size_t cap, std::string_view text) {
  std::size_t n = std::min(text.size(), cap);
  rec[off] = static_cast<std::uint8_t>(n);
  std::memcpy(rec + off + 1, text.data(), n);
}

}  // namespace plat
