// A fault-injecting Env in front of a test's own for the length of a scope: it is the current Env
// from its construction on, and the wrapped one is current again when it goes.
#pragma once

#include "os/env.h"
#include "os/fault_env.h"

namespace fixture {

class ScopedFaults : public plat::FaultEnv {
 public:
  explicit ScopedFaults(plat::Env& inner) : plat::FaultEnv(inner), inner_(inner) { plat::SetEnv(this); }
  ~ScopedFaults() override { plat::SetEnv(&inner_); }
  ScopedFaults(const ScopedFaults&) = delete;
  ScopedFaults& operator=(const ScopedFaults&) = delete;

 private:
  plat::Env& inner_;
};

}  // namespace fixture
