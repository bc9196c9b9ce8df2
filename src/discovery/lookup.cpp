#include "discovery/lookup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

#include "discovery/lookup_request.h"
#include "discovery/mac_address.h"
#include "transport/datagram_channel.h"
#include "transport/interface_targets.h"
#include "transport/module_address.h"

namespace kemo::discovery {

namespace {

using Clock = std::chrono::steady_clock;
using RootMessage = mechabrix::firmware::protos::RootMessage;

// Longest single socket wait of a discovery thread: a stop is noticed
// within this time even in the middle of a long period.
constexpr std::chrono::milliseconds kStopCheckInterval{100};

// Longest period, so that the period of a tiny rate stays a number the
// clock can add (about 3 years).
constexpr double kMaxPeriodUs = 1e14;

// The period of rate `hz` (> 0) in whole microseconds.
std::chrono::microseconds periodOf(double hz) {
  const double us = std::min(1e6 / hz, kMaxPeriodUs);
  return std::chrono::microseconds(static_cast<int64_t>(us));
}

std::string dottedText(uint32_t ipv4NetworkOrder) {
  const auto* b = reinterpret_cast<const uint8_t*>(&ipv4NetworkOrder);
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

}  // namespace

int64_t steadySeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}

Lookup::Lookup(SecondsClock clock) : clock_(clock ? std::move(clock) : SecondsClock(steadySeconds)) {}

std::unique_ptr<Lookup> Lookup::create(const std::set<std::string>& addresses, SecondsClock clock) {
  std::unique_ptr<Lookup> lookup(new Lookup(std::move(clock)));
  if (!lookup->init(addresses)) return nullptr;
  return lookup;
}

Lookup::~Lookup() { stop(); }

bool Lookup::init(const std::set<std::string>& addresses) {
  stop_ = false;
  std::vector<platform::InterfacePair> pairs;
  if (!transport::scanInterfacesOrWarn(pairs, &hostMac_)) return false;

  if (addresses.empty()) {
    for (const auto& pair : pairs) targets_.push_back({pair.first, true});
  } else {
    for (const auto& address : addresses) {
      const bool scanned = std::any_of(pairs.begin(), pairs.end(), [&](const platform::InterfacePair& p) { return p.first == address; });
      targets_.push_back({address, scanned});
    }
  }

  std::vector<LookupTarget> opened;
  for (const auto& target : targets_) {
    auto connection = platform::createUdpConnection(target.address, transport::kModulePort, target.broadcast);
    if (connection == nullptr) continue;  // skipped; the transport warned where it could not open a socket
    try {
      threads_.emplace_back([this, c = std::move(connection)]() mutable { lookupThread(std::move(c)); });
    } catch (const std::system_error&) {
      continue;  // no thread for this target; the others run
    }
    opened.push_back(target);
  }
  targets_ = std::move(opened);
  return true;
}

void Lookup::stop() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(frequencyMutex_);
    frequencyCondition_.notify_all();
  }
  for (auto& thread : threads_) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
}

void Lookup::setLookupFrequency(double hz) {
  if (std::isnan(hz) || std::isinf(hz) || hz < 0.0) return;
  if (hz == 0.0) hz = 0.0;  // -0 becomes +0
  std::lock_guard<std::mutex> lock(frequencyMutex_);
  const double old = frequencyHz_;
  frequencyHz_ = std::min(hz, kMaxFrequencyHz);
  if (old == 0.0 && frequencyHz_ > 0.0) frequencyCondition_.notify_all();
}

double Lookup::getLookupFrequency() const {
  std::lock_guard<std::mutex> lock(frequencyMutex_);
  return frequencyHz_;
}

void Lookup::lookupThread(std::unique_ptr<platform::Connection> connection) {
  transport::DatagramChannel channel(std::move(connection));
  const RootMessage request = makeLookupRequest();
  RootMessage reply;
  Clock::time_point deadline = Clock::now();

  while (!stop_) {
    double hz = 0.0;
    {
      std::unique_lock<std::mutex> lock(frequencyMutex_);
      if (stop_) break;
      hz = frequencyHz_;
      if (hz == 0.0) {
        frequencyCondition_.wait(lock);
        continue;  // look at the stop flag and the rate again
      }
    }
    const auto period = periodOf(hz);
    // The schedule keeps its rhythm, except after a pause or a delay of a
    // whole period or more: then it starts again from now rather than
    // sending one request per missed period.
    const auto now = Clock::now();
    if (now - deadline >= period) deadline = now;
    deadline += period;

    // A failed send is simply retried at the next period.
    channel.send(request, localAddress_, transport::kBroadcastAddress);

    while (!stop_) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      // Round up: a wait of 0 ms would spin through the last fraction of a
      // millisecond.
      auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(left);
      waitMs = std::min(waitMs, kStopCheckInterval);
      uint32_t sender = 0;
      uint32_t source = 0;
      uint32_t destination = 0;
      if (channel.receiveWithin(&reply, &sender, &source, &destination, static_cast<int>(waitMs.count())) &&
          destination == localAddress_) {
        handleLookupReply(reply, sender, source);
      }
    }
  }
}

void Lookup::handleLookupReply(const RootMessage& reply, uint32_t senderIpv4, uint32_t source) {
  if (!reply.has_sender_id() || !reply.has_ethernet_info() || !reply.ethernet_info().has_mac_address()) return;
  const uint64_t id = reply.sender_id();
  const std::string address = dottedText(senderIpv4);
  const int64_t now = clock_();
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(entryMutex_);
    auto found = entryIndex_.find(id);
    if (found == entryIndex_.end()) {
      LookupEntry entry;
      entry.id = id;
      entry.mac = macFromUInt64(reply.ethernet_info().mac_address());
      entry.moduleAddress = static_cast<int>(source);
      entry.ipAddress = address;
      entry.ipv4 = senderIpv4;
      entryIndex_.emplace(id, entries_.size());
      entries_.push_back(std::move(entry));
      found = entryIndex_.find(id);
      changed = true;
    }
    LookupEntry& entry = entries_[found->second];
    entry.lastSeenSeconds = now;
    if (reply.has_settings() && reply.settings().has_name()) {
      const auto& name = reply.settings().name();
      if (name.has_name() && name.name() != entry.name) {
        entry.name = name.name();
        changed = true;
      }
      if (name.has_family() && name.family() != entry.family) {
        entry.family = name.family();
        changed = true;
      }
    }
    if (entry.ipAddress != address) {
      entry.ipAddress = address;
      entry.ipv4 = senderIpv4;
    }
    const auto& ethernet = reply.ethernet_info();
    if (ethernet.has_upstream_id() && ethernet.upstream_id() != 0 &&
        (!entry.upstreamKnown || entry.upstreamId != ethernet.upstream_id())) {
      entry.upstreamKnown = true;
      entry.upstreamId = ethernet.upstream_id();
      changed = true;
    }
    if (ethernet.has_downstream_id() && ethernet.downstream_id() != 0 &&
        (!entry.downstreamKnown || entry.downstreamId != ethernet.downstream_id())) {
      entry.downstreamKnown = true;
      entry.downstreamId = ethernet.downstream_id();
      changed = true;
    }
  }
  // Waiting group creations try again on a new module and also when a known
  // one got the name, family or neighbours they may be waiting for.
  if (changed) entryCondition_.notify_all();
}

}  // namespace kemo::discovery
