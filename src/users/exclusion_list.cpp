#include "users/exclusion_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "console/io_errors.h"
#include "dos/dos.h"
#include "os/env.h"
#include "term/text.h"
#include "users/user_file.h"

namespace lumi {

namespace {

// UpCaseChar of every character, looked up.
const std::array<char, 256>& UpCaseTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (size_t c = 0; c < t.size(); ++c) t[c] = plat::UpCaseChar(static_cast<char>(c));
    return t;
  }();
  return table;
}

// UpCaseChar on every character of a text, eight at a time, since a list of millions of lines is
// upper-cased: eight characters below 128 have a to z turned to A to Z all at once; a group with
// any other character in it is looked up character by character.
void UpCase(std::string& text) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  const std::array<char, 256>& table = UpCaseTable();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if ((w & (0x80 * kOnes)) != 0) {
      for (size_t k = i; k < i + 8; ++k) text[k] = table[static_cast<unsigned char>(text[k])];
      continue;
    }
    // The top bit of a byte of from_a is set when the byte is 'a' or above, of past_z when it is
    // above 'z'; no byte below 128 carries into the next.
    const uint64_t from_a = w + (0x80 - 'a') * kOnes;
    const uint64_t past_z = w + (0x80 - 'z' - 1) * kOnes;
    w ^= ((from_a ^ past_z) & (0x80 * kOnes)) >> 2;
    std::memcpy(text.data() + i, &w, 8);
  }
  for (; i < text.size(); ++i) text[i] = table[static_cast<unsigned char>(text[i])];
}

// A hash of a name, eight characters at a time; the last few are gathered one by one.
uint64_t NameHash(std::string_view name) {
  const char* p = name.data();
  uint64_t h = 0x9e3779b97f4a7c15 * (name.size() + 1);
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xbf58476d1ce4e5b9;
    h ^= h >> 29;
  }
  uint64_t w = 0;
  for (size_t k = name.size(); k > i; --k) w = (w << 8) | static_cast<unsigned char>(p[k - 1]);
  h = (h ^ w) * 0x94d049bb133111eb;
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9;
  return h ^ (h >> 29);
}

// The sieve looks at a line as it lies in the file: the bytes before its line feed, a CR that
// ends it included (the raw line), and keeps of them their number and the last eight, each
// character as Fold sees it. A name is sifted in as the two raw lines that can list it: itself
// and itself with a CR behind. So a line that lists a name has a key that the name put into the
// sieve, and a long list is mostly passed over by a few instructions a line, read where it lies.

// A character as the sieve sees it, eight at a time: the same for a character and its UpCaseChar.
// a to z lose their case bit (and so does every other character below 128, which only makes
// more of them look alike); every character from 128 on looks like every other, since å, ä and
// ö fold onto Å, Ä and Ö.
inline uint64_t Fold(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  if (const uint64_t high = w & (0x80 * kOnes); high != 0) [[unlikely]]
    w &= ~(high - (high >> 7));
  return w & ~(0x20 * kOnes);
}

// The key of a raw line of `length` bytes whose last eight bytes are the word `last`, copied into
// it as they lie (a shorter line: its bytes, the last one highest, in the word's top bytes).
inline uint64_t RawKey(uint64_t last, size_t length) { return (Fold(last) ^ length) * 0x9e3779b97f4a7c15; }

// The same from the raw line's bytes.
uint64_t RawKey(std::string_view raw) {
  uint64_t last = 0;
  if (raw.size() >= 8) {
    std::memcpy(&last, raw.data() + raw.size() - 8, 8);
  } else {
    for (char c : raw) last = (last >> 8) | (uint64_t{static_cast<unsigned char>(c)} << 56);
  }
  return RawKey(last, raw.size());
}

// The sieve's bits, a blocked filter: a key sets two bits of one 64-bit word, the word chosen by
// its top bits and the two bits by bits in its middle. A line whose two bits are not both set
// lists nobody.
struct SieveBits {
  const uint64_t* words;
  int shift;  // 64 less the number of bits that choose the word
  static uint64_t Pair(uint64_t key) { return (uint64_t{1} << ((key >> 20) & 63)) | (uint64_t{1} << ((key >> 26) & 63)); }
  bool Holds(uint64_t key) const {
    const uint64_t pair = Pair(key);
    return (words[key >> shift] & pair) == pair;
  }
};

