#pragma once

// For the few tests that reach into a simulated module in a way that cannot
// cross to a simulator process (simulator_process.h): a reply editor is a
// C++ callable. Under Wine their modules would run in the simulator
// process, so there they are skipped with the reason (and left out of the
// Windows stage, tests/labels.cmake).

#include <gtest/gtest.h>

#include "sim/simulator_process.h"

#define KEMO_SKIP_WHEN_MODULES_RUN_ELSEWHERE(reason)                                             \
  do {                                                                                           \
    if (::kemo::sim::usesSimulatorProcess()) {                                                   \
      GTEST_SKIP() << "the simulated modules run in a simulator process, and " << (reason);      \
    }                                                                                            \
  } while (false)
