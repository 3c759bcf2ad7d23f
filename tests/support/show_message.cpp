// Prints the last messages of a conference of a message base, read back from its files:
//   show_message FOLDER [COUNT]
// FOLDER is the conference's folder (the one that holds msgbase/); COUNT messages, the newest last
// (default 1). Exit code 1 when the folder holds no message base.
#include <cstdio>
#include <exception>
#include <string>

#include "message_reader.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: show_message FOLDER [COUNT]\n");
    return 2;
  }
  try {
    size_t count = argc == 3 ? std::stoul(argv[2]) : 1;
    auto messages = fixture::ReadMessages(argv[1]);
    size_t first = messages.size() > count ? messages.size() - count : 0;
    for (size_t i = first; i < messages.size(); ++i) {
      if (i > first) std::fputs("\n", stdout);
      std::fputs(fixture::FormatMessage(messages[i]).c_str(), stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "show_message: %s\n", e.what());
    return 1;
  }
  return 0;
}
