#pragma once

// Seeded input generators for the robustness tests. Everything is derived
// from a fixed seed, so a failing case replays exactly: every loop puts its
// seed and iteration into a SCOPED_TRACE, and `kemo_test::Rng(seed)` walked
// to that iteration gives the same bytes again.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kemo_test {

using Bytes = std::vector<uint8_t>;

// The seeds every loop runs through; each seed is a separate stream.
inline constexpr uint64_t kSeeds[] = {0x6b656d6f, 20240611, 0xdeadbeefcafe};

// "seed S, iteration I": what a failure prints so it can be replayed.
inline std::string where(uint64_t seed, int iteration) {
  return "seed " + std::to_string(seed) + ", iteration " + std::to_string(iteration);
}

class Rng {
 public:
  explicit Rng(uint64_t seed) : engine_(seed) {}

  uint64_t next() { return engine_(); }
  // A number in [0, n); n must be positive.
  uint64_t below(uint64_t n) { return next() % n; }
  bool percent(int p) { return below(100) < static_cast<uint64_t>(p); }
  uint8_t byte() { return static_cast<uint8_t>(next()); }

  Bytes bytes(size_t count) {
    Bytes out(count);
    for (auto& b : out) b = byte();
    return out;
  }

  // Text of random bytes: NULs, bytes above 0x7f and invalid UTF-8 included.
  std::string text(size_t maxLength) {
    const Bytes raw = bytes(below(maxLength + 1));
    return std::string(raw.begin(), raw.end());
  }

  template <class T, size_t N>
  const T& pick(const T (&table)[N]) {
    return table[below(N)];
  }

  // Doubles that break naive arithmetic and float-to-integer conversions,
  // mixed with ordinary values and raw bit patterns.
  double hostileDouble() {
    static const double kTable[] = {
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::lowest(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        0.0,
        -0.0,
        1e300,
        -1e300,
        9223372036854775808.0 * 6.283185307179586,   // 2^63 turns
        -9223372036854775808.0 * 6.283185307179586,  // -2^63 turns
        9223372036854774784.0 * 6.283185307179586,   // just below 2^63 turns
        3.4028234663852886e38,                       // largest float
        3.5e38,                                      // past the largest float
        4294967296.0,
        -2147483649.0,
    };
    switch (below(3)) {
      case 0:
        return pick(kTable);
      case 1: {
        const uint64_t bits = next();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      default:
        return (static_cast<double>(below(2000001)) - 1000000.0) / 1000.0;
    }
  }

  float hostileFloat() {
    if (percent(30)) {
      const uint32_t bits = static_cast<uint32_t>(next());
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    return static_cast<float>(hostileDouble());
  }

  // Integers at and around the edges of every width.
  int64_t hostileInt() {
    static const int64_t kTable[] = {
        0, 1, -1, 127, 128, 255, 256, 0x3fff, 0x4000, 65535, 65536,
        std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
        int64_t{std::numeric_limits<uint32_t>::max()},
        std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
    };
    return percent(50) ? pick(kTable) : static_cast<int64_t>(next());
  }

 private:
  std::mt19937_64 engine_;
};

// One random edit of `input`: a bit flip, a byte overwrite, an inserted or
// deleted run, a truncation, an overlong varint or a hostile float pattern
// dropped at a random place.
inline Bytes mutate(Rng& rng, Bytes input) {
  const size_t size = input.size();
  switch (rng.below(8)) {
    case 0:
      if (size > 0) input[rng.below(size)] ^= static_cast<uint8_t>(1u << rng.below(8));
      break;
    case 1:
      if (size > 0) input[rng.below(size)] = rng.byte();
      break;
    case 2: {
      const Bytes run = rng.bytes(1 + rng.below(8));
      input.insert(input.begin() + static_cast<std::ptrdiff_t>(rng.below(size + 1)), run.begin(), run.end());
      break;
    }
    case 3:
      if (size > 0) {
        const size_t at = rng.below(size);
        const size_t count = 1 + rng.below(size - at);
        input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                    input.begin() + static_cast<std::ptrdiff_t>(at + count));
      }
      break;
    case 4:
      input.resize(rng.below(size + 1));
      break;
    case 5: {
      // Ten continuation bytes: longer than any varint may be.
      Bytes run(1 + rng.below(12), 0xff);
      run.back() = rng.percent(50) ? 0x01 : 0xff;
      input.insert(input.begin() + static_cast<std::ptrdiff_t>(rng.below(size + 1)), run.begin(), run.end());
      break;
    }
    case 6:
      if (size >= 4) {
        const float value = rng.hostileFloat();
        std::memcpy(input.data() + rng.below(size - 3), &value, sizeof value);
      }
      break;
    default:
      if (size >= 8) {
        const double value = rng.hostileDouble();
        std::memcpy(input.data() + rng.below(size - 7), &value, sizeof value);
      }
      break;
  }
  return input;
}

// Several edits in a row.
inline Bytes mutateSome(Rng& rng, Bytes input, int maxEdits = 4) {
  const int edits = 1 + static_cast<int>(rng.below(static_cast<uint64_t>(maxEdits)));
  for (int i = 0; i < edits; ++i) input = mutate(rng, std::move(input));
  return input;
}

// A heap copy of exactly `bytes.size()` bytes (no spare capacity), so that
// the address sanitizer reports any read past its end.
inline std::unique_ptr<uint8_t[]> exactCopy(const Bytes& bytes) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

}  // namespace kemo_test
