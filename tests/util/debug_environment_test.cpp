/*
 * Pins down when a value asks for the debugger: one of its tokens, each closed by ';', must be
 * exactly "debugger", with case and spaces counting.
 */
#include "util/debug_environment.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugValueAsksForDebugger, OnlyAClosedExactTokenCounts) {
  struct Case {
    const char* value;
    bool asks;
  };
  // Position matters only through the closing ';': "debugger;verbose" asks, "verbose;debugger"
  // does not.
  const Case cases[] = {
      {nullptr, false},
      {"", false},
      {"debugger", false},  // the text after the last ';' is no token
      {"debugger;", true},
      {"verbose;net;debugger;", true},
      {"debugger;verbose", true},
      {";;debugger;", true},
      {"Debugger;", false},
      {"debugger ;", false},
      {" debugger;", false},
      {"debuggerx;", false},
      {"verbose;net;", false},
      {"verbose;debugger", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kemo::util::debugValueAsksForDebugger(c.value), c.asks) << (c.value ? c.value : "(null)");
  }
}

}  // namespace
