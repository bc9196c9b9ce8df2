/*
 * Runs the simulator's side of the control protocol: it accepts loopback TCP connections and
 * carries out their requests on simulated modules and UDP peers. One thread accepts, and each
 * connection gets a thread of its own that reads a frame, passes it to its Session and writes the
 * reply before reading the next. A Session picks the handler by operation code, and the handler
 * reads its fields from the request and adds its answer to the reply. Sessions share no modules or
 * peers, so a number means something only on the connection that received it. The list of
 * connections belongs to the accept thread until the destructor has joined it.
 */
#include "sim/control_server.h"

#include <array>
#include <map>
#include <stdexcept>
#include <utility>

#include "sim/control_protocol.h"
#include "sim/local_module.h"
#include "sim/module_loop.h"
#include "sim/udp_socket.h"

namespace kemo::sim {
namespace {

// How long the accept loop sleeps without looking at the stop flag.
constexpr int kAcceptWaitMs = 100;

// Thrown from the ControlServer constructor this reaches whoever creates the server; thrown inside
// a handler it becomes a refused reply.
void requireLoopback(const std::string& address) {
  if (!isLoopbackAddress(address)) {
    throw std::runtime_error("the simulator process binds loopback addresses only, not \"" + address + "\"");
  }
}

// What one connection made, by number, and its operations on them. Used by
// the connection's own thread only.
class Session {
 public:
  // The reply to one request: done and its fields, or refused and why.
  Bytes handle(const Bytes& request) {
    // The status goes in before the handler runs. If the handler throws after writing some fields,
    // this whole buffer is dropped and a new one is built, so a refusal never carries half an
    // answer.
    ControlWriter reply;
    reply.u8(kControlDone);
    try {
      ControlReader in(request);
      const uint8_t op = in.u8();
      // The table has ControlOp::Count entries, so Count itself is the first code refused. An
      // empty request does not get this far: u8 throws, and that too is answered as refused.
      if (op >= kHandlers.size()) throw ControlError("no such operation");
      (this->*kHandlers[op])(in, reply);
    } catch (const std::exception& error) {
      // The connection survives a refusal, and the client may go on with its next request. What a
      // handler changed before it threw is not undone here.
      ControlWriter refused;
      refused.u8(kControlRefused).text(error.what());
      return refused.data();
    }
    return reply.data();
  }

 private:
  using Handler = void (Session::*)(ControlReader&, ControlWriter&);
  static const std::array<Handler, static_cast<size_t>(ControlOp::Count)> kHandlers;
  static std::array<Handler, static_cast<size_t>(ControlOp::Count)> handlerTable();

  // Sets, modules and peers draw from one counter, so their numbers do not overlap: a set opened
  // first is 1, a module added to it 2, a peer opened next 3. Numbers of things closed are not
  // handed out again.
  uint32_t nextNumber() { return next_++; }

  // Reads the module number from the request as well as looking it up, so a handler must call it
  // before reading any later field.
  LocalModule& module(ControlReader& in) {
    const auto found = modules_.find(in.u32());
    if (found == modules_.end()) throw ControlError("no such module");
    return *found->second;
  }

  UdpSocket& peer(ControlReader& in) {
    const auto found = peers_.find(in.u32());
    if (found == peers_.end()) throw ControlError("no such peer");
    return *found->second;
  }

  static SimulatedModuleConfig loopbackConfig(ControlReader& in) {
    SimulatedModuleConfig config = readConfig(in);
    // An empty address is passed on unchecked; one that is given must be loopback.
    if (!config.bindAddress.empty()) requireLoopback(config.bindAddress);
    if (!config.broadcastAddress.empty()) requireLoopback(config.broadcastAddress);
    return config;
  }

  // Numbers the module and answers with its number, address and port.
  void answerModule(LocalModule& made, ControlWriter& out, uint32_t number) {
    // Only a plain pointer is kept: the module belongs to its set's loop or to standalone_.
    // Whatever destroys a module must also take its number out of here.
    modules_[number] = &made;
    out.u32(number).text(made.address()).u16(made.port());
  }

  void loopbackAddress(ControlReader& in, ControlWriter& out) { out.text(localLoopbackAddress(in.i32())); }

