// A stand-in for the program's own executable in the fake Env: a few KiB of pattern bytes with the
// stored area's current bytes at a fixed offset, as the linker would have placed them.
#pragma once

#include <cstddef>
#include <string>

#include "os/fake_env.h"

namespace fixture {

inline constexpr size_t kImageAreaOffset = 1024;

// Fills env.image and points it at lumi::StoredArea.
void InstallFakeImage(plat::FakeEnv& env);
// The image bytes as a string, for comparing.
std::string ImageBytes(const plat::FakeEnv& env);

}  // namespace fixture
