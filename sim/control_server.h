#pragma once

// The simulator process's side of the control protocol (control_protocol.h):
// listens on a loopback TCP port and serves each connection on a thread of
// its own, making, setting and reading the modules and peers that
// connection asks for. They run here, in this process, and answer only
// hosts on the loopback network (udp_socket.h); closing a connection frees
// everything it made.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/sockets.h"

namespace kemo::sim {

class ControlServer {
 public:
  // Listens on `address`:`port` (a loopback address; port 0: any free
  // one). Throws std::runtime_error when it cannot.
  explicit ControlServer(const std::string& address = "127.0.0.1", uint16_t port = 0);
  // Closes every connection (what each made goes with it) and joins the
  // threads.
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // "address:port" for useSimulatorProcess and KEMO_SIM_CONTROL.
  std::string endpoint() const;

 private:
  struct Connection {
    SocketHandle socket = kNoSocket;
    std::atomic<bool> done{false};
    std::thread thread;
  };

  void acceptLoop();
  static void serve(Connection& connection);

  SocketHandle listener_ = kNoSocket;
  std::string address_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::unique_ptr<Connection>> connections_;
  std::thread acceptThread_;
};

}  // namespace kemo::sim
