// How the project's own layers (the journal, the history, the settings files, the tool and the
// viewer) tell that something failed: the DOS code, as the host's procedures would have left it,
// and the cause in words for the sysop's line. The host's own procedures keep the pending I/O
// result of dos.h; a Status is given back, never left behind.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "os/env.h"

namespace plat {

class [[nodiscard]] Status {
 public:
  // Success: no code and no cause, and nothing allocated.
  Status() = default;
  // A failure with `code`; the cause may be empty when the code says all. A `code` of kOk with a
  // cause is no success: it is kept as kAccessDenied, a refusal.
  Status(int code, std::string cause) : code_(code), cause_(std::move(cause)) {
    if (code_ == kOk && !cause_.empty()) code_ = kAccessDenied;
  }
  // What a call that answers a DOS code answered: success for kOk.
  static Status Code(int code) { return Status(code, std::string()); }

  bool ok() const { return code_ == kOk; }
  explicit operator bool() const { return ok(); }
  int code() const { return code_; }
  const std::string& cause() const { return cause_; }

  // A Status equals a DOS code when it carries that code (success is kOk), and a text when its
  // cause is that text (success has none).
  friend bool operator==(const Status& s, int code) { return s.code_ == code; }
  friend bool operator==(const Status& s, std::string_view cause) { return s.cause_ == cause; }

 private:
  int code_ = kOk;
  std::string cause_;
};

// A failure that has no better code than its words: something found that may not be used.
inline Status Refused(std::string cause) { return Status(kAccessDenied, std::move(cause)); }

// For a test's failure messages: "ok", or the code and the cause.
void PrintTo(const Status& s, std::ostream* os);

}  // namespace plat
