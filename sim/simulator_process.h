#pragma once

// Where the far ends of a test program's network run: in the program itself
// (the default), or in a simulator process (kemo-module-sim --control, see
// control_protocol.h) the program is told about. The Windows test programs
// run under Wine, where a socket bound to one loopback address holds its
// port for every address of the host: there, simulated modules cannot run
// side by side on port 16665, and a peer cannot send from an address of its
// own. So the test command starts a simulator process on the Linux side for
// each of them and names it in KEMO_SIM_CONTROL, and the test harness calls
// useSimulatorProcess(); the tests themselves are the same either way.
//
// What follows the choice: SimulatedModules (their modules), SimulatedModule
// ::create, UdpPeer and loopbackAddress. A module or peer made there is
// used through the same members as one made here, but for setReplyEditor
// (a C++ callable stays in its process).

#include <memory>
#include <mutex>
#include <string>

#include "sim/control_protocol.h"
#include "sim/sockets.h"

namespace kemo::sim {

// One control connection to a simulator process.
class SimulatorLink {
 public:
  // Connects to `endpoint` ("127.a.b.c:port", loopback only); throws
  // std::runtime_error when it cannot.
  explicit SimulatorLink(const std::string& endpoint);
  ~SimulatorLink();
  SimulatorLink(const SimulatorLink&) = delete;
  SimulatorLink& operator=(const SimulatorLink&) = delete;

  // Sends one request and returns the fields of its reply. Throws
  // std::runtime_error when the simulator refuses the request (with its
  // reason) or the connection fails. Any thread; calls take turns.
  Bytes call(const ControlWriter& request);

 private:
  std::mutex mutex_;
  std::string endpoint_;
  SocketHandle socket_ = kNoSocket;
};

// Far ends made afterwards run in the simulator process at `endpoint`; an
// empty endpoint brings them back into this process. The connection opens
// when first needed.
void useSimulatorProcess(const std::string& endpoint);

// Whether far ends made now run in a simulator process.
bool usesSimulatorProcess();

// The connection to the simulator process, or null when far ends run in
// this process. Throws std::runtime_error when the simulator cannot be
// reached.
std::shared_ptr<SimulatorLink> simulatorLink();

}  // namespace kemo::sim
