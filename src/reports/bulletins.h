// The two bulletin files that the host shows to its callers: lumitor.ans and lumitor.asc.
#pragma once

#include <string>
#include <vector>

namespace lumi {

// Which ranking blocks a plain top list holds, and whether it shows the week totals.
struct PlainLayout {
  bool both;         // uploaders and downloaders side by side
  bool uploaders;    // uploaders with their locations
  bool downloaders;  // downloaders with their locations
  bool totals;
};

// The lines of the plain top list, the form feed line first: lumitor.asc, and without its first
// line the weekly top message.
std::vector<std::string> PlainLines(const PlainLayout& layout);

void WriteBulletins();

}  // namespace lumi
