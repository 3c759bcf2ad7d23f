// A fake platform with a blank screen, default settings and a cleared run state.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dos/console.h"
#include "os/fake_env.h"
#include "settings/stored_area.h"

struct ScreenTest : ::testing::Test {
  plat::FakeEnv env;
  void SetUp() override {
    plat::SetEnv(&env);
    lumi::StoredArea = lumi::DefaultStoredArea;
  }
  void TearDown() override {
    plat::LeaveFullScreen();
    plat::SetEnv(nullptr);
  }
  // The screen as shown at each key read and pause.
  const plat::TextScreen& Frame(size_t i) const { return env.frames.at(i); }
  static std::string Row(int row) { return plat::ScreenRowText(plat::Screen(), row); }
  static uint8_t AttrAt(int col, int row) { return plat::Screen().at(col - 1, row - 1).attr; }
};
