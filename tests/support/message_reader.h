// Reading a conference's message base back, for tests and for show_message: the 154-byte headers of
// msgbase/headers.dat and the 81-byte lines of msgbase/msgtext.dat that each header points at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct PostedMessage {
  std::string to, from, subject, posted_at;
  bool is_private = false;
  int32_t text_start = 0, text_end = 0;
  std::string header;               // the 154 bytes
  std::vector<std::string> lines;   // records text_start to text_end - 1, CP437
};

// All messages of the conference folder (which holds msgbase/), oldest first. "msgbase",
// "headers.dat" and "msgtext.dat" are found whatever the case of their names. Throws
// std::runtime_error when headers.dat is missing.
std::vector<PostedMessage> ReadMessages(const std::string& conference_folder);

// A message as show_message prints it: a few header lines, then the text lines, in UTF-8.
std::string FormatMessage(const PostedMessage& m);

}  // namespace fixture
