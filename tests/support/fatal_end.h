// The exit code of a step that may end the program through its one fatal path, for unit tests on
// the fake platform, where that end is an exception.
#pragma once

#include <concepts>

#include "exit_code.h"
#include "os/env.h"

namespace fixture {

// Runs `step`; the code the program ends with, or -1 when the step returns.
template <typename Step>
  requires std::invocable<Step&>
int ExitCodeOf(Step&& step) {
  try {
    step();
  } catch (const plat::FatalExit& e) {
    return e.code;
  }
  return -1;
}

}  // namespace fixture
