// Turns the bytes that a terminal sends for key presses into the keys of the PC keyboard: one
// code page 437 character, or a zero followed by the BIOS scan code for cursor and function keys.
#pragma once

#include <deque>
#include <string>

namespace plat {

class KeyDecoder {
 public:
  // One byte from the terminal.
  void Feed(unsigned char byte);
  // No further byte came within the wait: a lone ESC is the ESC key, an unfinished sequence or
  // character is dropped.
  void Timeout();
  // Bytes are held that may still become a key (an ESC, a sequence or a character begun).
  bool Pending() const { return !held_.empty(); }
  bool HasKey() const { return !keys_.empty(); }
  // The next key byte; call only when HasKey().
  int Next();

 private:
  void Decode();
  void Emit(int key) { keys_.push_back(key); }
  void EmitExtended(int scan) {
    keys_.push_back(0);
    keys_.push_back(scan);
  }

  std::string held_;
  std::deque<int> keys_;
};

// The scan code for a finished escape sequence (without its ESC), or -1 when it stands for no key
// of the PC keyboard. Exposed for tests.
int ScanCodeOfSequence(const std::string& seq);

}  // namespace plat
