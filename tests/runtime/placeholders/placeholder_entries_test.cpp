// Every placeholder entry, driven from the same table that generates them:
// what each prints and returns for every class of handle number, the order
// in which handles are looked up, silent releases, and arguments left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "runtime/entry/object_handle_table.h"
#include "runtime/entry/reported_errors.h"
#include "runtime/placeholders/placeholder_entries.h"

namespace kemo_test {

using namespace kemo::runtime::placeholders;
using kemo::runtime::entry::currentRuntimeThread;
namespace {

// The failure values of the table, as a C caller sees them.
struct Nothing {};
constexpr Nothing kNothing{};
struct NullValue {
  template <class T>
  constexpr operator T() const noexcept {
    return T{};
  }
};
constexpr NullValue kNull{};
constexpr int32_t kFailure = 4;  // KemoStatusFailure

constexpr int64_t kBeyondThirtyTwoBits = int64_t{1} << 40;  // "integer overflow"

// One call of an entry: the handle numbers for its handle parameters (in
// parameter order), the value of its enumeration parameters.
struct Call {
  RuntimeThreadHandle thread;
  std::vector<int64_t> handles;
  int32_t enumeration = 0;
};

struct Outcome {
  std::string printed;     // standard error
  bool failureValue;       // the row's failure value came back (true without result)
  bool argumentsUntouched; // no byte behind a pointer argument changed
};

struct Row {
  const char* name;
  char kind;
  int handleCount;  // handle parameters
  std::function<Outcome(const Call&)> call;
};

// Builds each argument in parameter order: handles from the call, pointers
// to sentinel bytes, enumerations from the call, numbers 0.
struct ArgumentMaker {
  const Call& call;
  std::vector<std::unique_ptr<unsigned char[]>>& sentinels;
  size_t nextHandle = 0;