  void openSet(ControlReader&, ControlWriter& out) {
    const uint32_t number = nextNumber();
    sets_[number].loop = std::make_unique<ModuleLoop>();
    out.u32(number);
  }

  void closeSet(ControlReader& in, ControlWriter&) {
    const auto found = sets_.find(in.u32());
    if (found == sets_.end()) throw ControlError("no such set");
    // The numbers go first, while the set's list of them still exists; left behind, they would
    // lead module() to destroyed modules.
    for (const uint32_t number : found->second.modules) modules_.erase(number);
    sets_.erase(found);  // stops its loop and frees the modules' addresses
  }

  void addModule(ControlReader& in, ControlWriter& out) {
    const auto found = sets_.find(in.u32());
    if (found == sets_.end()) throw ControlError("no such set");
    // The set's number precedes the config in the request, so the set is looked up first. The loop
    // must keep the module at a fixed address, because modules_ points to it while others are
    // added.
    LocalModule& made = found->second.loop->add(loopbackConfig(in));
    const uint32_t number = nextNumber();
    found->second.modules.push_back(number);
    answerModule(made, out, number);
  }

  void createModule(ControlReader& in, ControlWriter& out) {
    auto made = std::make_unique<LocalModule>(loopbackConfig(in));
    const uint32_t number = nextNumber();
    // Done while `made` still owns the module. The move below hands over ownership without moving
    // the module, so the pointer stored here stays good.
    answerModule(*made, out, number);
    standalone_[number] = std::move(made);
  }

  void destroyModule(ControlReader& in, ControlWriter&) {
    const uint32_t number = in.u32();
    // Only modules outside any set are found here. The number of a set's module is refused and the
    // module lives on until its set closes.
    if (standalone_.erase(number) == 0) throw ControlError("no module of its own with that number");
    modules_.erase(number);
  }

  void name(ControlReader& in, ControlWriter& out) { out.text(module(in).name()); }
  void family(ControlReader& in, ControlWriter& out) { out.text(module(in).family()); }

  void setSilent(ControlReader& in, ControlWriter&) {
    // Here and in the handlers below, the module is fetched in a statement of its own, so that its
    // number is read before the fields that follow it.
    LocalModule& m = module(in);
    m.setSilent(in.u8() != 0);
  }
  void setReplyDelay(ControlReader& in, ControlWriter&) {
    LocalModule& m = module(in);
    m.setReplyDelay(std::chrono::milliseconds(in.i64()));
  }
  void setDuplicateReplies(ControlReader& in, ControlWriter&) {
    LocalModule& m = module(in);
    m.setDuplicateReplies(in.i32());
  }
  void setGarbageBeforeReplies(ControlReader& in, ControlWriter&) {
    LocalModule& m = module(in);
    m.setGarbageBeforeReplies(in.i32());
  }
  void setOversizeReplies(ControlReader& in, ControlWriter&) {
    LocalModule& m = module(in);
    m.setOversizeReplies(in.u8() != 0);
  }
  void setReplySourceAddress(ControlReader& in, ControlWriter&) {
    LocalModule& m = module(in);
    const bool present = in.u8() != 0;
    // The address is in the request even when `present` is 0; its value is then ignored and the
    // module gets nullopt.
    const uint32_t source = in.u32();
    m.setReplySourceAddress(present ? std::optional<uint32_t>(source) : std::nullopt);
  }
  void setActuatorFeedback(ControlReader& in, ControlWriter&) {
    LocalModule& m = module(in);
    // Read into locals one by one, since C++ leaves the order of evaluating call arguments open
    // and velocity could otherwise be read before position.
    const float position = in.f32();
    const float velocity = in.f32();
    const float effort = in.f32();
    m.setActuatorFeedback(position, velocity, effort);
  }

  void received(ControlReader& in, ControlWriter& out) {
    writeList(out, module(in).received(), &writeRecord);
  }
  void receivedCount(ControlReader& in, ControlWriter& out) {
    LocalModule& m = module(in);
    const uint8_t kind = in.u8();
    // Same limit as in readRecord: Undecodable is the highest kind accepted.
    if (kind > static_cast<uint8_t>(RequestKind::Undecodable)) throw ControlError("no such request kind");
    out.u64(m.receivedCount(static_cast<RequestKind>(kind)));
  }
  void clearReceived(ControlReader& in, ControlWriter&) { module(in).clearReceived(); }

