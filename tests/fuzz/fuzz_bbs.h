// What the fuzz targets share: a small BBS in the fake Env, and a forced weekly run on it after one
// of its files was replaced by the fuzzer's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/fake_env.h"

namespace fuzz {

// The files of the BBS, by path in the fake Env's current folder.
struct BbsFiles {
  std::string users, express, leechers, headers, msgtext;
};
BbsFiles SampleFiles();

// Builds the BBS from `files` in a fresh fake Env, lets `change` adjust it, and runs lumitor with
// `args` on it from the built-in settings (after `settings` changed them, when given).
void RunOn(const BbsFiles& files, const std::vector<std::string>& args,
           const std::function<void(plat::FakeEnv&)>& change = {}, const std::function<void()>& settings = {});

std::string Bytes(const uint8_t* data, size_t size);

}  // namespace fuzz
