#pragma once
// Shared pieces of the log tests: a scratch folder, log bytes written by
// hand (independently of the library's writer), sample module replies and a
// reader over given bytes.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core.pb.h"
#include "logs/log_file_reader.h"

namespace kemo_test {

namespace protos = mechabrix::firmware::protos;
using Bytes = std::vector<std::uint8_t>;

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate = base / ("kemo_logs_" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate.string();
      }
    }
    if (path_.empty()) {
      ADD_FAILURE() << "cannot create a temporary folder";
    }
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void appendBigEndian(Bytes& out, std::uint64_t value, int size) {
  for (int i = size - 1; i >= 0; --i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

inline Bytes serialized(const google::protobuf::MessageLite& message) {
  const std::string s = message.SerializeAsString();
  return Bytes(s.begin(), s.end());
}

struct LogModule {
  std::uint32_t ipv4;
  std::uint16_t address;
};

// A log file assembled byte by byte from the layout, header first.
class LogBytes {
 public:
  LogBytes() = default;
  explicit LogBytes(const std::vector<LogModule>& modules) {
    appendBigEndian(bytes_, 0x73B10002u, 4);
    appendBigEndian(bytes_, 0, 2);
    appendBigEndian(bytes_, modules.size(), 2);
    for (const auto& module : modules) {
      appendBigEndian(bytes_, module.address, 2);
      appendBigEndian(bytes_, 0, 2);
      appendBigEndian(bytes_, module.ipv4, 4);
    }
    bytes_.insert(bytes_.end(), 4 * modules.size(), 0);
  }

  LogBytes& record(std::uint8_t kind, const LogModule& module, std::uint64_t timestamp, const Bytes& payload,
                   std::uint32_t length) {
    appendBigEndian(bytes_, 0x73B10000u | kind, 4);
    appendBigEndian(bytes_, module.address, 2);
    appendBigEndian(bytes_, 0, 2);
    appendBigEndian(bytes_, module.ipv4, 4);
    appendBigEndian(bytes_, length, 4);
    appendBigEndian(bytes_, timestamp, 8);
    return append(payload);
  }
  LogBytes& record(std::uint8_t kind, const LogModule& module, std::uint64_t timestamp, const Bytes& payload) {
    return record(kind, module, timestamp, payload, static_cast<std::uint32_t>(payload.size()));
  }
  // A feedback (1) or info (5) record: the message behind its size prefix.
  LogBytes& message(std::uint8_t kind, const LogModule& module, std::uint64_t timestamp,
                    const protos::RootMessage& message) {
    const Bytes body = serialized(message);
    Bytes payload;
    appendBigEndian(payload, body.size(), 2);
    payload.insert(payload.end(), body.begin(), body.end());
    return record(kind, module, timestamp, payload);
  }
  LogBytes& userState(std::uint64_t timestamp, const protos::LocalUserState& state) {
    return record(6, LogModule{0, 0}, timestamp, serialized(state));
  }
  LogBytes& append(const Bytes& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

inline void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A reader over exactly `bytes`, stored in a scratch file.
struct MemoryLog {
  explicit MemoryLog(const Bytes& bytes) {
    const std::string path = dir.file("log.kemolog");
    writeFile(path, bytes);
    reader = kemo::logs::LogFileReader::open(path.c_str());
  }
  TempDir dir;
  std::unique_ptr<kemo::logs::LogFileReader> reader;
};

// A feedback reply whose actuator velocity tells replies apart.
inline protos::RootMessage feedbackReply(float velocity) {
  protos::RootMessage reply;
  reply.mutable_feedback()->mutable_actuator()->set_velocity(velocity);
  reply.mutable_feedback()->mutable_actuator()->set_effort(2 * velocity);
  return reply;
}

// An info reply naming the module.
inline protos::RootMessage infoReply(const std::string& name) {
  protos::RootMessage reply;
  reply.mutable_settings()->mutable_name()->set_name(name);
  reply.mutable_settings()->mutable_name()->set_family("arm");
  return reply;
}

}  // namespace kemo_test
