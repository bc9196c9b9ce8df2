/*
 * Stands in for modules held by another process: calls become a ControlWriter message naming an
 * operation and a handle, sent through the shared SimulatorLink, and the answer is unpacked with a
 * ControlReader. makeModule() creates modules both for a set and on their own. The two cases
 * differ in who frees the module there: RemoteModuleSet closes its whole set with one request,
 * while a module made alone sends its own DestroyModule.
 */
#include "sim/remote_module.h"

#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace kemo::sim {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait asks the simulator again.
constexpr std::chrono::milliseconds kPollPeriod{1};

// Identity getters such as address() and id() are answered from the base class without a request.
// State that can change there, such as the name, is asked for on each call.
class RemoteModule final : public SimulatedModule {
 public:
  // `owned`: the module was made outside any set and goes with this object.
  RemoteModule(std::shared_ptr<SimulatorLink> link, uint32_t handle, SimulatedModuleConfig config,
               std::string address, uint16_t port, bool owned)
      : SimulatedModule(std::move(config), std::move(address), port),
        link_(std::move(link)),
        handle_(handle),
        owned_(owned) {}

  ~RemoteModule() override {
    // A set's module sends nothing here, since CloseSet has already covered it.
    if (!owned_) return;
    try {
      // An exception must not leave a destructor, so a failed call is swallowed.
      link_->call(on(ControlOp::DestroyModule));
    } catch (const std::exception&) {
      // The simulator went first; what it held went with it.
    }
  }

  // Asked of the simulator because a command can rename the module there, while config() here
  // keeps the name it was created with.
  std::string name() const override { return textOf(ControlOp::Name); }
  std::string family() const override { return textOf(ControlOp::Family); }

  void setSilent(bool silent) override { link_->call(on(ControlOp::SetSilent).u8(silent ? 1 : 0)); }
  void setReplyDelay(std::chrono::milliseconds delay) override {
    link_->call(on(ControlOp::SetReplyDelay).i64(delay.count()));
  }
  void setDuplicateReplies(int extraCopies) override {
    link_->call(on(ControlOp::SetDuplicateReplies).i32(extraCopies));
  }
  void setGarbageBeforeReplies(int count) override { link_->call(on(ControlOp::SetGarbageBeforeReplies).i32(count)); }
  void setOversizeReplies(bool oversize) override {
    link_->call(on(ControlOp::SetOversizeReplies).u8(oversize ? 1 : 0));
  }
  void setReplySourceAddress(std::optional<uint32_t> source) override {
    // The leading byte tells "no override" from an override of 0: an empty value is sent as 0, 0
    // and address 18 as 1, 18.
    link_->call(on(ControlOp::SetReplySourceAddress).u8(source ? 1 : 0).u32(source.value_or(0)));
  }
  void setReplyEditor(std::function<void(RootMessage&, const RootMessage&)>) override {
    throw std::logic_error("a reply editor cannot reach a module in the simulator process");
  }
  void setActuatorFeedback(float position, float velocity, float effort) override {
    link_->call(on(ControlOp::SetActuatorFeedback).f32(position).f32(velocity).f32(effort));
  }

  std::vector<ReceivedRequest> received() const override {
    const Bytes reply = link_->call(on(ControlOp::Received));
    ControlReader in(reply);
    return readList(in, &readRecord);
  }

  size_t receivedCount(RequestKind kind) const override {
    // The kind travels as its enum number, so both processes must agree on the order of
    // RequestKind.
    const Bytes reply = link_->call(on(ControlOp::ReceivedCount).u8(static_cast<uint8_t>(kind)));
    ControlReader in(reply);
    return static_cast<size_t>(in.u64());
  }

