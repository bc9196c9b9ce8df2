/*
 * Keeps the process-wide choice of where far ends run and carries requests to the chosen
 * simulator. Setting an endpoint only stores it; the next simulatorLink() call parses it, connects
 * and keeps the link for later callers. Each request is one frame out and one frame back, and the
 * first byte of the reply tells success from refusal.
 */
#include "sim/simulator_process.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace kemo::sim {
namespace {

struct Choice {
  std::mutex mutex;
  std::string endpoint;
  std::shared_ptr<SimulatorLink> link;
};

Choice& choice() {
  static Choice instance;
  return instance;
}

// "a.b.c.d:port" on the loopback network, or a runtime_error.
std::pair<std::string, uint16_t> loopbackEndpoint(const std::string& endpoint) {
  const size_t colon = endpoint.rfind(':');
  const std::string address = endpoint.substr(0, colon == std::string::npos ? 0 : colon);
  char* end = nullptr;
  const std::string portText = colon == std::string::npos ? std::string() : endpoint.substr(colon + 1);
  const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
  if (!isLoopbackAddress(address) || portText.empty() || *end != '\0' || port == 0 || port > 65535) {
    throw std::runtime_error("a simulator process is reached at 127.a.b.c:port, not at \"" + endpoint + "\"");
  }
  return {address, static_cast<uint16_t>(port)};
}

}  // namespace

SimulatorLink::SimulatorLink(const std::string& endpoint) : endpoint_(endpoint) {
  const auto [address, port] = loopbackEndpoint(endpoint);
  socket_ = connectTcp(address, port);
  if (socket_ == kNoSocket) {
    throw std::runtime_error("no simulator process answers at " + endpoint + ": " + socketErrorText());
  }
}

SimulatorLink::~SimulatorLink() { closeSocket(socket_); }

Bytes SimulatorLink::call(const ControlWriter& request) {
  Bytes reply;
  {
    // Held over both the write and the read, so that a reply cannot go to another thread's
    // request.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!writeFrame(socket_, request.data()) || !readFrame(socket_, &reply)) {
      throw std::runtime_error("the simulator process at " + endpoint_ + " stopped answering");
    }
  }
  ControlReader in(reply);
  if (in.u8() != kControlDone) throw std::runtime_error("the simulator process refused: " + in.text());
  reply.erase(reply.begin());
  return reply;
}

void useSimulatorProcess(const std::string& endpoint) {
  Choice& current = choice();
  const std::lock_guard<std::mutex> lock(current.mutex);
  current.endpoint = endpoint;
  // Drops only this reference: objects that hold the old link keep its connection open until they
  // are gone.
  current.link.reset();
}

bool usesSimulatorProcess() {
  Choice& current = choice();
  const std::lock_guard<std::mutex> lock(current.mutex);
  return !current.endpoint.empty();
}

std::shared_ptr<SimulatorLink> simulatorLink() {
  Choice& current = choice();
  const std::lock_guard<std::mutex> lock(current.mutex);
  if (current.endpoint.empty()) return nullptr;
  // Connecting under the lock keeps two threads from opening two links. When it throws, link stays
  // null and the next call tries again.
  if (!current.link) current.link = std::make_shared<SimulatorLink>(current.endpoint);
  return current.link;
}

}  // namespace kemo::sim
