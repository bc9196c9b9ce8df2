// Log reading throughput: a 100 MB log of 8 modules read back as group
// feedback, beside plain read() of the same file as the limit the storage
// and kernel set. The log is generated once into a temporary folder and
// removed when the benchmark program ends.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "logs/group_log_writer.h"
#include "logs/log_file_reader.h"
#include "typical_reply.h"

namespace {

constexpr std::size_t kModules = 8;
constexpr std::uint64_t kTargetBytes = 100ull * 1000 * 1000;

// Owns the temporary folder and the log in it. Both benchmarks call get() ahead of their timed
// loops, so the first call pays for the writing and neither measurement includes it.
class GeneratedLog {
 public:
  static const GeneratedLog& get() {
    static GeneratedLog log;
    return log;
  }
  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }

  ~GeneratedLog() {
    // With an error_code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  GeneratedLog() {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string;
    // afterwards it holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "kemo_log_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      // The object still exists after this return, with path_ empty and size_ 0.
      return;
    }
    folder_ = pattern;
    path_ = folder_ + "/bench.kemolog";
    std::vector<kemo::logs::LogModuleAddress> modules;
    for (std::size_t i = 0; i < kModules; ++i) {
      modules.push_back({"10.0.0." + std::to_string(i + 1), static_cast<std::uint32_t>(i + 1)});
    }
    kemo::logs::GroupLogWriter writer(modules);
    writer.open(path_, kModules);
    mechabrix::firmware::protos::RootMessage reply = kemo_bench::typicalActuatorReply();
    const std::uint64_t recordSize = 24 + 2 + reply.ByteSizeLong();
    std::uint64_t t = 1700000000000000ull;
    // Writes whole rounds of one record per module until the estimate reaches the target: with
    // records of 100 bytes a round adds 800, giving 125,000 rounds. Time stamps keep rising,
    // because the module offsets 0 to 7 stay below the step of 1000.
    for (std::uint64_t written = 0; written < kTargetBytes; written += recordSize * kModules, t += 1000) {
      for (std::size_t i = 0; i < kModules; ++i) {
        reply.mutable_echo()->set_request_counter(t);
        writer.writePacket(i, reply, t + i, kemo::logs::LogRecordFeedback);
      }
    }
    writer.close();
    // Taken from the closed file, since the loop above only estimates with one fixed record size.
    size_ = std::filesystem::file_size(path_);
  }

  std::string folder_;
  std::string path_;
  std::uint64_t size_ = 0;
};

void BM_LogReaderGroupFeedback(benchmark::State& state) {
  const GeneratedLog& log = GeneratedLog::get();
  kemo::messages::GroupMessage<kemo::messages::Feedback> feedback(kModules);
  std::uint64_t entries = 0;
  for (auto _ : state) {
    // Opened anew in each pass to start from the beginning, so the cost of opening is part of the
    // time.
    auto reader = kemo::logs::LogFileReader::open(log.path().c_str());
    if (!reader) {
      state.SkipWithError("cannot open the generated log");
      return;
    }
    while (reader->nextFeedback(feedback)) {
      ++entries;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(log.size() * state.iterations()));
  // entries adds up over all passes, so the division gives the count for one pass.
  state.counters["entries"] = static_cast<double>(entries / state.iterations());
}
// Real time makes waits for storage count towards the throughput, which CPU time would leave out.
BENCHMARK(BM_LogReaderGroupFeedback)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_PlainReadOfTheSameFile(benchmark::State& state) {
  const GeneratedLog& log = GeneratedLog::get();
  // Uses the log reader's own block size, to keep the two benchmarks comparable.
  std::vector<char> buffer(kemo::logs::LogFileReader::kBlockSize);
  for (auto _ : state) {
    const int fd = ::open(log.path().c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("cannot open the generated log");
      return;
    }
    std::uint64_t total = 0;
    // read() may return less than a full buffer, so the bytes actually received are summed until
    // it returns 0 at the end of the file.
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      total += static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(log.size() * state.iterations()));
}
BENCHMARK(BM_PlainReadOfTheSameFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
