// Write then read gives back every module's values, in the "C" locale and
// in a comma-decimal one, with and without modules missing values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>

#include "gains/module_gains.h"
#include "gains/safety_parameters.h"
#include "gains_fixtures.h"
#include "support/scoped_locale.h"
#include "support/temp_dir.h"

namespace kemo_test {
namespace {

using kemo::gains::gainsFromCommand;
using kemo::gains::gainsFromInfo;
using kemo::gains::kBlockCount;
using kemo::gains::kGainCount;
using kemo::gains::ModuleGains;
using kemo::gains::ModuleSafetyParameters;
using kemo::gains::safetyFromCommand;
using kemo::gains::safetyFromInfo;

// Values with an exact six-decimal form, so "%f" loses nothing.
float gainValue(size_t module, size_t block, size_t gain) {
  // Every term is a multiple of 1/8: module 2, block 1, gain 3 gives 16 + 0.5 - 0.375 = 16.125.
  // Module 0 also yields negative gains, such as -0.125 for block 0, gain 1.
  return static_cast<float>(module) * 8.0f + static_cast<float>(block) * 0.5f - static_cast<float>(gain) * 0.125f;
}

// Fills records through slot bases, so one filler serves command and info.
struct Slots {
  // Slot of the first gain in each block; fill() adds the gain index to it, so a block's gains
  // must sit in consecutive slots.
  uint32_t firstGain[3];
  uint32_t dOnError[3];
  uint32_t strategy;
  uint32_t mstop;
  // The min slot comes first, then the max slot; fill() gives both the same strategy.
  uint32_t limit[2];
  uint32_t positionMin, positionMax, velocityMin, velocityMax, effortMin, effortMax;
};
// Initialised by position, so the entries must keep the member order of Slots, and the blocks must
// run position, velocity, effort in both tables.
constexpr Slots kCommand{{KemoCommandFloatPositionKp, KemoCommandFloatVelocityKp, KemoCommandFloatEffortKp},
                         {KemoCommandBoolPositionDOnError, KemoCommandBoolVelocityDOnError,
                          KemoCommandBoolEffortDOnError},
                         KemoCommandEnumControlStrategy,
                         KemoCommandEnumMstopStrategy,
                         {KemoCommandEnumPositionLimitStrategyMin, KemoCommandEnumPositionLimitStrategyMax},
                         KemoCommandHighResAnglePositionLimitMin,
                         KemoCommandHighResAnglePositionLimitMax,
                         KemoCommandFloatVelocityLimitMin,
                         KemoCommandFloatVelocityLimitMax,
                         KemoCommandFloatEffortLimitMin,
                         KemoCommandFloatEffortLimitMax};
constexpr Slots kInfo{{KemoInfoFloatPositionKp, KemoInfoFloatVelocityKp, KemoInfoFloatEffortKp},
                      {KemoInfoBoolPositionDOnError, KemoInfoBoolVelocityDOnError, KemoInfoBoolEffortDOnError},
                      KemoInfoEnumControlStrategy,
                      KemoInfoEnumMstopStrategy,
                      {KemoInfoEnumPositionLimitStrategyMin, KemoInfoEnumPositionLimitStrategyMax},
                      KemoInfoHighResAnglePositionLimitMin,
                      KemoInfoHighResAnglePositionLimitMax,
                      KemoInfoFloatVelocityLimitMin,
                      KemoInfoFloatVelocityLimitMax,
                      KemoInfoFloatEffortLimitMin,
                      KemoInfoFloatEffortLimitMax};

// Which values module m has: `skip(m, item)` true leaves item `item` out.
using Skip = std::function<bool(size_t module, size_t item)>;

// Stores one fixed pattern of values that depends only on the module and the item number. The item
// number advances whether or not a value is skipped, so a number means the same value for every
// module and for both record types.
template <class Record>
void fill(Record& r, const Slots& s, size_t m, const Skip& skip) {
  size_t item = 0;
  for (size_t b = 0; b < kBlockCount; ++b) {
    for (size_t k = 0; k < kGainCount; ++k) {
      // Gain k of block b is item b * (kGainCount + 1) + k; the extra one per block is its
      // dOnError flag.
      if (!skip(m, item++)) setFloat(r, s.firstGain[b] + static_cast<uint32_t>(k), gainValue(m, b, k));
    }
    // Alternates over modules and blocks: module 0 gets true for block 0 and false for block 1,
    // module 1 the reverse.
    if (!skip(m, item++)) setBool(r, s.dOnError[b], (m + b) % 2 == 0);
  }
  if (!skip(m, item++)) setEnum(r, s.strategy, static_cast<int32_t>(m) - 1);
  // Stays within 0 to 2, the numbers with a name of their own in the file; one such as 5 would be
  // written as disabled and not come back.
  if (!skip(m, item++)) setEnum(r, s.mstop, static_cast<int32_t>(m % 3));
  // Both slots form a single item, because a limit strategy present in only one of them counts as
  // absent.
  if (!skip(m, item++)) {
    setEnum(r, s.limit[0], static_cast<int32_t>(m % 4));
    setEnum(r, s.limit[1], static_cast<int32_t>(m % 4));
  }
  // Revolutions and radians share a sign here: module 0 gets -1 turn and -0.25, which is about
  // -6.533185 radians.
  if (!skip(m, item++)) setAngle(r, s.positionMin, -static_cast<int64_t>(m) - 1, -0.25f);
  // Grows by 16 turns per module, so module 4 reaches 64 turns plus 3 radians, about 405.12, where
  // float precision starts to matter more than the six decimals.
  if (!skip(m, item++)) setAngle(r, s.positionMax, static_cast<int64_t>(m) * 16, 3.0f);
  if (!skip(m, item++)) setFloat(r, s.velocityMin, -1.5f - static_cast<float>(m));
  if (!skip(m, item++)) setFloat(r, s.velocityMax, 1.5f + static_cast<float>(m));
  if (!skip(m, item++)) setFloat(r, s.effortMin, -1000.0625f);
  // A present zero, which must come back as a value and not as an absent one.
  if (!skip(m, item++)) setFloat(r, s.effortMax, 0.0f);
}

struct RoundTripCase {
  const char* name;
  size_t modules;
  Skip skip;
};

// GoogleTest finds this by argument lookup and prints the case name on failure, where it would
// otherwise dump the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// The cases put gaps at the start, in the middle and throughout the lists, since a gap that is
// dropped would shift later values to the wrong module. With item % 5 == m, module 2 lacks items
// 2, 7, 12 and so on.
const RoundTripCase kCases[] = {
    {"every value, three modules", 3, [](size_t, size_t) { return false; }},
    {"one module", 1, [](size_t, size_t) { return false; }},
    {"middle module lacks everything", 3, [](size_t m, size_t) { return m == 1; }},
    {"first module lacks every other value", 3, [](size_t m, size_t item) { return m == 0 && item % 2 == 0; }},
    {"only the last module has values", 4, [](size_t m, size_t) { return m != 3; }},
    {"each module lacks a different value", 5, [](size_t m, size_t item) { return item % 5 == m; }},
    {"nothing at all", 2, [](size_t, size_t) { return true; }},
};

// Compares without a tolerance, which works because the values from gainValue() survive the
// six-decimal text unchanged.
bool sameGains(const ModuleGains& a, const ModuleGains& b) {
  for (size_t blk = 0; blk < kBlockCount; ++blk) {
    for (size_t k = 0; k < kGainCount; ++k) {
      if (a.blocks[blk].gains[k] != b.blocks[blk].gains[k]) return false;
    }
    if (a.blocks[blk].dOnError != b.blocks[blk].dOnError) return false;
  }
  return a.controlStrategy == b.controlStrategy;
}

// Position limits pass through six decimals and are read at float
// precision: equal to half a millionth plus a float's relative step.
bool sameAngle(const std::optional<double>& a, const std::optional<double>& b) {
  // Two absent limits match, and the values are read only when both exist. At 405.12 radians the
  // allowed difference is about 4.9e-5.
  return a.has_value() == b.has_value() && (!a || std::fabs(*a - *b) <= 5e-7 + 1.2e-7 * std::fabs(*a));
}

// Only the position limits need a tolerance; the velocity and effort limits that fill() stores
// have at most four decimals and are exact in float.
bool sameSafety(const ModuleSafetyParameters& a, const ModuleSafetyParameters& b) {
  return a.mstopStrategy == b.mstopStrategy && a.limitStrategy == b.limitStrategy &&
         sameAngle(a.positionMin, b.positionMin) && sameAngle(a.positionMax, b.positionMax) &&
         a.velocityMin == b.velocityMin && a.velocityMax == b.velocityMax && a.effortMin == b.effortMin &&
         a.effortMax == b.effortMax;
}

class FileRoundTrip : public ::testing::TestWithParam<std::tuple<RoundTripCase, bool>> {
 protected:
  void SetUp() override {
    if (std::get<1>(GetParam())) {
      locale_ = std::make_unique<CommaDecimalLocale>();
      if (!locale_->active()) {
        // A skip in SetUp keeps the test body from running, so a machine without the locale
        // reports a skip and not a failure.
        GTEST_SKIP() << kNoGermanLocale;
      }
    }
  }
  // A member, because a local in SetUp would be destroyed before the test body runs; it stays null
  // for the "C" locale runs.
  std::unique_ptr<CommaDecimalLocale> locale_;
  TempDir dir;
};

TEST_P(FileRoundTrip, GivesBackEveryModulesValues) {
  const RoundTripCase& c = std::get<0>(GetParam());
  GroupCommand command(c.modules);
  GroupInfo info(c.modules);
  for (size_t m = 0; m < c.modules; ++m) {
    // Both groups get the same values and the same gaps, which is what allows their files to be
    // compared byte for byte below.
    fill(command[m], kCommand, m, c.skip);
    fill(info[m], kInfo, m, c.skip);
  }
  const std::string gains = dir.file("gains.xml");
  const std::string infoGains = dir.file("info_gains.xml");
  const std::string safety = dir.file("safety.xml");
  const std::string infoSafety = dir.file("info_safety.xml");
  ASSERT_EQ(kemoGroupCommandWriteGains(command.get(), gains.c_str()), KemoStatusSuccess);
  ASSERT_EQ(kemoGroupInfoWriteGains(info.get(), infoGains.c_str()), KemoStatusSuccess);
  ASSERT_EQ(kemoGroupCommandWriteSafetyParameters(command.get(), safety.c_str()), KemoStatusSuccess);
  ASSERT_EQ(kemoGroupInfoWriteSafetyParameters(info.get(), infoSafety.c_str()), KemoStatusSuccess);
  // Equal files mean that reading back the command files also covers what the info group wrote.
  EXPECT_EQ(readFile(gains), readFile(infoGains));
  EXPECT_EQ(readFile(safety), readFile(infoSafety));

  // A fresh group, so what it holds afterwards came from the files. Both reads go into it before
  // any comparison, which also shows that reading safety parameters leaves the gains alone.
  GroupCommand back(c.modules);
  ASSERT_EQ(kemoGroupCommandReadGains(back.get(), gains.c_str()), KemoStatusSuccess);
  ASSERT_EQ(kemoGroupCommandReadSafetyParameters(back.get(), safety.c_str()), KemoStatusSuccess)
      << kemoSafetyParametersGetLastError();
  for (size_t m = 0; m < c.modules; ++m) {
    EXPECT_TRUE(sameGains(gainsFromCommand(back[m]), gainsFromCommand(command[m]))) << "module " << m;
    EXPECT_TRUE(sameGains(gainsFromCommand(back[m]), gainsFromInfo(info[m]))) << "module " << m;
    EXPECT_TRUE(sameSafety(safetyFromCommand(back[m]), safetyFromCommand(command[m]))) << "module " << m;
  }

  // Writing what was read gives the same gains file, byte for byte.
  const std::string again = dir.file("again.xml");
  // Only the gains are written again; position limits match just within the tolerance of
  // sameAngle(), so their text is not held to the same bytes.
  ASSERT_EQ(kemoGroupCommandWriteGains(back.get(), again.c_str()), KemoStatusSuccess);
  EXPECT_EQ(readFile(again), readFile(gains));
  // A comma never stands for the decimal point in a file.
  EXPECT_EQ(readFile(gains).find(','), std::string::npos);
  EXPECT_EQ(readFile(safety).find(','), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileRoundTrip, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<FileRoundTrip::ParamType>& p) {
                           // The case names contain spaces and commas, which test names may not
                           // have, so the index is used. The bool varies fastest: 0_CLocale and
                           // 1_CommaLocale are both the first case.
                           return std::to_string(p.index) + (std::get<1>(p.param) ? "_CommaLocale" : "_CLocale");
                         });

}  // namespace
}  // namespace kemo_test