// Names of up to 30 characters, upper-cased, each kept once and each with a mark.
//
// The names lie one after another in `arena`. A slot of the open-addressing table is 0 when free;
// otherwise its low 45 bits hold (offset << 5 | length) + 1 of one name, the next 18 bits the top
// bits of the name's hash, so that a probe compares names only when those agree, and the top bit
// the mark. The table is kept at most half full, so a look-up ends at a free slot after a few
// steps. Millions of names thus cost the names and 16 bytes for each; a set of strings would cost
// a node and often an allocation of its own for each.
class NameSet {
 public:
  static constexpr size_t kLongest = 30;

  bool Contains(std::string_view name) const { return Find(name) != kNone; }
  bool Marked(std::string_view name) const {
    size_t i = Find(name);
    return i != kNone && (slots_[i] & kMark) != 0;
  }
  void Mark(std::string_view name) {
    if (size_t i = Find(name); i != kNone) slots_[i] |= kMark;
  }
  void ClearMarks() {
    for (uint64_t& slot : slots_) slot &= ~kMark;
  }
  // Whether a name of this length is in the set: a line of any other length is passed over unread.
  bool HasLength(size_t length) const { return length <= kLongest && ((lengths_ >> length) & 1) != 0; }
  // False when no name of the set upper-cases from this text: a line of a long list that names
  // nobody is mostly passed over by two bits of the sieve, before it is upper-cased and looked up.
  bool MayHold(std::string_view text) const { return HasLength(text.size()) && TheSieve().Holds(RawKey(text)); }

  // The sieve as a plain value, for a loop over millions of lines to keep at hand; valid until the
  // next Insert. An empty set's sieve holds nothing.
  SieveBits TheSieve() const {
    static constexpr uint64_t kNothing[2] = {0, 0};
    if (sieve_.empty()) return {kNothing, 63};
    return {sieve_.data(), 64 - std::countr_zero(sieve_.size())};
  }

  void Insert(std::string_view name, bool mark) {
    if (name.size() > kLongest) return;
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const uint64_t hash = Hash(name);
    size_t i = hash & Mask();
    for (; slots_[i] != 0; i = (i + 1) & Mask()) {
      if (Tag(slots_[i]) == Tag(hash) && At(slots_[i]) == name) {
        if (mark) slots_[i] |= kMark;
        return;
      }
    }
    slots_[i] = (mark ? kMark : 0) | (Tag(hash) << kTagShift) | (((uint64_t{arena_.size()} << 5) | name.size()) + 1);
    arena_.append(name);
    Sift(name);
    lengths_ |= uint32_t{1} << name.size();
    ++count_;
  }

 private:
  static constexpr int kTagShift = 45;
  static constexpr uint64_t kMark = uint64_t{1} << 63;
  static constexpr uint64_t kTagBits = (uint64_t{1} << 18) - 1;
  static constexpr size_t kNone = ~size_t{0};
  static uint64_t Hash(std::string_view name) { return NameHash(name); }
  static uint64_t Tag(uint64_t bits) { return (bits >> kTagShift) & kTagBits; }
  size_t Mask() const { return slots_.size() - 1; }
  std::string_view At(uint64_t slot) const {
    const uint64_t place = (slot & ((uint64_t{1} << kTagShift) - 1)) - 1;
    return std::string_view(arena_).substr(static_cast<size_t>(place >> 5), static_cast<size_t>(place & 31));
  }
  size_t Find(std::string_view name) const {
    if (!HasLength(name.size()) || slots_.empty()) return kNone;
    const uint64_t hash = Hash(name);
    for (size_t i = hash & Mask();; i = (i + 1) & Mask()) {
      if (slots_[i] == 0) return kNone;
      if (Tag(slots_[i]) == Tag(hash) && At(slots_[i]) == name) return i;
    }
  }
  // A name goes into the sieve as both raw lines that list it: itself, and itself and a CR.
  void Sift(std::string_view name) {
    char raw[kLongest + 1];
    std::memcpy(raw, name.data(), name.size());
    raw[name.size()] = '\r';
    const SieveBits bits = TheSieve();
    for (size_t length : {name.size(), name.size() + 1}) {
      const uint64_t key = RawKey(std::string_view(raw, length));
      sieve_[key >> bits.shift] |= SieveBits::Pair(key);
    }
  }
  // The table grows by doubling, and the sieve with it: sixteen bits for each slot, at least 32
  // for each name, so that about one line in 150 that names nobody passes it.
  void Grow() {
    std::vector<uint64_t> old(std::max<size_t>(64, slots_.size() * 2), 0);
    old.swap(slots_);
    sieve_.assign(slots_.size() / 4, 0);
    for (uint64_t slot : old) {
      if (slot == 0) continue;
      size_t i = Hash(At(slot)) & Mask();
      while (slots_[i] != 0) i = (i + 1) & Mask();
      slots_[i] = slot;
      Sift(At(slot));
    }
  }

