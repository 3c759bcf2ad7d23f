#include "platform/console.h"

#include "platform/env.h"

namespace plat {

void Write(std::string_view cp437) { TheEnv().ConsoleWrite(cp437); }

void WriteLn(std::string_view cp437) {
  Env& env = TheEnv();
  env.ConsoleWrite(cp437);
  env.ConsoleWrite("\n");
}

void Delay(int ms) { TheEnv().Pause(ms); }

int ReadKey() { return TheEnv().ReadKey(); }

bool KeyPressed() { return TheEnv().KeyWaiting(); }

}  // namespace plat
