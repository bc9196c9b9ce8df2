/*
 * Runs a single thread that waits on the modules' sockets, hands arrivals to their handle() and
 * sends the answers when due. Answers pass through scheduled_, a map ordered by due time; it and
 * modules_ are guarded by mutex_. A datagram to wakeSocket_ cuts the wait short after add() or at
 * shutdown.
 */
#include "sim/module_loop.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kemo::sim {
namespace {

// Longest the loop sleeps without looking at the stop flag.
constexpr std::chrono::milliseconds kMaxIdle{100};
// Datagrams read from one socket per pass, so one busy module cannot starve
// the others.
constexpr int kReadsPerPass = 64;

}  // namespace

ModuleLoop::ModuleLoop() {
  thread_ = std::thread([this] { run(); });
}

// The flag is set before the wake-up, so the woken loop sees it. The join must finish before the
// members run() uses are destroyed; replies not yet due are dropped.
ModuleLoop::~ModuleLoop() {
  stop_ = true;
  wake();
  thread_.join();
}

void ModuleLoop::wake() const {
  wakeSocket_.sendTo(wakeSocket_.address(), wakeSocket_.port(), Bytes{1});
}

LocalModule& ModuleLoop::add(SimulatedModuleConfig config) {
  // Built outside the lock: if binding throws, the set is unchanged. The returned reference
  // survives growth of modules_, which moves only the pointers.
  auto module = std::make_unique<LocalModule>(std::move(config));
  LocalModule& added = *module;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    modules_.push_back(std::move(module));
  }
  wake();
  return added;
}

void ModuleLoop::run() {
  std::vector<SocketHandle> entries;
  std::vector<bool> readable;
  std::vector<LocalModule*> owners;
  std::vector<const UdpSocket*> sockets;
  while (!stop_) {
    auto timeout = kMaxIdle;
    entries.assign(1, wakeSocket_.descriptor());
    owners.assign(1, nullptr);
    sockets.assign(1, nullptr);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& module : modules_) {
        for (const UdpSocket* socket : module->sockets()) {
          entries.push_back(socket->descriptor());
          owners.push_back(module.get());
          sockets.push_back(socket);
        }
      }
      if (!scheduled_.empty()) {
        // Rounded up so that the loop does not spin with a zero timeout just before the due time:
        // 2.3 ms left waits 3 ms, 250 ms is cut to 100, and an overdue entry gives 0.
        const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(scheduled_.begin()->first -
                                                                            std::chrono::steady_clock::now());
        timeout = std::max(std::chrono::milliseconds(0), std::min(timeout, untilDue));
      }
    }
    waitReadable(entries, readable, static_cast<int>(timeout.count()));

    if (readable[0]) {
      // Drained completely, or leftover wake-ups would end the next wait at once.
      while (wakeSocket_.receive(0)) {
      }
    }
    for (size_t i = 1; i < entries.size(); ++i) {
      if (!readable[i]) continue;
      for (int n = 0; n < kReadsPerPass; ++n) {
        const std::optional<Datagram> datagram = sockets[i]->receive(0);
        if (!datagram) break;
        std::vector<OutgoingDatagram> replies = owners[i]->handle(*datagram);
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard<std::mutex> lock(mutex_);
        // One `now` serves the whole batch, so equal delays give equal keys, which a multimap
        // keeps in insertion order.
        for (OutgoingDatagram& reply : replies) {
          scheduled_.emplace(now + reply.delay, Scheduled{owners[i], std::move(reply)});
        }
      }
    }

    // Send what is due, in the order it was scheduled.
    std::vector<Scheduled> due;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      while (!scheduled_.empty() && scheduled_.begin()->first <= now) {
        due.push_back(std::move(scheduled_.begin()->second));
        scheduled_.erase(scheduled_.begin());
      }
    }
    // Sent without the lock, so a send does not hold up add().
    for (const Scheduled& item : due) item.module->send(item.datagram);
  }
}

}  // namespace kemo::sim