  std::string arena_;
  std::vector<uint64_t> slots_;
  std::vector<uint64_t> sieve_;  // the bits of each name's keys: a power of two of words
  size_t count_ = 0;
  uint32_t lengths_ = 0;  // bit n: a name of n characters is in the set
};

// The lines of a run (whole lines, each ended by its line feed) that the sieve lets through, as
// (offset, raw length) pairs. The line ends are found 64 bytes at a time and their places written
// out a batch at a time; only then are the lines' keys taken, in a loop of a few instructions a
// line whose branches only the rare lines take (shorter than eight bytes, or let through), so that
// many lines are in flight at once.
using Passed = std::vector<std::pair<size_t, size_t>>;

// Writes the places of the set bits of `bits` plus `at` to `out`, answers how many. The first
// four are written whatever their number, so that a block of up to four line ends costs no branch
// that depends on it: `out` has room for 64.
template <bool kPopCount>
[[gnu::always_inline]] inline size_t Flatten(uint64_t bits, uint32_t at, uint32_t* out) {
  constexpr uint64_t kTop = uint64_t{1} << 63;  // spares the count of trailing zeros a zero
  size_t count = 0;
  if constexpr (kPopCount) count = static_cast<size_t>(__builtin_popcountll(bits));
  for (size_t k = 0; k < 4; ++k) {
    out[k] = at + static_cast<uint32_t>(__builtin_ctzll(bits | kTop));
    if constexpr (!kPopCount) count += bits != 0;
    bits &= bits - 1;
  }
  if constexpr (kPopCount) {
    if (count <= 4) return count;
    count = 4;
  }
  for (; bits != 0; bits &= bits - 1) out[count++] = at + static_cast<uint32_t>(__builtin_ctzll(bits));
  return count;
}

template <class Feeds>
[[gnu::always_inline]] inline void SieveRun(SieveBits sieve, std::string_view buffer, size_t begin, size_t end,
                                            Passed& passed) {
  const char* const base = buffer.data();
  constexpr size_t kBatch = 512;        // line ends a batch, 2 KiB of them
  constexpr size_t kBatchBytes = 1 << 20;  // so that a place in a batch fits 32 bits
  uint32_t ends[kBatch + 64];
  size_t start = begin;  // of the next line
  for (size_t first = begin; first < end;) {
    const size_t stop = std::min(end, first + kBatchBytes);
    size_t n = 0, block = first;
    for (; block < stop && n < kBatch; block += 64) {
      uint64_t bits;
      if (block + 64 <= stop) {
        bits = Feeds::Find(base + block);
      } else {
        alignas(32) char tail[64] = {};
        std::memcpy(tail, base + block, stop - block);
        bits = Feeds::Find(tail);
      }
      n += Flatten<Feeds::kPopCount>(bits, static_cast<uint32_t>(block - first), ends + n);
    }
    for (size_t i = 0; i < n; ++i) {
      const size_t lf = first + ends[i], at = start, length = lf - start;
      start = lf + 1;
      if (length < 8) [[unlikely]] {
        if (sieve.Holds(RawKey(std::string_view(base + at, length)))) passed.emplace_back(at, length);
        continue;
      }
      uint64_t last;
      std::memcpy(&last, base + lf - 8, 8);
      if (sieve.Holds(RawKey(last, length))) [[unlikely]]
        passed.emplace_back(at, length);
    }
    first = block;
  }
}

struct NarrowFeeds {
  static constexpr bool kPopCount = false;
  static uint64_t Find(const char* p) { return plat::detail::LineFeeds64(p); }
};
void SieveRunNarrow(SieveBits sieve, std::string_view buffer, size_t begin, size_t end, Passed& passed) {
  SieveRun<NarrowFeeds>(sieve, buffer, begin, end, passed);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with 32-byte comparisons and the bit instructions of the processors that have them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
struct WideFeeds {
  static constexpr bool kPopCount = true;
  static uint64_t Find(const char* p) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const auto low = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), lf)));
    const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), lf)));
    return low | (uint64_t{high} << 32);
  }
};
void SieveRunWide(SieveBits sieve, std::string_view buffer, size_t begin, size_t end, Passed& passed) {
  SieveRun<WideFeeds>(sieve, buffer, begin, end, passed);
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
bool CanRunWide() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}
#else
void SieveRunWide(SieveBits sieve, std::string_view buffer, size_t begin, size_t end, Passed& passed) {
  SieveRunNarrow(sieve, buffer, begin, end, passed);
}
bool CanRunWide() { return false; }
#endif

}  // namespace

