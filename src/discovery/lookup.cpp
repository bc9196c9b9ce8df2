#include "discovery/lookup.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "conversions/requests.h"
#include "transport/datagram_channel.h"
#include "transport/interface_targets.h"
#include "transport/module_address.h"
#include "util/pacer.h"

namespace kemo::discovery {

namespace {

using Clock = util::Pacer::Clock;
using RootMessage = mechabrix::firmware::protos::RootMessage;

// The longest single socket wait; a longer period is waited out in pieces.
constexpr std::chrono::milliseconds kLongestSocketWait = std::chrono::hours(1);

}  // namespace

std::unique_ptr<Lookup> Lookup::create(const std::set<std::string>& addresses) {
  std::unique_ptr<Lookup> lookup(new Lookup());
  if (!lookup->init(addresses)) return nullptr;
  return lookup;
}

Lookup::~Lookup() { stop(); }

bool Lookup::init(const std::set<std::string>& addresses) {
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
    const bool started = threads_.start([this, c = std::move(connection)](util::ThreadContext& thread) mutable {
      lookupThread(thread, std::move(c));
    });
    if (started) opened.push_back(target);  // no thread for this target: the others run
  }
  targets_ = std::move(opened);
  return true;
}

void Lookup::stop() { threads_.join(); }

void Lookup::setLookupFrequency(double hz) {
  if (std::isnan(hz) || std::isinf(hz) || hz < 0.0) return;
  if (hz == 0.0) hz = 0.0;  // -0 becomes +0
  bool resumed = false;
  {
    const std::lock_guard<std::mutex> lock(frequencyMutex_);
    resumed = frequencyHz_ == 0.0 && hz > 0.0;
    frequencyHz_ = std::min(hz, kMaxFrequencyHz);
  }
  if (resumed) threads_.wake();
}

double Lookup::getLookupFrequency() const {
  const std::lock_guard<std::mutex> lock(frequencyMutex_);
  return frequencyHz_;
}

void Lookup::lookupThread(util::ThreadContext& thread, std::unique_ptr<platform::Connection> connection) {
  transport::DatagramChannel channel(std::move(connection));
  const RootMessage request = conversions::lookupRequest();
  RootMessage reply;
  util::Pacer pacer;
  pacer.restart();

  while (!thread.stopRequested()) {
    const double hz = getLookupFrequency();
    if (hz == 0.0) {
      // Paused until the rate leaves 0; the schedule then starts again from
      // now rather than sending one request per missed period.
      thread.sleepUntilWoken();
      pacer.restart();
      continue;
    }
    // A rate so low that its period cannot be scheduled sends once and then
    // listens until the stop.
    const auto period = util::Pacer::periodOf<std::chrono::microseconds>(1.0 / hz);
    const Clock::time_point deadline = period ? pacer.advance(*period) : Clock::time_point::max();

    // A failed send is simply retried at the next period.
    channel.send(request, localAddress_, transport::kBroadcastAddress);

    // Replies until the deadline. The last fraction of a millisecond is
    // slept exactly rather than rounded up to a socket wait; a reply that
    // comes meanwhile is read in the next period.
    while (!thread.stopRequested()) {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      if (left < std::chrono::milliseconds(1)) {
        thread.sleepUntil(deadline);
        continue;
      }
      const auto waitMs = std::min(std::chrono::floor<std::chrono::milliseconds>(left), kLongestSocketWait);
      uint32_t sender = 0;
      uint32_t source = 0;
      uint32_t destination = 0;
      if (channel.receiveWithin(&reply, &sender, &source, &destination, static_cast<int>(waitMs.count()),
                                &thread.stopSignal()) &&
          destination == localAddress_) {
        entries_.handleLookupReply(reply, sender, source);
      }
    }
  }
}

}  // namespace kemo::discovery
