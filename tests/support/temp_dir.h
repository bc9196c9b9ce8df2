#pragma once
// A fresh directory under the system temporary folder, removed with
// everything in it when the test ends.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace kemo_test {

class TempDir {
 public:
  TempDir() {
    // A random name, retried until it is new: create_directory tells
    // whether this call made the directory.
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof(name), "kemo_test_%08x%08x", random(), random());
      std::error_code error;
      if (std::filesystem::create_directory(base / name, error)) {
        path_ = base / name;
        return;
      }
    }
    throw std::runtime_error("cannot create a temporary directory");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  // Writes `contents` to `name` in the directory and returns its path.
  std::string write(const std::string& name, const std::string& contents) const {
    const std::string target = file(name);
    std::ofstream out(target, std::ios::binary);
    out << contents;
    return target;
  }

 private:
  std::filesystem::path path_;
};

// Makes a path that names something other than a regular file and that
// reading must not block on: a FIFO with no writer, or under Windows the
// NUL device.
inline std::string specialFilePath(const TempDir& dir) {
#if defined(_WIN32)
  (void)dir;
  return "NUL";
#else
  const std::string fifo = dir.file("pipe");
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot create a FIFO");
  return fifo;
#endif
}

// The whole file as bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kemo_test