  void sendRaw(ControlReader& in, ControlWriter& out) {
    LocalModule& m = module(in);
    out.u8(m.sendRaw(in.bytes()) ? 1 : 0);
  }
  void handleDatagram(ControlReader& in, ControlWriter& out) {
    LocalModule& m = module(in);
    // The datagram goes straight to the module without crossing a socket, and what handle returns
    // goes into the reply, each item with its delay, instead of being sent from here.
    writeList(out, m.handle(readDatagram(in)), &writeOutgoing);
  }
  void send(ControlReader& in, ControlWriter& out) {
    LocalModule& m = module(in);
    out.u8(m.send(readOutgoing(in)) ? 1 : 0);
  }

  // The request has the same five fields for both ways of opening a peer, so all are read before
  // one is chosen. By host byte, the address and `shared` are ignored; by address, the host byte
  // is.
  void openPeer(ControlReader& in, ControlWriter& out) {
    const bool byHostByte = in.u8() != 0;
    const int32_t hostByte = in.i32();
    const std::string address = in.text();
    const uint16_t port = in.u16();
    const bool shared = in.u8() != 0;
    if (!byHostByte) requireLoopback(address);
    auto made = byHostByte ? std::make_unique<UdpSocket>(hostByte, port) : std::make_unique<UdpSocket>(address, port, shared);
    const uint32_t number = nextNumber();
    // The address and port are those the socket reports, not those requested. They are read before
    // the move, which leaves `made` null.
    out.u32(number).text(made->address()).u16(made->port());
    peers_[number] = std::move(made);
  }
  void closePeer(ControlReader& in, ControlWriter&) {
    // Erasing the entry destroys the socket object; a second close of the same number is refused.
    if (peers_.erase(in.u32()) == 0) throw ControlError("no such peer");
  }
  void peerSend(ControlReader& in, ControlWriter& out) {
    const UdpSocket& p = peer(in);
    const std::string address = in.text();
    const uint16_t port = in.u16();
    out.u8(p.sendTo(address, port, in.bytes()) ? 1 : 0);
  }
  void peerReceive(ControlReader& in, ControlWriter& out) {
    // A wait of 0 keeps the connection's thread from blocking; a client that wants to wait has to
    // ask again. With nothing there, the reply is just the done status and a 0.
    const std::optional<Datagram> datagram = peer(in).receive(0);
    out.u8(datagram ? 1 : 0);
    if (datagram) writeDatagram(out, *datagram);
  }

  struct Set {
    std::unique_ptr<ModuleLoop> loop;
    // The numbers given to this set's modules, kept so that closeSet can remove them from
    // modules_.
    std::vector<uint32_t> modules;
  };

