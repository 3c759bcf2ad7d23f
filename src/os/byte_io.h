// The little-endian records of lumitor's own files (the journal, the history's undo): numbers of
// 8, 32 and 64 bits, and texts of up to 65,535 bytes behind their 16-bit length.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

struct ByteWriter {
  std::string b;
  void U8(uint8_t v) { b.push_back(static_cast<char>(v)); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  // A longer text is cut to what its length can say.
  void Str(std::string_view s) {
    s = s.substr(0, 0xFFFF);
    U8(static_cast<uint8_t>(s.size()));
    U8(static_cast<uint8_t>(s.size() >> 8));
    b.append(s);
  }
};

// Every read past the end marks the reader bad and reads as zero (or the empty text), so that a
// record is checked once, at its end.
struct ByteReader {
  std::string_view b;
  size_t at = 0;
  bool ok = true;
  bool Has(size_t n) { return ok = ok && at <= b.size() && b.size() - at >= n; }
  uint8_t U8() { return Has(1) ? static_cast<uint8_t>(b[at++]) : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{U8()} << (8 * i);
    return v;
  }
  uint64_t U64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{U8()} << (8 * i);
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  std::string Str() {
    size_t n = U8();
    n |= size_t{U8()} << 8;
    if (!Has(n)) return {};
    std::string s(b.substr(at, n));
    at += n;
    return s;
  }
};

}  // namespace plat