// What the list says, as it was read through to its end, with the stamp of the last read into the
// file's buffer: as long as the file was not read again (nor opened anew), the marks are the file's.
//
// With the names foretold (the users', told by the ranking before it asks), the set holds those
// names and the list marks the ones it lists: memory grows with the users, never with the list. A
// caller that foretold nothing gets the list itself learnt, every name of it marked.
struct LeecherNames {
  bool foretold = false;
  uint64_t fill = 0;
  NameSet names;
};

namespace {

// The name as it is compared: its first 30 characters, upper-cased. Asked once for every user, so
// the text is made in the same buffer each time.
std::string_view Folded(std::string& folded, std::string_view name) {
  folded.assign(name.substr(0, NameSet::kLongest));
  UpCase(folded);
  return folded;
}

// Reads the whole list in the file's large pieces, each line as a look-up of the list would see
// it: its first 255 characters, upper-cased. The first line is read before the end is tested, so
// an empty file lists the empty name. Only lines of up to 30 characters can list anyone, because a
// name is cut to 30 before it is compared.
void ReadLeechers(LeecherNames& known, plat::TextFile& f, ListScan scan) {
  known.fill = 0;
  if (known.foretold) {
    known.names.ClearMarks();
  } else {
    known.names = NameSet{};
  }
  Must(plat::RewindText(f));
  std::string line;
  // A failed read is no end of the file: it ends the program.
  if (known.foretold) {
    const auto mark = [&known, &line](std::string_view view) {
      if (view.size() > NameSet::kLongest) return;
      line.assign(view);
      UpCase(line);
      known.names.Mark(line);
    };
    const auto sieve_run = scan == ListScan::Best && CanRunWide() ? SieveRunWide : SieveRunNarrow;
    const SieveBits sieve = known.names.TheSieve();
    Passed passed;
    Must(plat::EachLineRun(
        f,
        [&](std::string_view buffer, size_t begin, size_t end) {
          passed.clear();
          sieve_run(sieve, buffer, begin, end, passed);
          for (auto [at, length] : passed) {
            if (length > 0 && buffer[at + length - 1] == '\r') --length;
            mark(buffer.substr(at, length));
          }
        },
        mark));
  } else {
    Must(plat::EachLineView(f, [&known, &line](std::string_view view) {
      if (view.size() > NameSet::kLongest) return;
      line.assign(view);
      UpCase(line);
      known.names.Insert(line, true);
    }));
  }
  known.fill = f.fill;
}

}  // namespace

ExclusionList::ExclusionList() : known_(std::make_unique<LeecherNames>()) {}

// Quietly: an end that unwinds through here leaves no pending result behind for its undo.
ExclusionList::~ExclusionList() { plat::CloseQuietly(LeechersFile); }

void ExclusionList::ForetellLeecherLookUps() {
  *known_ = LeecherNames{};
  known_->foretold = LeechersOpen;
}

void ExclusionList::ForetellLeecherLookUps(uint64_t most) {
  LeecherNames& known = *known_;
  ForetellLeecherLookUps();
  // A list of fewer bytes than two for each name is learnt: it costs less than the names would.
  uint64_t size = 0;
  if (known.foretold && plat::TheEnv().Size(LeechersFile.handle, &size) == plat::kOk && size / 2 <= most)
    known.foretold = false;
}

void ExclusionList::ForetellLeecherLookUp(std::string_view name) {
  if (known_->foretold) known_->names.Insert(Folded(folded_, name), false);
}

bool ExclusionList::IsLeecher(std::string_view name) {
  if (!LeechersOpen) return false;
  LeecherNames& known = *known_;
  plat::TextFile& f = LeechersFile;
  bool stale = f.fill == 0 || f.fill != known.fill || !f.eof;
  // A name that no line learnt can upper-case to is passed over by the sieve.
  if (!known.foretold && !stale && !known.names.MayHold(name.substr(0, NameSet::kLongest))) return false;
  std::string_view wanted = Folded(folded_, name);
  if (known.foretold && !known.names.Contains(wanted)) {
    // A name that was not foretold (a user the host added meanwhile) is added, and the list is
    // read through once more for it.
    known.names.Insert(wanted, false);
    stale = true;
  }
  if (stale) ReadLeechers(known, f, scan);
  return known.names.Marked(wanted);
}

void ExclusionList::ForgetLeechers() { *known_ = LeecherNames{}; }

}  // namespace lumi
