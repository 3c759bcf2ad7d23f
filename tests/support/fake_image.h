// A stand-in for the program's own executable in the fake Env: a few KiB of pattern bytes with the
// stored area's current bytes at a fixed offset, as the linker would have placed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/fake_env.h"

namespace fixture {

inline constexpr size_t kImageAreaOffset = 1024;

// Fills env.image and points it at lumi::StoredArea.
void InstallFakeImage(plat::FakeEnv& env);
// The stored area of a run that does everything the host sees: the defaults, run on Tuesday,
// quietly, with the weekly message into conference 2, the reward of one upload, and the winner
// message into `winner_conference`.
void UseEveryPostAndTheReward(uint8_t winner_conference = 2);
// The image bytes as a string, for comparing.
std::string ImageBytes(const plat::FakeEnv& env);

}  // namespace fixture
