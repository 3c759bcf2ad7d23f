/*
 * Prints "ok", or the code followed by any cause after a colon.
 */
#include "os/status.h"

#include <ostream>

namespace plat {

void PrintTo(const Status& s, std::ostream* os) {
  if (s.ok()) {
    *os << "ok";
    return;
  }
  *os << "code " << s.code();
  if (!s.cause().empty()) *os << ": " << s.cause();
}

}  // namespace plat
