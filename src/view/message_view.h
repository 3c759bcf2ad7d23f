// A conference's message base read back for lumitor-view: every whole header of headers.dat, the
// whole lines of msgtext.dat, and what of them is damaged. The readers work through the Env in use,
// in the host's own layout (msgbase/message_base.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/message_base.h"

namespace view {

struct MessageBase {
  std::string headers_path;  // host paths, as the writer finds them
  std::string text_path;
  std::vector<lumi::MessageHeader> headers;  // the whole ones, oldest first
  uint64_t headers_bytes = 0;                // the size of headers.dat
  std::string text;                          // msgtext.dat, whole and torn records alike
  bool text_readable = true;
  int text_error = 0;  // the DOS code when msgtext.dat cannot be read
  uint64_t TextRecords() const { return text.size() / lumi::kMessageLineSize; }
};

// The host folder of a conference, as lumitor resolves express.cf0's DOS path; nullopt with the
// reason as one line in *error.
std::optional<std::string> ConferenceFolder(uint8_t conference, std::string* error);
// Reads both files of the base in the conference folder. false with one line in *error when
// headers.dat cannot be read; a msgtext.dat that cannot be read is damage, not an error.
bool ReadMessageBase(const std::string& folder, MessageBase* base, std::string* error);

// The text of message n (from 1): its lines, from its TextStart to its TextEnd as far as whole
// records of msgtext.dat reach, CP437.
std::vector<std::string> MessageLines(const MessageBase& base, size_t n);
// One line for message n when its text lies wholly or partly outside msgtext.dat, saying where it
// stops; empty when its text is all there.
std::string TextDamage(const MessageBase& base, size_t n);
// The lines that say where the files themselves stop: a torn last header, a torn last text line,
// a msgtext.dat that cannot be read.
std::vector<std::string> FileDamage(const MessageBase& base);

// The listing, UTF-8: a title line, one line per message (number, from, to, subject, date,
// private), then the damage.
std::string ListMessages(const MessageBase& base, int conference);
// One message, UTF-8: its header lines, a blank line, its text, then the damage.
std::string ShowMessage(const MessageBase& base, int conference, size_t n);

}  // namespace view
