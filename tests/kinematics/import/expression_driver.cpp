// Reads one expression per line from standard input and answers one line per
// expression: "ok <16 hex digits of the double's bits>" or "err <message>".
// The Python oracle beside it drives this program.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "kinematics/import/expression.h"

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      const double value = kemo::kinematics::import::evaluateExpression(line);
      uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      std::printf("ok %016" PRIx64 "\n", bits);
    } catch (const std::exception& e) {
      std::printf("err %s\n", e.what());
    }
  }
  return 0;
}