  // Asks before looking at the clock, so even a zero timeout makes one request and can return
  // true. A call already under way at the deadline is not cut short, so the wait can run somewhat
  // past it.
  bool waitForRequests(RequestKind kind, size_t count, std::chrono::milliseconds timeout) const override {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      if (receivedCount(kind) >= count) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPollPeriod);
    }
  }

  void clearReceived() override { link_->call(on(ControlOp::ClearReceived)); }

  bool sendRaw(const Bytes& bytes) override { return flagOf(on(ControlOp::SendRaw).bytes(bytes)); }

  // The answers come back to the caller instead of being sent; passing one to send() takes a
  // second request.
  std::vector<OutgoingDatagram> handle(const Datagram& datagram) override {
    ControlWriter out = on(ControlOp::Handle);
    writeDatagram(out, datagram);
    const Bytes reply = link_->call(out);
    ControlReader in(reply);
    return readList(in, &readOutgoing);
  }

  bool send(const OutgoingDatagram& datagram) const override {
    ControlWriter out = on(ControlOp::Send);
    writeOutgoing(out, datagram);
    return flagOf(out);
  }

 private:
  // Starts a message with the operation and then this module's handle; callers append their
  // arguments after these, in the order they chain them.
  ControlWriter on(ControlOp op) const {
    ControlWriter out(op);
    out.u32(handle_);
    return out;
  }

  std::string textOf(ControlOp op) const {
    const Bytes reply = link_->call(on(op));
    ControlReader in(reply);
    return in.text();
  }

  // Any nonzero answer byte counts as true.
  bool flagOf(const ControlWriter& out) const {
    const Bytes reply = link_->call(out);
    ControlReader in(reply);
    return in.u8() != 0;
  }

  std::shared_ptr<SimulatorLink> link_;
  uint32_t handle_;
  bool owned_;
};

// Makes a module with `out` (AddModule or CreateModule, config written) and
// wraps what the simulator answers.
std::unique_ptr<RemoteModule> makeModule(const std::shared_ptr<SimulatorLink>& link, ControlWriter& out,
                                         SimulatedModuleConfig config, bool owned) {
  // Appended to what the caller has already written: operation, set handle and config for
  // AddModule, but only operation and config for CreateModule. It must come before config is moved
  // into the new object below.
  writeConfig(out, config);
  const Bytes reply = link->call(out);
  ControlReader in(reply);
  const uint32_t handle = in.u32();
  // The address and port come from the simulator's answer, not from config, and become what
  // address() and port() return here.
  std::string address = in.text();
  const uint16_t port = in.u16();
  return std::make_unique<RemoteModule>(link, handle, std::move(config), std::move(address), port, owned);
}

class RemoteModuleSet final : public ModuleHost {
 public:
  explicit RemoteModuleSet(std::shared_ptr<SimulatorLink> link) : link_(std::move(link)) {
    // If this call throws, the object was never constructed and its destructor does not run, so no
    // CloseSet goes out.
    const Bytes reply = link_->call(ControlWriter(ControlOp::OpenSet));
    ControlReader in(reply);
    handle_ = in.u32();
  }

  ~RemoteModuleSet() override {
    // The set's modules stop there before this returns, so their addresses
    // are free again for whatever the test makes next.
    try {
      // Runs before modules_ is destroyed; those objects are not owners, so they send no further
      // requests.
      link_->call(ControlWriter(ControlOp::CloseSet).u32(handle_));
    } catch (const std::exception&) {
      // The simulator went first; what it held went with it.
    }
  }

  SimulatedModule& add(SimulatedModuleConfig config) override {
    ControlWriter out(ControlOp::AddModule);
    out.u32(handle_);
    // If the request fails, modules_ stays as it was. Holding pointers keeps earlier returned
    // references valid as the vector grows.
    modules_.push_back(makeModule(link_, out, std::move(config), false));
    return *modules_.back();
  }

 private:
  std::shared_ptr<SimulatorLink> link_;
  uint32_t handle_ = 0;
  std::vector<std::unique_ptr<RemoteModule>> modules_;
};

}  // namespace

std::unique_ptr<SimulatedModule> createRemoteModule(std::shared_ptr<SimulatorLink> link, SimulatedModuleConfig config) {
  ControlWriter out(ControlOp::CreateModule);
  // Passing true makes the returned object responsible for destroying the module in the simulator.
  return makeModule(link, out, std::move(config), true);
}

std::unique_ptr<ModuleHost> createRemoteModuleSet(std::shared_ptr<SimulatorLink> link) {
  return std::make_unique<RemoteModuleSet>(std::move(link));
}

}  // namespace kemo::sim
