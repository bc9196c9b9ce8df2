// kemo-module-sim: serves simulated modules on 127.0.0.k:16665 until it is
// stopped (Ctrl-C, SIGTERM) or its time is up, so that programs built on
// libkemo can discover and drive modules without hardware.
//
//   kemo-module-sim [--count N] [--first K] [--any-block] [--family NAME]
//                   [--names A,B,...] [--control PORT] [--seconds S]
//
// Module i (0-based) listens on 127.0.0.(K+i):16665, answers with
// sender_id 0x5100+K+i, MAC 02:00:00:00:00:(K+i) and module address K+i, and
// the modules form one daisy chain in order. Names default to Module1,
// Module2, ...; --names gives them (and sets the count when --count is not
// given). With --any-block the modules go to 127.a.b.(K+i) instead, in a
// block of loopback addresses that no other program is using, picked for
// this run (the lines printed tell where). Replies go only to hosts on the
// loopback network.
//
// --control PORT also serves the control protocol (sim/control_protocol.h)
// on 127.0.0.1:PORT (0: any free port), and prints "control 127.0.0.1:P"
// once it listens: a test program that cannot bind module addresses itself
// (the Windows build under Wine) has its simulated modules and peers run
// here. Without --count or --names it then serves no modules of its own.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/control_server.h"
#include "sim/module_loop.h"
#include "util/mac_address.h"

namespace {

struct Options {
  int count = -1;
  int first = 1;
  bool anyBlock = false;
  int control = -1;  // port of the control protocol; -1: none
  std::string family = "SimFamily";
  std::vector<std::string> names;
  double seconds = 0;  // 0: until stopped
};

void usage(std::FILE* out) {
  std::fputs(
      "usage: kemo-module-sim [--count N] [--first K] [--any-block] [--family NAME] [--names A,B,...]\n"
      "                       [--control PORT] [--seconds S]\n"
      "Serves N simulated modules (default 3) on 127.0.0.K .. 127.0.0.(K+N-1), port 16665\n"
      "(--any-block: on 127.a.b.K .., in a block of addresses free for this run), until\n"
      "interrupted or for S seconds. --control also serves the control protocol for test\n"
      "programs on 127.0.0.1:PORT (0: any free port), with no modules of its own by default.\n",
      out);
}

std::vector<std::string> splitNames(const std::string& text) {
  std::vector<std::string> names;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    names.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return names;
    start = comma + 1;
  }
}

bool parseInt(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

bool parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      std::exit(0);
    }
    if (arg == "--any-block") {
      options->anyBlock = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--count") {
      if (!parseInt(value, 0, 254, &options->count)) return false;
    } else if (arg == "--first") {
      if (!parseInt(value, 1, 254, &options->first)) return false;
    } else if (arg == "--control") {
      if (!parseInt(value, 0, 65535, &options->control)) return false;
    } else if (arg == "--family") {
      options->family = value;
    } else if (arg == "--names") {
      options->names = splitNames(value);
    } else if (arg == "--seconds") {
      char* end = nullptr;
      options->seconds = std::strtod(value, &end);
      if (end == value || *end != '\0' || !(options->seconds >= 0) || options->seconds > 1e9) return false;
    } else {
      return false;
    }
  }
  if (options->count < 0) {
    const int byDefault = options->control >= 0 ? 0 : 3;
    options->count = options->names.empty() ? byDefault : static_cast<int>(options->names.size());
  }
  return options->first + options->count - 1 <= 254;
}

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStopSignal(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) {
    usage(stderr);
    return 2;
  }
  std::signal(SIGINT, onStopSignal);
  std::signal(SIGTERM, onStopSignal);

  try {
    // No outside-loopback check is set (sim/udp_socket.h): replies go to
    // loopback hosts only.
    kemo::sim::ModuleLoop modules;
    for (int i = 0; i < options.count; ++i) {
      const int k = options.first + i;
      kemo::sim::SimulatedModuleConfig c;
      c.hostByte = k;
      if (!options.anyBlock) c.bindAddress = "127.0.0." + std::to_string(k);
      c.id = 0x5100 + k;
      c.mac = kemo::util::macFromUInt64(0x020000000000ULL + k);
      c.moduleAddress = static_cast<uint32_t>(k);
      c.name = i < static_cast<int>(options.names.size()) ? options.names[i] : "Module" + std::to_string(i + 1);
      c.family = options.family;
      c.keepReceived = 0;  // serves until stopped: keep no record of what arrived
      c.upstreamId = i > 0 ? 0x5100 + k - 1 : 0;
      c.downstreamId = i + 1 < options.count ? 0x5100 + k + 1 : 0;
      const auto& module = modules.add(c);
      std::printf("module %-12s family %-12s at %s:16665\n", module.name().c_str(), module.family().c_str(),
                  module.address().c_str());
    }
    std::unique_ptr<kemo::sim::ControlServer> control;
    if (options.control >= 0) {
      control = std::make_unique<kemo::sim::ControlServer>("127.0.0.1", static_cast<uint16_t>(options.control));
      std::printf("control %s\n", control->endpoint().c_str());
    }
    std::printf("serving %d module%s; stop with Ctrl-C\n", options.count, options.count == 1 ? "" : "s");
    std::fflush(stdout);

    // Serve until a stop signal arrives or the time is up; the flag is
    // looked at every 50 ms.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(options.seconds);
    while (stopRequested == 0 &&
           (options.seconds <= 0 || std::chrono::steady_clock::now() - start < limit)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kemo-module-sim: %s\n", error.what());
    return 1;
  }
  return 0;
}