  uint32_t next_ = 1;
  // Declared first so they go last: modules_ points into them.
  std::map<uint32_t, Set> sets_;
  std::map<uint32_t, std::unique_ptr<LocalModule>> standalone_;
  // Holds the modules of both kinds, so that one lookup serves every operation that names a
  // module.
  std::map<uint32_t, LocalModule*> modules_;
  std::map<uint32_t, std::unique_ptr<UdpSocket>> peers_;
};

// Places each handler by its operation's value, so the order of the entries is free.
std::array<Session::Handler, static_cast<size_t>(ControlOp::Count)> Session::handlerTable() {
  std::array<Handler, static_cast<size_t>(ControlOp::Count)> table{};
  const std::pair<ControlOp, Handler> entries[] = {
      {ControlOp::LoopbackAddress, &Session::loopbackAddress},
      {ControlOp::OpenSet, &Session::openSet},
      {ControlOp::CloseSet, &Session::closeSet},
      {ControlOp::AddModule, &Session::addModule},
      {ControlOp::CreateModule, &Session::createModule},
      {ControlOp::DestroyModule, &Session::destroyModule},
      {ControlOp::Name, &Session::name},
      {ControlOp::Family, &Session::family},
      {ControlOp::SetSilent, &Session::setSilent},
      {ControlOp::SetReplyDelay, &Session::setReplyDelay},
      {ControlOp::SetDuplicateReplies, &Session::setDuplicateReplies},
      {ControlOp::SetGarbageBeforeReplies, &Session::setGarbageBeforeReplies},
      {ControlOp::SetOversizeReplies, &Session::setOversizeReplies},
      {ControlOp::SetReplySourceAddress, &Session::setReplySourceAddress},
      {ControlOp::SetActuatorFeedback, &Session::setActuatorFeedback},
      {ControlOp::Received, &Session::received},
      {ControlOp::ReceivedCount, &Session::receivedCount},
      {ControlOp::ClearReceived, &Session::clearReceived},
      {ControlOp::SendRaw, &Session::sendRaw},
      {ControlOp::Handle, &Session::handleDatagram},
      {ControlOp::Send, &Session::send},
      {ControlOp::OpenPeer, &Session::openPeer},
      {ControlOp::ClosePeer, &Session::closePeer},
      {ControlOp::PeerSend, &Session::peerSend},
      {ControlOp::PeerReceive, &Session::peerReceive},
  };
  // Compares counts only: an operation listed twice in place of another would pass and leave a
  // null handler for the missing one. Count must stay last in ControlOp for the size to be right.
  static_assert(sizeof(entries) / sizeof(entries[0]) == static_cast<size_t>(ControlOp::Count),
                "every operation has its handler");
  for (const auto& [op, handler] : entries) table[static_cast<size_t>(op)] = handler;
  return table;
}

const std::array<Session::Handler, static_cast<size_t>(ControlOp::Count)> Session::kHandlers = Session::handlerTable();

}  // namespace

ControlServer::ControlServer(const std::string& address, uint16_t port) : address_(address) {
  // Checked before any socket is opened. A throw here or below leaves no thread behind, since the
  // accept thread starts last.
  requireLoopback(address);
  listener_ = listenTcp(address, port);
  if (listener_ == kNoSocket) {
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port) + ": " + socketErrorText());
  }
  // Asked of the socket, because a listener opened on port 0 gets its port from the system;
  // endpoint() then gives the real one.
  port_ = boundPort(listener_);
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

ControlServer::~ControlServer() {
  // The accept thread sees the flag after its current wait, at most about 100 ms when no
  // connection comes in. Once it is joined, no connection can be added or removed, and the loops
  // below have the list to themselves.
  stop_ = true;
  acceptThread_.join();
  // Shutting a socket down ends a readFrame that is blocked on it. All are shut down before the
  // first join, so the threads wind up together and not one after another.
  for (const auto& connection : connections_) shutdownSocket(connection->socket);
  for (const auto& connection : connections_) {
    connection->thread.join();
    // Closed only after the join; before that, the thread could still use the handle, or the
    // system could give it to a new socket.
    closeSocket(connection->socket);
  }
  closeSocket(listener_);
}

std::string ControlServer::endpoint() const { return address_ + ":" + std::to_string(port_); }

void ControlServer::acceptLoop() {
  std::vector<bool> readable;
  while (!stop_) {
    // Connections that ended are joined here, so a long run does not pile
    // up their threads.
    for (auto it = connections_.begin(); it != connections_.end();) {
      // serve sets `done` as its last act, so the join hardly waits.
      if ((*it)->done) {
        (*it)->thread.join();
        closeSocket((*it)->socket);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    // A timeout also leads back to the top, so the stop flag and ended connections are looked at
    // even when no client comes.
    if (!waitReadable({listener_}, readable, kAcceptWaitMs) || !readable[0]) continue;
    const SocketHandle socket = acceptTcp(listener_);
    if (socket == kNoSocket) continue;
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    // The Connection is on the heap, so this reference holds even if connections_ moves its
    // pointers around.
    Connection& started = *connection;
    connections_.push_back(std::move(connection));
    // The thread may finish before this assignment does, but `done` is read only by this same loop
    // later on, when `thread` is already set and can be joined.
    started.thread = std::thread([&started] { serve(started); });
  }
}

// Runs on the connection's own thread and leaves the socket open: acceptLoop or the destructor
// closes it after joining.
void ControlServer::serve(Connection& connection) {
  {
    Session session;
    Bytes request;
    // Ends when the client closes, the connection fails or a frame is too long. A reply longer
    // than kMaxControlFrame ends it too, as writeFrame then returns false.
    while (readFrame(connection.socket, &request)) {
      if (!writeFrame(connection.socket, session.handle(request))) break;
    }
  }  // what the connection made goes before it counts as done
  connection.done = true;
}

}  // namespace kemo::sim
