// What one receive thread per module costs before the library does any work:
// N threads, each blocked in recv on a loopback UDP socket of its own, and
// one sender thread that sends one datagram to every socket per period, as
// the feedback pacer does. No library code runs; the figures are the floor
// under the group feedback benchmark's receive threads and pacer on the same
// machine (their cost is mostly the system's: waking a blocked thread and
// switching it in).
//   recv_cpu_pct   CPU of the N receiving threads, in % of one core
//   send_cpu_pct   CPU of the sending thread (on loopback a send also
//                  delivers the datagram and wakes the thread that waits)
//   recv_us_per_dgram, send_us_per_dgram   the same per datagram
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_ReceiveThreadFloor(benchmark::State& state) {
  const auto sockets = static_cast<size_t>(state.range(0));
  const double hz = static_cast<double>(state.range(1));
  const auto window = std::chrono::milliseconds(state.range(2));

  std::vector<int> receivers(sockets, -1);
  std::vector<int> senders(sockets, -1);
  bool ready = true;
  for (size_t i = 0; i < sockets && ready; ++i) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    receivers[i] = socket(AF_INET, SOCK_DGRAM, 0);
    senders[i] = socket(AF_INET, SOCK_DGRAM, 0);
    const timeval bound{0, 250000};  // the receive threads' wait bound
    ready = receivers[i] >= 0 && senders[i] >= 0 &&
            bind(receivers[i], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(receivers[i], reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            connect(senders[i], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            setsockopt(receivers[i], SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound) == 0;
  }

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> received{0};
  std::atomic<bool> measuring{false};
  std::vector<double> receiverCpu(sockets, 0.0);
  std::vector<std::thread> threads;
  if (ready) {
    for (size_t i = 0; i < sockets; ++i) {
      threads.emplace_back([&, i] {
        char buffer[2048];
        double start = 0.0;
        bool counting = false;
        while (!stop.load(std::memory_order_relaxed)) {
          if (!counting && measuring.load(std::memory_order_relaxed)) {
            start = threadCpuSeconds();
            counting = true;
          }
          if (recv(receivers[i], buffer, sizeof buffer, 0) > 0 && counting) {
            received.fetch_add(1, std::memory_order_relaxed);
          }
        }
        receiverCpu[i] = counting ? threadCpuSeconds() - start : 0.0;
      });
    }
  } else {
    state.SkipWithError("loopback sockets could not be set up");
  }

  for (auto _ : state) {
    if (!ready) break;
    const char request[40] = {};
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / hz));
    // A warm-up round trip of every thread, then the measured window.
    for (int warm = 0; warm < 100; ++warm) {
      for (size_t i = 0; i < sockets; ++i) send(senders[i], request, sizeof request, MSG_DONTWAIT);
      std::this_thread::sleep_for(period);
    }
    measuring = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double sendStart = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    uint64_t sent = 0;
    while (std::chrono::steady_clock::now() - start < window) {
      for (size_t i = 0; i < sockets; ++i) {
        if (send(senders[i], request, sizeof request, MSG_DONTWAIT) > 0) ++sent;
      }
      next += period;
      std::this_thread::sleep_until(next);
    }
    const double sendCpu = threadCpuSeconds() - sendStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    for (int descriptor : receivers) shutdown(descriptor, SHUT_RD);
    for (std::thread& thread : threads) thread.join();
    threads.clear();
    double recvCpu = 0.0;
    for (double cpu : receiverCpu) recvCpu += cpu;
    const double datagrams = static_cast<double>(received.load());
    state.counters["requested_hz"] = hz;
    state.counters["recv_cpu_pct"] = 100.0 * recvCpu / seconds;
    state.counters["send_cpu_pct"] = 100.0 * sendCpu / seconds;
    state.counters["recv_us_per_dgram"] = datagrams > 0 ? recvCpu / datagrams * 1e6 : 0.0;
    state.counters["send_us_per_dgram"] = sent > 0 ? sendCpu / static_cast<double>(sent) * 1e6 : 0.0;
  }
  stop = true;
  for (int descriptor : receivers) {
    if (descriptor >= 0) shutdown(descriptor, SHUT_RD);
  }
  for (std::thread& thread : threads) thread.join();
  for (int descriptor : receivers) {
    if (descriptor >= 0) close(descriptor);
  }
  for (int descriptor : senders) {
    if (descriptor >= 0) close(descriptor);
  }
}

BENCHMARK(BM_ReceiveThreadFloor)
    ->ArgNames({"sockets", "hz", "window_ms"})
    ->Args({32, 1000, 3000})
    ->Args({100, 1000, 3000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