  template <class A>
  A make() {
    if constexpr (HandleTraits<A>::kIsHandle) {
      return static_cast<A>(nextHandle < call.handles.size() ? call.handles[nextHandle++] : 0);
    } else if constexpr (std::is_pointer_v<A>) {
      sentinels.emplace_back(new unsigned char[64]);
      std::memset(sentinels.back().get(), 0xAB, 64);
      return static_cast<A>(static_cast<void*>(sentinels.back().get()));
    } else if constexpr (std::is_enum_v<A>) {
      return static_cast<A>(call.enumeration);
    } else {
      return A{};
    }
  }
};

template <class A>
constexpr int isHandle() {
  return HandleTraits<A>::kIsHandle ? 1 : 0;
}

template <class R, class... A, class F>
Row makeRow(const char* name, char kind, R (*entry)(RuntimeThreadHandle, A...), F failure) {
  auto call = [entry, failure](const Call& c) {
    std::vector<std::unique_ptr<unsigned char[]>> sentinels;
    ArgumentMaker maker{c, sentinels};
    (void)maker;  // entries without arguments
    // Braced initialisation evaluates the arguments left to right.
    std::tuple<A...> arguments{maker.template make<A>()...};
    Outcome outcome{};
    ::testing::internal::CaptureStderr();
    if constexpr (std::is_void_v<R>) {
      std::apply([&](A... a) { entry(c.thread, a...); }, arguments);
      outcome.failureValue = true;
    } else {
      const R result = std::apply([&](A... a) { return entry(c.thread, a...); }, arguments);
      const R expected = static_cast<R>(failure);
      if constexpr (std::is_floating_point_v<R>) {
        outcome.failureValue = result == expected && !std::signbit(result);
      } else {
        outcome.failureValue = result == expected;
      }
    }
    outcome.printed = ::testing::internal::GetCapturedStderr();
    outcome.argumentsUntouched = true;
    for (const auto& bytes : sentinels) {
      for (int i = 0; i < 64; ++i) {
        outcome.argumentsUntouched = outcome.argumentsUntouched && bytes[i] == 0xAB;
      }
    }
    return outcome;
  };
  return Row{name, kind, (isHandle<A>() + ... + 0), call};
}

const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
#define KEMO_PLACEHOLDER(area, Name, kind, Result, Parameters, examined, Failure) \
  makeRow("__kemo_" #Name, #kind[0], &__kemo_##Name, Failure),
#include "runtime/placeholders/placeholder_entries.inc"
#undef KEMO_PLACEHOLDER
  };
  return all;
}

Call withHandles(std::vector<int64_t> handles) {
  return Call{currentRuntimeThread(), std::move(handles)};
}

TEST(PlaceholderEntries, TableHoldsEveryEntryOnce) {
  int unsupported = 0, checking = 0, release = 0;
  std::vector<std::string> names;
  for (const Row& row : rows()) {
    unsupported += row.kind == 'U';
    checking += row.kind == 'H';
    release += row.kind == 'R';
    names.emplace_back(row.name);
    if (row.kind == 'R') {
      EXPECT_EQ(row.handleCount, 1) << row.name;
    }
  }
  EXPECT_EQ(unsupported, 17);
  EXPECT_EQ(checking, 49);
  EXPECT_EQ(release, 12);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// The outcome of a U or H entry for handle numbers of every class: absent
// numbers (0, 1 to 1024) reach the operation, which meets no object;
// invalid numbers (negative, beyond the table's first block) stop the lookup.
TEST(PlaceholderEntries, EveryRowForEveryClassOfHandle) {
  struct HandleCase {
    const char* what;
    int64_t value;
    const char* checkingLine;  // what an H entry prints with this value in one handle
  };
  const HandleCase cases[] = {
      {"zero", 0, "null\n"},
      {"first slot", 1, "null\n"},
      {"last slot of the first block", 1024, "null\n"},
      {"first number beyond the first block", 1025, "Invalid handle\n"},
      {"far beyond", 2000000, "Invalid handle\n"},
      {"largest 32-bit slot", int64_t{INT32_MAX} + 1, "Invalid handle\n"},
      {"past 32-bit slots", kBeyondThirtyTwoBits, "integer overflow\n"},
      {"minus one", -1, "Invalid handle\n"},
      {"most negative", INT64_MIN, "Invalid handle\n"},
  };
  for (const Row& row : rows()) {
    if (row.kind == 'R') {
      continue;
    }
    for (const HandleCase& c : cases) {
      // The value in each handle position in turn, the others absent (0).
      for (int position = 0; position < std::max(row.handleCount, 1); ++position) {
        std::vector<int64_t> handles(static_cast<size_t>(row.handleCount), 0);
        if (row.handleCount > 0) {
          handles[static_cast<size_t>(position)] = c.value;
        }
        const Outcome outcome = row.call(withHandles(handles));
        const std::string expected = row.kind == 'U' ? "null\n" : c.checkingLine;
        EXPECT_EQ(outcome.printed, expected) << row.name << " with " << c.what << " at " << position;
        EXPECT_TRUE(outcome.failureValue) << row.name << " with " << c.what;
        EXPECT_TRUE(outcome.argumentsUntouched) << row.name << " with " << c.what;
      }
    }
  }
}

// Handles are looked up in parameter order and the first invalid one stops
// the lookup: a number past 32-bit slots ("integer overflow") before a
// negative one ("Invalid handle") shows which was looked at first.
TEST(PlaceholderEntries, HandlesAreLookedUpInParameterOrder) {
  int rowsWithTwoHandles = 0;
  for (const Row& row : rows()) {
    if (row.kind != 'H' || row.handleCount != 2) {
      continue;
    }
    ++rowsWithTwoHandles;
    EXPECT_EQ(row.call(withHandles({kBeyondThirtyTwoBits, -1})).printed, "integer overflow\n") << row.name;
    EXPECT_EQ(row.call(withHandles({-1, kBeyondThirtyTwoBits})).printed, "Invalid handle\n") << row.name;
    // An absent first handle does not stop the lookup of the second.
    EXPECT_EQ(row.call(withHandles({3, 2000})).printed, "Invalid handle\n") << row.name;
    EXPECT_EQ(row.call(withHandles({3, 7})).printed, "null\n") << row.name;
  }
  EXPECT_EQ(rowsWithTwoHandles, 10);
}

TEST(PlaceholderEntries, EnumerationValuesInsideAndOutsideTheMirrorChangeNothing) {
  for (const Row& row : rows()) {
    if (row.kind == 'R') {
      continue;
    }
    for (int32_t value : {0, 3, 99, -5, INT32_MIN}) {
      Call call = withHandles(std::vector<int64_t>(static_cast<size_t>(row.handleCount), 5));
      call.enumeration = value;
      const Outcome outcome = row.call(call);
      EXPECT_EQ(outcome.printed, "null\n") << row.name << " with " << value;
      EXPECT_TRUE(outcome.failureValue) << row.name;
    }
  }
}

TEST(PlaceholderEntries, ReleasesAreSilentForEveryNumberAndRepeatable) {
  for (const Row& row : rows()) {
    if (row.kind != 'R') {
      continue;
    }
    for (int64_t value : {int64_t{0}, int64_t{7}, int64_t{-7}, int64_t{1025}, kBeyondThirtyTwoBits, INT64_MIN}) {
      for (int time = 0; time < 2; ++time) {
        EXPECT_EQ(row.call(withHandles({value})).printed, "") << row.name << " " << value << " call " << time;
      }
    }
  }
}

TEST(PlaceholderEntries, AThreadHandleNotOfTheCallingThreadIsRefused) {
  for (const Row& row : rows()) {
    Call call{nullptr, std::vector<int64_t>(static_cast<size_t>(row.handleCount), 1)};
    const Outcome outcome = row.call(call);
    EXPECT_EQ(outcome.printed, row.kind == 'R' ? "" : "Invalid runtime thread handle\n") << row.name;
    EXPECT_TRUE(outcome.failureValue) << row.name;
  }
}

// Object behind a handle of the group table, as no code of the library ever
// stores one; the tests put it there and take it out again.
class StrangeObject : public kemo::runtime::entry::RuntimeObject {
 public:
  explicit StrangeObject(bool* closed) : closed_(closed) {}
  const char* className() const noexcept override { return "StrangeObject"; }
  void close() override { *closed_ = true; }

 private:
  bool* closed_;
};

TEST(PlaceholderEntries, AnObjectBehindAHandleFailsTheInterfaceCheckAndIsReleasedByTheReleaseEntry) {
  bool closed = false;
  auto& table = kemo::runtime::entry::objectHandleTable(kemo::runtime::entry::HandleKind::Group);
  const RuntimeObjectHandle handle = table.create(std::make_shared<StrangeObject>(&closed));
  RuntimeThreadHandle thread = currentRuntimeThread();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(__kemo_GroupGetSize(thread, static_cast<GroupHandle>(handle)), 0);
  __kemo_GroupRelease(thread, static_cast<GroupHandle>(handle));
  EXPECT_TRUE(closed);
  EXPECT_EQ(__kemo_GroupGetSize(thread, static_cast<GroupHandle>(handle)), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "class StrangeObject cannot be cast to class NativeGroup\nnull\n");
}

TEST(PlaceholderEntries, ASolverHandleMeansNothingToTheGroupTable) {
  RuntimeThreadHandle thread = currentRuntimeThread();
  const RuntimeObjectHandle solver = __kemo_solver_create(thread);
  ASSERT_GE(solver, 1);
  ASSERT_LE(solver, 1024);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(__kemo_GroupGetSize(thread, static_cast<GroupHandle>(solver)), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "null\n");
  __kemo_solver_release(thread, solver);
}

class FatalOnClose : public kemo::runtime::entry::RuntimeObject {
 public:
  const char* className() const noexcept override { return "FatalOnClose"; }
  void close() override { throw kemo::runtime::entry::StackOverflowError(); }
};

class ThrowingOnClose : public kemo::runtime::entry::RuntimeObject {
 public:
  const char* className() const noexcept override { return "ThrowingOnClose"; }
  void close() override { throw std::runtime_error("cannot close"); }
};

TEST(PlaceholderReleaseDeathTest, AnExhaustedStackWhileClosingEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto& table = kemo::runtime::entry::objectHandleTable(kemo::runtime::entry::HandleKind::Lookup);
        const RuntimeObjectHandle handle = table.create(std::make_shared<FatalOnClose>());
        __kemo_LookupRelease(currentRuntimeThread(), static_cast<LookupHandle>(handle));
      },
      ::testing::ExitedWithCode(99), "^Unhandled exception: StackOverflowError\n");
}

TEST(PlaceholderEntries, AnOrdinaryErrorWhileClosingIsSwallowedAndTheSlotFreed) {
  auto& table = kemo::runtime::entry::objectHandleTable(kemo::runtime::entry::HandleKind::Lookup);
  const RuntimeObjectHandle handle = table.create(std::make_shared<ThrowingOnClose>());
  ::testing::internal::CaptureStderr();
  __kemo_LookupRelease(currentRuntimeThread(), static_cast<LookupHandle>(handle));
  EXPECT_EQ(__kemo_LookupGetLookupFrequencyHz(currentRuntimeThread(), static_cast<LookupHandle>(handle)), 0.0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "null\n");
}

}  // namespace
}  // namespace kemo_test
